#!/usr/bin/env python3
"""The main job: builds examples/install.json into a setup whose payload is a
few megabytes of real files gathered now from this machine, installs it
silently under Wine and shows the installed tree and the exit code."""
import hashlib
import json
import os
import shutil
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import DRIVE_C, build_setup, run, scratch, winpath  # noqa: E402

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


def main():
    work = scratch("demo")
    payload = ROOT / "build" / "demo" / "payload"
    names = gather(payload)
    size = sum((payload / n).stat().st_size for n in names)
    print(f"payload: {len(names)} files, {size / 2**20:.2f} MB gathered from /usr/share")

    description = json.loads((ROOT / "examples" / "install.json").read_text(encoding="utf-8"))
    code = description["code"]
    at = code.index({"label": "files"}) + 1
    code[at:at] = install_code(payload, names)
    exe = build_setup(description, work / "satchel-demo-setup.exe")
    print(f"setup: {winpath(exe)} ({exe.stat().st_size / 2**20:.2f} MB)")

    for program_files in ("Program Files (x86)", "Program Files"):
        shutil.rmtree(DRIVE_C / program_files / "Satchel Demo", ignore_errors=True)
    result = run(exe, "/S", timeout=300)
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
    return 0 if result.code == 0 and same == len(names) else 1


if __name__ == "__main__":
    sys.exit(main())
