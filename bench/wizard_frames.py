#!/usr/bin/env python3
"""What a user watching the install and uninstall pages sees: the guide's
example (examples/hello) with thousands more small files, installed and
removed through its wizards under Xvfb, the screen captured every ~40 ms
while the pages are busy. A frame is in step when the status text shows
the same line as the list's last row (compared as pixels: both use the
dialog font); one where they differ was captured between two parts of a
tick's drawing, and one with an empty list between its erasing and its
rows.

    python3 bench/wizard_frames.py [--files 10000] [--shots 60] [--runtime NAME=PATH ...]

Needs xvfb-run, dist/ and the driver (after scripts/build.sh). Each runtime
gets its own build of the same example; the frames of each are kept as PNGs
in build/frames/NAME/."""
import argparse
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import screenshots  # noqa: E402
import screenshots_guide as guide  # noqa: E402

OUT = ROOT / "build" / "frames"
# Where the wizard's window (cropped) shows the status text and the list's
# last row, at the prefix's dialog font.
STATUS_BAND, LAST_ROW_BAND = (79, 92, 20, 540), (290, 303, 30, 528)


def busy_steps(steps, busy_shot, prefix, shots):
    """The guide's walk without its pictures, and in place of the one of its
    busy page, `shots` frames of it."""
    out = []
    for step in steps:
        if not step.startswith("shot "):
            out.append(step)
        elif step.split()[1] == busy_shot:
            out += [f"shot {prefix}{i:03} 37" for i in range(shots)]
    return out


def text_columns(rows, band):
    """The band's columns as tuples of dark pixels, blank ends trimmed."""
    top, bottom, left, right = band
    columns = [tuple(sum(rows[y][x]) < 330 for y in range(top, bottom)) for x in range(left, right)]
    while columns and not any(columns[0]):
        columns.pop(0)
    while columns and not any(columns[-1]):
        columns.pop()
    return columns


def frames(name, runtime, files, shots):
    """(busy frames, in step, empty list) for one runtime."""
    work = screenshots.XPREFIX / "drive_c" / f"satchel-frames-{name}"
    setup, error = guide.build_example(work, files, runtime)
    if error:
        raise SystemExit(f"{name}: {error}")
    users = screenshots.XPREFIX / "drive_c" / "users"
    taken = []
    guide.walk(setup, busy_steps(guide.installer_steps(), "4-install", "install", shots), taken, work)
    installed = next(users.glob("*/AppData/Local/Satchel Hello/uninstall.exe"), None)
    if installed is None:
        raise SystemExit(f"{name}: not installed")
    guide.walk(installed, busy_steps(guide.uninstaller_steps(), "7-uninstall-progress", "uninstall", shots),
               taken, work, family=True)
    out = OUT / name
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    busy = in_step = empty = 0
    for shot, bmp in taken:
        if not bmp.exists():
            continue
        _, _, rows = guide.read_bmp(bmp)
        rows = guide.crop_to_window(rows)
        guide.write_indexed_png(rows, out / f"{shot}.png")
        status, last = text_columns(rows, STATUS_BAND), text_columns(rows, LAST_ROW_BAND)
        if status == last and len(status) < 80:  # "Completed" in both: the page is done
            continue
        busy += 1
        in_step += status == last
        empty += not last
    shutil.rmtree(work, ignore_errors=True)
    return busy, in_step, empty


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--shots", type=int, default=60)
    parser.add_argument("--runtime", action="append", default=[], help="NAME=PATH: another runtime too")
    args = parser.parse_args()
    if not shutil.which("xvfb-run"):
        raise SystemExit("xvfb-run is missing (apt-get install xvfb)")
    screenshots.ensure_prefix()
    for name, runtime in [("dist", None)] + [tuple(spec.split("=", 1)) for spec in args.runtime]:
        busy, in_step, empty = frames(name, runtime, args.files, args.shots)
        print(f"{name:8} busy frames {busy:3}: status and last row in step {in_step:3} "
              f"({in_step / max(busy, 1):.0%}), list empty {empty}; frames in {OUT / name}")
    subprocess.run(["wineserver", "-k"], env=screenshots.xenv(), stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
