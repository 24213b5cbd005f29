"""The bare runtime carries no payload: every start ends in the damaged-payload
box, with /S too, and exit code 2."""
import getpass
import shutil
import unittest

from harness import DIST, DRIVE_C, WineTestCase, run

CAPTION = "校验出错"
FIRST_LINE = "注意：安装包程序下载不完整或者已被破坏。"


class BareRuntime(WineTestCase):
    def test_damaged_payload_box_and_exit_code(self):
        exe = shutil.copy(DIST / "runtime.exe", self.dir / "setup.exe")
        for args in ["", "/S", "/NCRC /S", "/D=C:\\Some Dir"]:
            with self.subTest(args=args):
                r = run(exe, args)
                self.assertRan(r, 2)
                self.assertEqual(len(r.boxes), 1, r.output)
                self.assertEqual(r.boxes[0].caption, CAPTION)
                self.assertTrue(r.boxes[0].text.startswith(FIRST_LINE), r.boxes[0].text)

    def test_probe_file_is_removed(self):
        exe = shutil.copy(DIST / "runtime.exe", self.dir / "setup.exe")
        temp = DRIVE_C / "users" / getpass.getuser() / "Temp"
        before = set(temp.glob("vq*.tmp"))
        r = run(exe, "/S")
        self.assertRan(r, 2)
        self.assertEqual(set(temp.glob("vq*.tmp")) - before, set())


if __name__ == "__main__":
    unittest.main()
