#!/usr/bin/env python3
"""The main job: builds examples/satchel-demo.json, a product description that
lists its files itself (a few megabytes of documentation and locale data on
this machine), into a setup with mksetup, runs it under Wine through its
generated wizard, clicking through the pages as a user would and saving a
screenshot of each (needs an X display: scripts/demo.sh runs this under Xvfb
with a prefix that draws through X), then shows the installed tree, the
uninstall entry and the exit code. Then it uninstalls with the uninstaller
the setup wrote: silently, and (after installing again) through the
uninstaller's own wizard with screenshots, showing each time that the tree is
gone and that a file the user added stays.

    python3 scripts/demo.py [--silent]     # --silent: /S, no window at all"""
import argparse
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import (DETAIL_LIST, DRIVE_C, DIST, NEXT, SHOW_DETAILS, hexText, run, scratch,  # noqa: E402
                     wine_env, winpath)

SCREENS = ROOT / "build" / "demo" / "screens"

DESCRIPTION = ROOT / "examples" / "satchel-demo.json"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SatchelDemo"
# The generated wizard's captions (the built-in Chinese texts: the prefix's
# interface language is Chinese).
CAPTION, UNINSTALL_CAPTION = "Satchel Demo 安装", "Satchel Demo 卸载"


def expected_files():
    """{installed relative name: source path} as the description lists them:
    folders recursively (links to files followed), single files by name."""
    description = json.loads(DESCRIPTION.read_text(encoding="utf-8"))
    out = {}
    for entry in description["files"]:
        source = Path(entry["source"])
        source = source if source.is_absolute() else DESCRIPTION.parent / source
        dest = entry.get("dest", "")
        if source.is_dir():
            for path in sorted(source.rglob("*")):
                if path.is_file():
                    out[str(Path(dest) / path.relative_to(source).as_posix())] = path
        else:
            out[str(Path(dest) / source.name)] = source
    return out


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def bmp_to_png(bmp, png):
    """A 24-bit bottom-up BMP (what the driver saves) as an RGB PNG."""
    data = bmp.read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src = height - 1 - y if height > 0 else y
        row = data[offset + src * stride: offset + src * stride + width * 3]
        rgb = bytearray(row)
        rgb[0::3], rgb[2::3] = row[2::3], row[0::3]  # BGR -> RGB
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
    bmp.unlink()


def wizard_steps(caption):
    """Through the pages as a user would, with a screenshot of each."""
    SCREENS.mkdir(parents=True, exist_ok=True)
    shots = [("1-license", "the license page: RTF text with a link, the accept box ticked"),
             ("2-components", "the components page: setup types, the tree with a group"),
             ("3-install-folder", "the directory page: where it installs, required and free space"),
             ("4-installed", "the install page at its end, as the completed page shows it"),
             ("5-details", "the coloured detail log after \"show details\""),]
    bmp = [SCREENS / f"{name}.bmp" for name, _ in shots]
    steps = ["wait-page 1000", "button 1034", f"shot {winpath(bmp[0])}", f"click {NEXT}",
             "wait-page 1032", f"shot {winpath(bmp[1])}", f"click {NEXT}",
             "wait-page 1019", f"shot {winpath(bmp[2])}", f"click {NEXT}",
             "wait-title " + hexText(caption + ": 完成"), "wait-enabled 1 1", f"shot {winpath(bmp[3])}",
             f"click {SHOW_DETAILS}", f"wait-visible {DETAIL_LIST} 1", f"shot {winpath(bmp[4])}",
             f"click {NEXT}"]
    return steps, shots


def install_silently(exe):
    for program_files in ("Program Files (x86)", "Program Files"):
        shutil.rmtree(DRIVE_C / program_files / "Satchel Demo", ignore_errors=True)
    result = run(exe, "/S", timeout=300)
    installed = next((DRIVE_C / p / "Satchel Demo" for p in ("Program Files (x86)", "Program Files")
                      if (DRIVE_C / p / "Satchel Demo").is_dir()), None)
    return result, installed


def report_gone(installed, result):
    """The uninstaller ends at once (0) after starting its copy from the
    temporary folder; the copy does the work."""
    left = sorted(p.relative_to(installed).as_posix() for p in installed.rglob("*")) if installed.exists() else []
    entry = reg_query(UNINSTALL_KEY)
    if left != ["notes-of-the-user.txt"] or entry:
        print(f"uninstaller exit code {result.code}, its copy's {result.children}; left behind: {left[:5]}"
              f"{'; the uninstall entry is still there' if entry else ''}")
        return False
    print(f"uninstaller exit code {result.code}, its copy's {result.children}; everything it installed is gone,"
          f" the uninstall entry too; the user's file stays: {left}")
    (installed / "notes-of-the-user.txt").unlink()
    installed.rmdir()
    return result.code == 0 and result.children == [0]


def reg_query(key):
    """The values of a registry key, as `reg query` prints them ("" when missing)."""
    r = subprocess.run(["wine", "reg", "query", key], capture_output=True, env=wine_env())
    return r.stdout.decode("gbk", "replace").strip() if r.returncode == 0 else ""


