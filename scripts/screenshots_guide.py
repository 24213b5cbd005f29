#!/usr/bin/env python3
"""The pictures of docs/guide.md: every page of the guide's example
(examples/hello), installer and uninstaller, in English. The example is
built from a copy that holds fifteen hundred more small files, so that the
install and uninstall pages stay on screen long enough to be seen; it is
installed through its wizard and removed through its uninstaller's wizard
under Xvfb in the screenshot prefix (scripts/screenshots.py). Each picture
is cropped to the wizard's window and written as an indexed-colour PNG in
docs/guide/, small enough to commit.

    python3 scripts/screenshots_guide.py      (after scripts/build.sh; needs xvfb-run)"""
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
import screenshots  # noqa: E402

EXAMPLE = ROOT / "examples" / "hello"
OUT = ROOT / "docs" / "guide"
LOCALE = {"LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}
EXTRA_FILES = 1500
NEXT = 1
DONE_TITLES = ("Satchel Hello Setup: Completed", "Satchel Hello Uninstall: Completed")


def installer_steps():
    h = harness.hexText
    return ["wait-page 1000", "shot 1-license", "button 1034", f"click {NEXT}",
            "wait-page 1032", "shot 2-components", f"click {NEXT}",
            "wait-page 1019", "shot 3-directory", f"click {NEXT}",
            "wait-page 1004", "click 1027", "wait-list 300", "shot 4-install 200",
            f"wait-title {h(DONE_TITLES[0])}", "wait-enabled 1 1", "shot 5-finish", f"click {NEXT}"]


def uninstaller_steps():
    h = harness.hexText
    return ["wait-page 1029", "shot 6-uninstall-confirm", f"click {NEXT}",
            "wait-page 1004", "click 1027", "wait-list 300", "shot 7-uninstall-progress 200",
            f"wait-title {h(DONE_TITLES[1])}", "wait-enabled 1 1", "shot 8-uninstall-finish", f"click {NEXT}"]


def walk(exe, steps, names, workdir, family=False):
    """screenshots.walk with a longer time-out and a pause before each shot
    of its own ("shot NAME [MS]", 700 ms by default: the pages that are busy
    get less, so that they are still busy)."""
    driver_steps = []
    for step in steps:
        if step.startswith("shot "):
            name, *pause = step.split()[1:]
            bmp = workdir / f"{name}.bmp"
            driver_steps += [f"sleep {pause[0] if pause else 700}", f"shot {harness.winpath_in(screenshots.XPREFIX, bmp)}"]
            names.append((name, bmp))
        else:
            driver_steps.append(step)
    r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 800x600x24", "wine", str(harness.HELPERS / "wdriver.exe"),
                        "--timeout", "300", *(["--family"] if family else [])],
                       env={**screenshots.xenv(), **LOCALE,
                            "SATCHEL_CMDLINE": f'"{harness.winpath_in(screenshots.XPREFIX, exe)}"',
                            "SATCHEL_STEPS": ";".join(driver_steps)},
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    return r.stdout.decode("gbk", "replace")


def read_bmp(path):
    """The driver's BMP as width, height and rows of (r, g, b) tuples, top first."""
    width, height, rows = screenshots.bmp_rows(path)
    return width, height, [[(row[i + 2], row[i + 1], row[i]) for i in range(0, width * 3, 3)] for row in rows]


def crop_to_window(rows):
    """The rectangle that holds everything drawn over the empty screen (the
    colour of its top-left corner)."""
    empty = rows[0][0]
    used_rows = [y for y, row in enumerate(rows) if any(p != empty for p in row)]
    if not used_rows:
        return rows
    top, bottom = used_rows[0], used_rows[-1]
    left = min(next(x for x, p in enumerate(rows[y]) if p != empty) for y in used_rows)
    right = max(len(rows[y]) - 1 - next(x for x, p in enumerate(reversed(rows[y])) if p != empty)
                for y in used_rows)
    return [row[left:right + 1] for row in rows[top:bottom + 1]]


