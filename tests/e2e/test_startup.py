"""The bare runtime carries no payload: every start ends in the damaged-payload
box, with /S too, and exit code 2. Its manifest declares the execution level
it runs at, so that Windows applies no installer detection or virtualization."""
import re
import shutil
import unittest
import xml.etree.ElementTree as ET

from harness import DIST, WineTestCase, run, winpath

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
        temp = self.dir / "temp"
        temp.mkdir()
        r = run(exe, "/S", win_env={"TMP": winpath(temp), "TEMP": winpath(temp)})
        self.assertRan(r, 2)
        self.assertEqual(list(temp.iterdir()), [])

    def test_unwritable_temp_falls_back_to_windows_temp(self):
        # A relative temporary path fails the probe; the Windows directory's
        # Temp is used instead, and the run reaches the payload check.
        exe = shutil.copy(DIST / "runtime.exe", self.dir / "setup.exe")
        r = run(exe, "/S", win_env={"TMP": "relative\\temp", "TEMP": "relative\\temp"})
        self.assertRan(r, 2)
        self.assertTrue(r.boxes[0].text.startswith(FIRST_LINE), r.boxes[0].text)


class Manifest(unittest.TestCase):
    def test_requested_execution_level_is_as_invoker(self):
        data = (DIST / "runtime.exe").read_bytes()
        manifests = re.findall(rb"<\?xml.*?</assembly>", data, re.S)
        self.assertEqual(len(manifests), 1)
        root = ET.fromstring(manifests[0])
        levels = [e.attrib for e in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
        self.assertEqual(levels, [{"level": "asInvoker"}])
        # Still a common-controls 6 and DPI-aware program.
        self.assertIn(b"Microsoft.Windows.Common-Controls", manifests[0])
        self.assertIn(b"<dpiAware", manifests[0])


if __name__ == "__main__":
    unittest.main()
