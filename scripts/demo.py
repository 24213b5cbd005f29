#!/usr/bin/env python3
"""The main job: builds examples/install.json into a setup whose payload is a
few megabytes of real files gathered now from this machine, runs it under
Wine through its wizard, clicking through the pages as a user would and
saving a screenshot of each (needs an X display: scripts/demo.sh runs this
under Xvfb with a prefix that draws through X), then shows the installed
tree and the exit code. Then it uninstalls with the uninstaller the setup
wrote: silently, and (after installing again) through the uninstaller's own
wizard with screenshots, showing each time that the tree is gone.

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
from harness import (DETAIL_LIST, DRIVE_C, NEXT, SHOW_DETAILS, build_setup, hexText, run,  # noqa: E402
                     scratch, winpath)

SCREENS = ROOT / "build" / "demo" / "screens"

# What the demo installs, gathered at run time (never committed).
SOURCES = [
    ("/usr/share/doc/xz-utils", "doc/xz-utils"),
    ("/usr/share/common-licenses", "licenses"),
    ("/usr/share/i18n/charmaps", "i18n/charmaps"),
    ("/usr/share/i18n/locales/zh_CN", "i18n/locales/zh_CN"),
    ("/usr/share/i18n/locales/en_US", "i18n/locales/en_US"),
    ("/usr/share/i18n/locales/i18n_ctype", "i18n/locales/i18n_ctype"),
]


def gather(payload):
    """Copies the sources into payload (links followed); returns [relative name]."""
    shutil.rmtree(payload, ignore_errors=True)
    for source, rel in SOURCES:
        source, target = Path(source), payload / rel
        if source.is_dir():
            shutil.copytree(source, target, symlinks=False, ignore_dangling_symlinks=True)
        elif source.is_file():
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source, target)
    return sorted(p.relative_to(payload).as_posix() for p in payload.rglob("*") if p.is_file())


def install_code(payload, names):
    code, current = [], None
    for name in names:
        directory, _, base = name.rpartition("/")
        if directory != current:
            code.append(["OP_CREATE_DIR", "${INSTDIR}\\" + directory.replace("/", "\\"), 1])
            current = directory
        code.append(["OP_EXTRACT_FILE", 0, base, {"file": str(payload / name)}, -1, -1, "无法写入 ${0}"])
    return code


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
    if installed.exists():
        left = sorted(p.relative_to(installed).as_posix() for p in installed.rglob("*"))
        print(f"uninstaller exit code {result.code}, its copy's {result.children}; left behind: {left[:5]}")
        return False
    print(f"uninstaller exit code {result.code}, its copy's {result.children}; {winpath(installed)} is gone")
    return result.code == 0 and result.children == [0]


def uninstall_with_wizard(installed, caption):
    """The uninstaller's wizard, driven by control id, a screenshot of the
    confirmation page and of the completed page."""
    shots = [("6-uninstall-confirm", "the uninstaller's confirmation page, the directory after the marker"),
             ("7-uninstalled", "the uninstaller's completed page")]
    bmp = [SCREENS / f"{name}.bmp" for name, _ in shots]
    steps = ["wait-page 1029", f"shot {winpath(bmp[0])}", f"click {NEXT}",
             "wait-title " + hexText(caption + ": 完成"), "wait-enabled 1 1", f"shot {winpath(bmp[1])}",
             "snap", f"click {NEXT}"]
    result = run(installed / "uninst.exe", "", timeout=300, steps=steps, family=True)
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
    payload = ROOT / "build" / "demo" / "payload"
    names = gather(payload)
    size = sum((payload / n).stat().st_size for n in names)
    print(f"payload: {len(names)} files, {size / 2**20:.2f} MB gathered from /usr/share")

    description = json.loads((ROOT / "examples" / "install.json").read_text(encoding="utf-8"))
    # The uninstaller's script and icon by absolute path: the description is
    # written next to the setup, away from examples/.
    icon = ROOT / "build" / "demo" / "uninstall.ico"
    subprocess.run([sys.executable, str(ROOT / "scripts" / "make_icon.py"), str(icon), "--uninstaller"], check=True)
    description["uninstaller"] = {"payload": str(ROOT / "examples" / "uninstall.json"),
                                  "patches": [{"icon": str(icon)}]}
    code = description["code"]
    at = code.index({"label": "files"}) + 1
    code[at:at] = install_code(payload, names)
    # The description is written next to the setup: its license file goes
    # by its full name.
    for page in description["pages"]:
        for param in page.get("params", []):
            if isinstance(param, dict) and "licenseFile" in param:
                param["licenseFile"] = str(ROOT / "examples" / param["licenseFile"])
    exe = build_setup(description, work / "satchel-demo-setup.exe")
    print(f"setup: {winpath(exe)} ({exe.stat().st_size / 2**20:.2f} MB)")

    for program_files in ("Program Files (x86)", "Program Files"):
        shutil.rmtree(DRIVE_C / program_files / "Satchel Demo", ignore_errors=True)
    if args.silent:
        result = run(exe, "/S", timeout=300)
    else:
        caption = description["languages"][0]["strings"]["1"]
        steps, shots = wizard_steps(caption)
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
    same = sum(1 for n in names if (installed / n).is_file() and digest(installed / n) == digest(payload / n))
    print(f"\n{len(files)} files, {total} bytes; {same} of {len(names)} gathered files identical to their sources")
    print(f"exit code: {result.code}")
    if result.code != 0 or same != len(names):
        return 1

    print(f"\n== uninstall silently: \"{winpath(installed / 'uninst.exe')}\" /S")
    if not report_gone(installed, run(installed / "uninst.exe", "/S", timeout=300, family=True)):
        return 1
    if args.silent:
        return 0
    print("\n== install again (silently), then uninstall through the uninstaller's wizard")
    result, installed = install_silently(exe)
    if installed is None or result.code != 0:
        print(f"the second installation failed: exit code {result.code}")
        return 1
    uninstall_caption = json.loads((ROOT / "examples" / "uninstall.json").read_text(encoding="utf-8"))
    uninstall_caption = uninstall_caption["languages"][0]["strings"]["1"]
    return 0 if report_gone(installed, uninstall_with_wizard(installed, uninstall_caption)) else 1


if __name__ == "__main__":
    sys.exit(main())
