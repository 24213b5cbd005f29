#!/usr/bin/env python3
"""Screenshots of the wizard's pages, kept as build artefacts in
build/screenshots/: builds examples/pages.json and walks it page by page
(license, components, directory, install), plus a page whose text control a
script has given control colours and a font. Runs under Xvfb with a Wine
prefix of its own (build/wineprefix-x) that draws through X; the test prefix
draws nowhere. Prints each PNG written.

    xvfb-run is needed (Debian package xvfb); run after scripts/build.sh."""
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
import harness  # noqa: E402

XPREFIX = ROOT / "build" / "wineprefix-x"
OUT = ROOT / "build" / "screenshots"


def bmp_rows(bmp):
    """A 24-bit bottom-up BMP (as the driver writes it): width, height and its
    rows of BGR bytes, top first."""
    data = Path(bmp).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    return width, height, [data[offset + (height - 1 - y) * stride:][:width * 3] for y in range(height)]


def bmp_to_png(bmp, png):
    """A 24-bit bottom-up BMP (as the driver writes it) to an RGB PNG."""
    width, height, bgr_rows = bmp_rows(bmp)
    rows = []
    for row in bgr_rows:
        rgb = bytearray(row)
        rgb[0::3], rgb[2::3] = row[2::3], row[0::3]  # BGR to RGB
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    Path(png).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                          + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def colours_and_font_description():
    """A directory page whose show callback gives the page text (1006) red
    text on a yellow brush and a 16-point bold font."""
    return {
        "languages": [{"id": 2052, "strings": {"1": "颜色与字体", "3": "可用空间: ", "4": "所需空间: ",
                                                "33": "KB", "34": "MB", "35": "GB"}}],
        "controlColors": [{"textColor": 0x0000C0, "bgColor": 0x80FFFF, "brushStyle": 0, "bkMode": 2,
                           "flags": ["CC_TEXT", "CC_BK", "CC_BRUSH"]}],
        "pages": [{"kind": "PAGE_DIRECTORY", "show": "dress", "text": "这段文字由脚本设置了颜色和字体",
                   "params": ["目标文件夹", "浏览...", "", "INSTDIR"]}, {"kind": "PAGE_INSTFILES"}],
        "sections": [{"name": "main", "flags": ["SF_SELECTED"], "sizeKb": 2048}],
        "code": [
            {"label": "dress"},
            ["OP_FIND_WINDOW", 1, "#32770", "", "${MAIN_WINDOW}", "0", 0],
            ["OP_GET_DLG_ITEM", 2, "${1}", 1006],
            ["OP_CONTROL_COLORS", "${2}", {"colors": 0}],
            ["OP_MAKE_FONT", 3, "宋体", 16, 700, 0],
            ["OP_SEND_MESSAGE", {"raw": -1}, "${2}", 0x30, "${3}", "1", 0],  # WM_SETFONT, redraw
            ["OP_RETURN"],
        ],
    }


def xenv():
    return harness.wine_env({"WINEPREFIX": str(XPREFIX)})


def xvfb(argv, timeout):
    return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 800x600x24", *argv], env=xenv(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=timeout)


def ensure_prefix():
    if (XPREFIX / ".satchel-ready").exists():
        return
    shutil.rmtree(XPREFIX, ignore_errors=True)
    xvfb(["wineboot", "-i"], 600)
    subprocess.run(["wineserver", "-w"], env=xenv())
    (XPREFIX / ".satchel-ready").touch()


def walk(exe, steps, names, workdir, family=False, env=None):
    """Runs exe in the X prefix with the steps; "shot NAME" steps save
    build/screenshots/NAME.png. family: the wizard may be a descendant's
    (an uninstaller runs a copy of itself); env: more host variables."""
    driver_steps = []
    for step in steps:
        if step.startswith("shot "):
            name = step.split()[1]
            bmp = workdir / f"{name}.bmp"
            driver_steps += ["sleep 700", f"shot {harness.winpath_in(XPREFIX, bmp)}"]
            names.append((name, bmp))
        else:
            driver_steps.append(step)
    cmdline = f'"{harness.winpath_in(XPREFIX, exe)}"'
    env_steps = ";".join(driver_steps)
    r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 800x600x24", "wine",
                        str(harness.HELPERS / "wdriver.exe"), "--timeout", "90", *(["--family"] if family else [])],
                       env={**xenv(), **(env or {}), "SATCHEL_CMDLINE": cmdline, "SATCHEL_STEPS": env_steps},
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
    return r.stdout.decode("gbk", "replace")


def main():
    if not shutil.which("xvfb-run"):
        print("screenshots: xvfb-run is missing (apt-get install xvfb)")
        return 1
    ensure_prefix()
    OUT.mkdir(parents=True, exist_ok=True)
    work = XPREFIX / "drive_c" / "satchel-screens"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    pages = work / "pages.exe"
    # The example closes by itself after installing; the screenshots need the
    # install page to stay, so its description is built without SH_AUTO_CLOSE,
    # from a copy beside it (its file names are relative to its directory).
    example = json.loads((ROOT / "examples" / "pages.json").read_text(encoding="utf-8"))
    example["flags"] = [f for f in example.get("flags", []) if f != "SH_AUTO_CLOSE"]
    copy = ROOT / "examples" / f".pages-screens-{os.getpid()}.json"
    try:
        copy.write_text(json.dumps(example, ensure_ascii=False), encoding="utf-8")
        r = subprocess.run([str(harness.DIST / "mksetup"), str(copy), "-o", str(pages)],
                           capture_output=True, text=True)
    finally:
        copy.unlink(missing_ok=True)
    if r.returncode:
        print(r.stderr)
        return 1
    colours = harness.build_setup(colours_and_font_description(), work / "colours.exe")
    h = harness.hexText
    shots = []
    target = "C:\\satchel-screens\\SatchelPages"
    out = walk(pages, [
        "wait-page 1000", "shot license", "button 1034", "shot license-accepted", "click 1",
        "wait-page 1032", "tree-hover " + h("格式说明"), "shot components",
        "combo 1017 1", "shot components-minimal", "combo 1017 0", "click 1",
        "wait-page 1019", f"settext 1019 {h(target)}", "shot directory", "click 1",
        "wait-page 1004", "wait-visible 1027 1", "shot install", "click 1027", "sleep 300", "shot install-details",
        "wait-enabled 1 1", "click 1", "wait-title " + h("Satchel 页面演示: 完成"), "click 1"],
        shots, work)
    out += walk(colours, ["wait-page 1019", "shot colours-and-font", "click 2"], shots, work)
    for name, bmp in shots:
        if bmp.exists():
            png = OUT / f"{name}.png"
            bmp_to_png(bmp, png)
            print(f"screenshot: {png}")
        else:
            print(f"screenshot {name}: not taken")
    if any(line.startswith(("TIMEOUT", "WAITING")) for line in out.splitlines()):
        print(out)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
