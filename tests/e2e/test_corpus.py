"""The damaged-setup corpus (tests/corpus/make_corpus.py) under Wine, silently
and through the wizard, as an installer and as an uninstaller (the same files
with PH_UNINSTALLER, run as the relaunched copy with " _?=" and the
directory, which runs the uninstaller's interface in place): every file ends
as its name says, by itself, within the driver's time limit, without a crash.

  bad-*          the damaged-payload box, exit code 2
  bad-install-*  the installation fails cleanly: CB_INSTALL_FAILED, exit code 8;
                 bad-install-data-* and bad-install-stream-* after the
                 extraction's read-error box (answered without a window when silent)
  good-*         the installation runs to CB_INSTALL_SUCCESS, exit code 7"""
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import DIST, IDOK, ROOT, WineTestCase, run, scratch, winpath

DAMAGED = "注意：安装包程序下载不完整或者已被破坏。"
READ_FAILED = "读取失败: "  # the corpus script's language string 17: the box names no file


def make_corpus(directory, *options):
    subprocess.run([sys.executable, str(ROOT / "tests" / "corpus" / "make_corpus.py"), str(directory),
                    "--mksetup", str(DIST / "mksetup"), *options], check=True, capture_output=True)
    return sorted(directory.glob("*.exe"))


def expected(name):
    if name.startswith("bad-install-"):
        return 8
    return 2 if name.startswith("bad-") else 7


class Corpus(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.corpus = make_corpus(scratch("Corpus.files"))
        cls.uninstallers = make_corpus(scratch("Corpus.uninstallers"), "--uninstaller")

    def check_all(self, mode, args, uninstaller=False, **kw):
        inst = scratch(f"Corpus.{mode}.inst")

        def one(exe):
            target = winpath(inst / exe.stem)
            line = f"{args}_?={target}\\" if uninstaller else f"{args}/D={target}"
            return exe, run(exe, line, timeout=60, **kw)

        # Four at a time: each run mostly waits on Wine's server.
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(one, self.uninstallers if uninstaller else self.corpus))
        self.assertGreater(len(results), 60)
        for exe, r in results:
            name = exe.stem
            with self.subTest(mode=mode, file=name):
                self.assertFalse(r.timed_out, r.output)
                self.assertEqual(r.code, expected(name), r.output)
                texts = [b.text for b in r.boxes]
                if expected(name) == 2:
                    # Refused before the script is loaded: the box shows even with /S.
                    self.assertEqual(len(texts), 1, r.output)
                    self.assertTrue(texts[0].startswith(DAMAGED), r.output)
                else:
                    self.assertFalse(any(t.startswith(DAMAGED) for t in texts), r.output)
                if name.startswith(("bad-install-data-", "bad-install-stream-")):
                    self.assertEqual(texts, [] if args.startswith("/S") else [READ_FAILED], r.output)

    def test_silent(self):
        self.check_all("silent", "/S ")

    def test_interactive(self):
        # The wizard closes by itself after success; after a failure it stops
        # with only Cancel left, which the steps press.
        self.check_all("interactive", "", answers=[IDOK] * 2, steps=("wait-enabled 2 1", "click 2"))

    def test_uninstaller_silent(self):
        self.check_all("uninstaller-silent", "/S ", uninstaller=True)

    def test_uninstaller_interactive(self):
        self.check_all("uninstaller-interactive", "", uninstaller=True, answers=[IDOK] * 2,
                       steps=("wait-enabled 2 1", "click 2"))


if __name__ == "__main__":
    unittest.main()
