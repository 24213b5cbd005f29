#!/usr/bin/env python3
"""Screenshots of every page a product description generates, installer and
uninstaller, in English and in Simplified Chinese: the proof product of the
tests (tests/e2e/product_fixture.py) is built once, installed through its
wizard and removed through its uninstaller's wizard, under Xvfb in the
screenshot prefix (see screenshots.py), once per interface language (the
runtime picks the table of the user's language). Writes
build/screenshots/product-LANG-N-PAGE.png and prints each.

    python3 scripts/screenshots_product.py      (after scripts/build.sh; needs xvfb-run)"""
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
import product_fixture  # noqa: E402
import screenshots  # noqa: E402

# Host locale of the Wine session: the interface language the runtime sees.
LANGUAGES = {"en": "en_US.UTF-8", "zh-CN": "zh_CN.GBK"}
NEXT = 1


# The window titles of the completion pages, by which the steps know them
# (the install and uninstall pages move on to them by themselves).
DONE_TITLES = {"en": ("Satchel Proof Setup: Completed", "Satchel Proof Uninstall: Completed"),
               "zh-CN": ("Satchel Proof 安装: 完成", "Satchel Proof 卸载: 完成")}
# Enough small files that the install and uninstall pages stay up a while.
MANY_FILES = 3000


def installer_steps(lang):
    h = harness.hexText
    return ["wait-page 1000", "button 1034", f"shot product-{lang}-1-license", f"click {NEXT}",
            "wait-page 1032", f"shot product-{lang}-2-components", f"click {NEXT}",
            "wait-page 1019", f"shot product-{lang}-3-directory", f"click {NEXT}",
            "wait-page 1004", f"shot product-{lang}-4-install",
            f"wait-title {h(DONE_TITLES[lang][0])}", "wait-enabled 1 1", f"shot product-{lang}-5-finish", f"click {NEXT}"]


def uninstaller_steps(lang):
    h = harness.hexText
    return ["wait-page 1029", f"shot product-{lang}-6-uninstall-confirm", f"click {NEXT}",
            "wait-page 1004", f"shot product-{lang}-7-uninstall-progress",
            f"wait-title {h(DONE_TITLES[lang][1])}", "wait-enabled 1 1", f"shot product-{lang}-8-uninstall-finish",
            f"click {NEXT}"]


def main():
    if not shutil.which("xvfb-run"):
        print("screenshots: xvfb-run is missing (apt-get install xvfb)")
        return 1
    screenshots.ensure_prefix()
    screenshots.OUT.mkdir(parents=True, exist_ok=True)
    work = screenshots.XPREFIX / "drive_c" / "satchel-screens-product"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    product_fixture.write_payload(work / "payload1", 1, (harness.HELPERS / "lnkread.exe").read_bytes())
    many = work / "payload1" / "bin" / "many"
    many.mkdir()
    for i in range(MANY_FILES):
        (many / f"file{i:04}.txt").write_text(f"file {i}\n")
    desc = product_fixture.description("user", 1)
    # No desktop shortcut: this prefix's desktop is the Unix home folder.
    desc["shortcuts"] = [s for s in desc["shortcuts"] if s["location"] != "desktop"]
    setup = harness.build_setup(desc, work / "proof-setup.exe")
    appdata = screenshots.XPREFIX / "drive_c" / "users"
    status, shots = 0, []
    for lang, locale in LANGUAGES.items():
        env = {"LANG": locale, "LC_ALL": locale}
        out = screenshots.walk(setup, installer_steps(lang), shots, work, env=env)
        installed = next(appdata.glob(f"*/AppData/Local/{product_fixture.NAME}/uninstall.exe"), None)
        if installed is None:
            print(f"{lang}: not installed:\n{out}")
            status = 1
            continue
        out += screenshots.walk(installed, uninstaller_steps(lang), shots, work, family=True, env=env)
        if any(line.startswith(("TIMEOUT", "WAITING", "CLICKFAIL")) for line in out.splitlines()):
            print(f"{lang}:\n{out}")
            status = 1
    for name, bmp in shots:
        if bmp.exists():
            png = screenshots.OUT / f"{name}.png"
            screenshots.bmp_to_png(bmp, png)
            print(f"screenshot: {png}")
        else:
            print(f"screenshot {name}: not taken")
            status = 1
    subprocess.run(["wineserver", "-k"], env=screenshots.xenv(), stderr=subprocess.DEVNULL)
    return status


if __name__ == "__main__":
    sys.exit(main())
