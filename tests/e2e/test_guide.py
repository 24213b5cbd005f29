"""docs/guide.md stays true to what it shows: every file its shell blocks
write is examples/hello's file (the pictures are made from that example by
scripts/screenshots_guide.py), the example builds, and every picture it
names is there, a small indexed-colour PNG."""
import re
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import DIST, ROOT

GUIDE = ROOT / "docs" / "guide.md"
EXAMPLE = ROOT / "examples" / "hello"
HEREDOC = re.compile(r"^cat > (\S+) <<'EOF'\n(.*?)^EOF$", re.M | re.S)


class Guide(unittest.TestCase):
    def test_files_written_are_the_example(self):
        text = GUIDE.read_text(encoding="utf-8")
        written = {name: body for name, body in HEREDOC.findall(text)}
        example = {str(p.relative_to(EXAMPLE)): p.read_text(encoding="utf-8")
                   for p in EXAMPLE.rglob("*") if p.is_file()}
        self.assertEqual(written, example)

    def test_example_builds(self):
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run([str(DIST / "mksetup"), str(EXAMPLE / "hello.json"), "-o", f"{out}/hello-setup.exe"],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stderr, r"^mksetup: .*hello-setup\.exe: 4 files \(382 B\) read, ")

    def test_pictures_are_small_indexed_pngs(self):
        names = re.findall(r"!\[[^\]]*\]\((guide/[^)]+\.png)\)", GUIDE.read_text(encoding="utf-8"))
        self.assertEqual(len(names), 8, names)
        for name in names:
            with self.subTest(name):
                data = (ROOT / "docs" / name).read_bytes()
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
                self.assertEqual(colour_type, 3)  # a palette
                self.assertLessEqual(len(data), 64 * 1024)
                self.assertGreater(width * height, 300 * 200)


if __name__ == "__main__":
    unittest.main()
