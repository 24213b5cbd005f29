"""The progress dialog while a slow payload is decompressed: shown with its
percentage when the installation is not silent and no main window exists
(here, in the init callback), never when it is silent. And while a setup
whose file reads slowly is verified: shown once verification has taken a
second, never with /S."""
import os
import shutil
import unittest

from harness import WineTestCase, build_setup, run, scratch, winpath

VERIFYING = "正在校验安装程序: "


class DecompressionDialog(WineTestCase):
    @classmethod
    def setUpClass(cls):
        # Incompressible data decodes slowly enough (tens of MB/s) for the
        # dialog's half-second delay to pass.
        cls.work = scratch("DecompressionDialog")
        big = cls.work / "big.bin"
        big.write_bytes(os.urandom(96 << 20))
        description = {
            "languages": [{"id": 2052, "strings": {"1": "进度测试", "21": "解压缩: "}}],
            "compression": {"preset": 0},
            "flags": ["SH_AUTO_CLOSE"],
            "pages": [{"kind": "PAGE_INSTFILES", "flags": 0}, {"kind": "PAGE_COMPLETED"}],
            # With the marker file, the init callback extracts: before the
            # wizard's main window exists, the dialog shows. Without it, the
            # install page's section does: the text joins the log line.
            "callbacks": {"CB_INIT": "init"},
            "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "section"}],
            "code": [{"label": "init"},
                     ["OP_IF_FILE_EXISTS", "${EXEDIR}\\in-init", "extract", 0], ["OP_RETURN"],
                     {"label": "section"},
                     ["OP_IF_FILE_EXISTS", "${EXEDIR}\\in-init", "done", 0],
                     ["OP_CALL", "extract"],
                     ["OP_MESSAGE_BOX", "MB_OK", "extracted", 0, 0, 0, 0],
                     {"label": "done"}, ["OP_RETURN"],
                     {"label": "extract"},
                     ["OP_EXTRACT_FILE", 0, winpath(cls.work) + "\\out.bin",
                      {"file": str(big)}, -1, -1, 0],
                     ["OP_RETURN"]],
        }
        cls.exe = build_setup(description, cls.work / "setup.exe")
        big.unlink()

    def in_init(self, yes):
        marker = self.work / "in-init"
        if yes:
            marker.write_bytes(b"")
        elif marker.exists():
            marker.unlink()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_dialog_shows_percentage_when_not_silent(self):
        self.in_init(True)
        r = run(self.exe, "", timeout=120)
        self.assertRan(r, 0)
        self.assertTrue(r.dialogs, r.output)
        caption, text = r.dialogs[0]
        self.assertTrue(caption.startswith("正在解压缩数据: "), caption)
        self.assertTrue(caption.endswith("%"), caption)
        self.assertEqual(caption, text)

    def test_no_dialog_when_silent(self):
        self.in_init(True)
        r = run(self.exe, "/S", timeout=120)
        self.assertRan(r, 0)
        self.assertEqual(r.dialogs, [])

    def test_under_the_wizard_the_log_line_takes_the_percentage(self):
        self.in_init(False)
        r = run(self.exe, "", timeout=120, steps=["wait-box", "snap", "answer 1"])
        self.assertRan(r, 0)
        self.assertEqual(r.dialogs, [], r.output)  # the dialog stays hidden
        line = r.snaps[0].items[-1]
        self.assertTrue(line.startswith("解压缩: "), line)
        self.assertTrue(line.endswith("... 100%"), line)


@unittest.skipUnless(shutil.which("strace"), "strace is needed to slow the setup's reads")
class VerificationDialog(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = scratch("VerificationDialog")
        data = cls.work / "data.bin"
        data.write_bytes(os.urandom(3 << 20))
        description = {
            "languages": [{"id": 2052, "strings": {"1": "校验测试"}}],
            "compression": {"preset": 0},
            "flags": ["SH_AUTO_CLOSE"],
            "pages": [{"kind": "PAGE_INSTFILES", "flags": 0}, {"kind": "PAGE_COMPLETED"}],
            "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "section"}],
            "code": [{"label": "section"},
                     ["OP_EXTRACT_FILE", 0, "${INSTDIR}\\data.bin", {"file": str(data)}, -1, -1, 0],
                     ["OP_RETURN"]],
        }
        cls.exe = build_setup(description, cls.work / "setup.exe")
        data.unlink()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def slow_run(self, args):
        """The setup with every read of its own file held 8 ms (about 2.5 s
        to verify its 3 MB): strace delays those calls only."""
        wrap = ["strace", "-f", "-qq", "--seccomp-bpf", "-o", os.devnull, "-P", str(self.exe),
                "-e", "trace=read", "-e", "inject=read:delay_exit=8000"]
        return run(self.exe, f"{args} /D={winpath(self.dir)}".strip(), timeout=120, wrap=wrap)

    def test_slow_verification_shows_its_dialog_unless_silent(self):
        for args, shown in (("", True), ("/S", False)):
            with self.subTest(args=args):
                r = self.slow_run(args)
                self.assertRan(r, 0)
                self.assertEqual((self.dir / "data.bin").stat().st_size, 3 << 20)
                verifying = [d for d in r.dialogs if d[0].startswith(VERIFYING)]
                self.assertEqual(bool(verifying), shown, r.output)
                for caption, text in verifying:
                    self.assertTrue(caption.endswith("%"), caption)
                    self.assertEqual(caption, text)


if __name__ == "__main__":
    unittest.main()
