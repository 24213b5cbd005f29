"""The progress dialog while a slow payload is decompressed: shown with its
percentage when the installation is not silent and no main window exists
(here, in the init callback), never when it is silent."""
import os
import shutil
import unittest

from harness import WineTestCase, build_setup, run, scratch, winpath


class DecompressionDialog(WineTestCase):
    @classmethod
    def setUpClass(cls):
        # Incompressible data decodes slowly enough (tens of MB/s) for the
        # dialog's half-second delay to pass.
        cls.work = scratch("DecompressionDialog")
        big = cls.work / "big.bin"
        big.write_bytes(os.urandom(96 << 20))
        description = {
            "languages": [{"id": 2052, "strings": {"1": "进度测试"}}],
            "compression": {"preset": 0},
            # Extracted by the init callback: before the wizard's main window
            # exists, the dialog shows; under it, the log line takes the text.
            "callbacks": {"CB_INIT": "main"},
            "code": [{"label": "main"},
                     ["OP_EXTRACT_FILE", 0, winpath(cls.work) + "\\out.bin",
                      {"file": str(big)}, -1, -1, 0],
                     ["OP_RETURN"]],
        }
        cls.exe = build_setup(description, cls.work / "setup.exe")
        big.unlink()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_dialog_shows_percentage_when_not_silent(self):
        r = run(self.exe, "", timeout=120)
        self.assertRan(r, 0)
        self.assertTrue(r.dialogs, r.output)
        caption, text = r.dialogs[0]
        self.assertTrue(caption.startswith("正在解压缩数据: "), caption)
        self.assertTrue(caption.endswith("%"), caption)
        self.assertEqual(caption, text)

    def test_no_dialog_when_silent(self):
        r = run(self.exe, "/S", timeout=120)
        self.assertRan(r, 0)
        self.assertEqual(r.dialogs, [])


if __name__ == "__main__":
    unittest.main()