def write_indexed_png(rows, png):
    """At most 256 colours: exact when the picture has no more, else the
    low bits of each channel are dropped until it fits."""
    shift = 0
    while True:
        mask = (0xFF << shift) & 0xFF
        colours = sorted({(r & mask, g & mask, b & mask) for row in rows for r, g, b in row})
        if len(colours) <= 256:
            break
        shift += 1
    index = {c: i for i, c in enumerate(colours)}
    raw = b"".join(b"\0" + bytes(index[(r & mask, g & mask, b & mask)] for r, g, b in row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    height, width = len(rows), len(rows[0])
    depth = 8 if len(colours) > 16 else 4 if len(colours) > 4 else 2 if len(colours) > 2 else 1
    if depth < 8:
        # Pack several pixels per byte, each row starting on a byte.
        per_byte = 8 // depth
        packed = bytearray()
        for y in range(height):
            line = raw[y * (width + 1) + 1:(y + 1) * (width + 1)]
            packed.append(0)
            for x in range(0, width, per_byte):
                byte = 0
                for k, v in enumerate(line[x:x + per_byte]):
                    byte |= v << (8 - depth * (k + 1))
                packed.append(byte)
        raw = bytes(packed)
    Path(png).write_bytes(b"\x89PNG\r\n\x1a\n"
                          + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 3, 0, 0, 0))
                          + chunk(b"PLTE", b"".join(bytes(c) for c in colours))
                          + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def build_example(work, extra_files=EXTRA_FILES, runtime=None):
    """The example copied to work/hello with extra_files more small notes and
    built into work/hello-setup.exe (on another runtime when given); an
    earlier install of it in the screenshot prefix is removed, since it would
    be upgraded: a run starts clean. Returns (setup, mksetup's error or "")."""
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(EXAMPLE, work / "hello")
    notes = work / "hello" / "app" / "docs" / "notes"
    notes.mkdir()
    for i in range(extra_files):
        (notes / f"note{i:04}.txt").write_text(f"note {i}\n")
    setup = work / "hello-setup.exe"
    r = subprocess.run([str(harness.DIST / "mksetup"), str(work / "hello" / "hello.json"), "-o", str(setup),
                        "--quiet", *(["--runtime", str(Path(runtime).resolve())] if runtime else [])],
                       capture_output=True, text=True)
    if r.returncode:
        return setup, r.stderr
    for old in (screenshots.XPREFIX / "drive_c" / "users").glob("*/AppData/Local/Satchel Hello"):
        shutil.rmtree(old, ignore_errors=True)
    return setup, ""


def main():
    if not shutil.which("xvfb-run"):
        print("screenshots: xvfb-run is missing (apt-get install xvfb)")
        return 1
    screenshots.ensure_prefix()
    OUT.mkdir(parents=True, exist_ok=True)
    work = screenshots.XPREFIX / "drive_c" / "satchel-screens-guide"
    setup, error = build_example(work)
    if error:
        print(error)
        return 1
    appdata = screenshots.XPREFIX / "drive_c" / "users"
    shots = []
    out = walk(setup, installer_steps(), shots, work)
    installed = next(appdata.glob("*/AppData/Local/Satchel Hello/uninstall.exe"), None)
    status = 0
    if installed is None:
        print(f"not installed:\n{out}")
        return 1
    out += walk(installed, uninstaller_steps(), shots, work, family=True)
    if any(line.startswith(("TIMEOUT", "WAITING", "CLICKFAIL")) for line in out.splitlines()):
        print(out)
        status = 1
    for name, bmp in shots:
        if not bmp.exists():
            print(f"screenshot {name}: not taken")
            status = 1
            continue
        png = OUT / f"{name}.png"
        _, _, rows = read_bmp(bmp)
        write_indexed_png(crop_to_window(rows), png)
        print(f"screenshot: {png} ({png.stat().st_size} bytes)")
    subprocess.run(["wineserver", "-k"], env=screenshots.xenv(), stderr=subprocess.DEVNULL)
    return status


if __name__ == "__main__":
    sys.exit(main())