def uninstall_with_wizard(installed, caption):
    """The uninstaller's wizard, driven by control id, a screenshot of the
    confirmation page and of the completed page."""
    shots = [("6-uninstall-confirm", "the uninstaller's confirmation page, the directory after the marker"),
             ("7-uninstalled", "the uninstaller's completed page")]
    bmp = [SCREENS / f"{name}.bmp" for name, _ in shots]
    steps = ["wait-page 1029", f"shot {winpath(bmp[0])}", f"click {NEXT}",
             "wait-title " + hexText(caption + ": 完成"), "wait-enabled 1 1", f"shot {winpath(bmp[1])}",
             "snap", f"click {NEXT}"]
    result = run(installed / "uninstall.exe", "", timeout=300, steps=steps, family=True)
    if result.snaps:
        print("its detail list:")
        for line in result.snaps[-1].items[:4]:
            print(f"  {line}")
        print(f"  ... ({len(result.snaps[-1].items)} lines)")
    for name, what in shots:
        bmp, png = SCREENS / f"{name}.bmp", SCREENS / f"{name}.png"
        if bmp.exists():
            bmp_to_png(bmp, png)
            print(f"  {png.relative_to(ROOT)}  {what}")
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--silent", action="store_true", help="install with /S, without any window")
    args = parser.parse_args()
    work = scratch("demo")
    expected = expected_files()
    size = sum(p.stat().st_size for p in expected.values())
    print(f"{DESCRIPTION.relative_to(ROOT)}: {len(DESCRIPTION.read_text(encoding='utf-8').splitlines())} lines, "
          f"{len(expected)} files, {size / 2**20:.2f} MB")
    exe = work / "satchel-demo-setup.exe"
    subprocess.run([str(DIST / "mksetup"), str(DESCRIPTION), "-o", str(exe)], check=True)
    print(f"setup: {winpath(exe)} ({exe.stat().st_size / 2**20:.2f} MB)")

    for program_files in ("Program Files (x86)", "Program Files"):
        shutil.rmtree(DRIVE_C / program_files / "Satchel Demo", ignore_errors=True)
    if args.silent:
        result = run(exe, "/S", timeout=300, family=True)
    else:
        steps, shots = wizard_steps(CAPTION)
        result = run(exe, "", timeout=300, steps=steps)
        print("\nthe wizard, page by page (screenshots):")
        for name, what in shots:
            bmp, png = SCREENS / f"{name}.bmp", SCREENS / f"{name}.png"
            if bmp.exists():
                bmp_to_png(bmp, png)
                print(f"  {png.relative_to(ROOT)}  {what}")
            else:
                print(f"  {name}: no screenshot ({result.output.strip()})")
    for box in result.boxes:
        print(f"message box \"{box.caption}\": {box.text}")
    installed = next((DRIVE_C / p / "Satchel Demo" for p in ("Program Files (x86)", "Program Files")
                      if (DRIVE_C / p / "Satchel Demo").is_dir()), None)
    if installed is None:
        print(f"nothing installed; exit code: {result.code}")
        return 1

    print(f"\ninstalled into {winpath(installed)}:")
    files = sorted(p for p in installed.rglob("*") if p.is_file())
    shown = 0
    for path in files:
        rel = path.relative_to(installed).as_posix()
        if shown < 24 or path == files[-1]:
            print(f"  {path.stat().st_size:10d}  {rel}")
            shown += 1
        elif shown == 24:
            print(f"  {'...':>10}  ({len(files) - 25} more)")
            shown += 1
    total = sum(p.stat().st_size for p in files)
    same = sum(1 for rel, source in expected.items()
               if (installed / rel).is_file() and digest(installed / rel) == digest(source))
    print(f"\n{len(files)} files, {total} bytes; {same} of {len(expected)} listed files identical to their sources")
    print(f"\nthe system's program list (wine uninstaller --list):")
    listing = subprocess.run(["wine", "uninstaller", "--list"], capture_output=True, env=wine_env())
    for line in listing.stdout.decode("gbk", "replace").splitlines():
        if "Satchel" in line:
            print(f"  {line.strip()}")
    print(f"exit code: {result.code}")
    if result.code != 0 or same != len(expected):
        return 1

    (installed / "notes-of-the-user.txt").write_text("a file the user put there\n")
    print(f"\n== uninstall silently: \"{winpath(installed / 'uninstall.exe')}\" /S")
    if not report_gone(installed, run(installed / "uninstall.exe", "/S", timeout=300, family=True)):
        return 1
    if args.silent:
        return 0
    print("\n== install again (silently), then uninstall through the uninstaller's wizard")
    result, installed = install_silently(exe)
    if installed is None or result.code != 0:
        print(f"the second installation failed: exit code {result.code}")
        return 1
    (installed / "notes-of-the-user.txt").write_text("a file the user put there\n")
    return 0 if report_gone(installed, uninstall_with_wizard(installed, UNINSTALL_CAPTION)) else 1


if __name__ == "__main__":
    sys.exit(main())
