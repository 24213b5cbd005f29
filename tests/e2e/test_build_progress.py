"""mksetup's build progress: on a terminal (a pseudo-terminal here) a live
line redrawn in place, at most about ten times a second, with files read,
bytes in and out, rate and time left, then the summary line; without a
terminal only the summary line; --quiet nothing at all; a build that fails
takes its live line away before the error."""
import json
import os
import pty
import re
import select
import subprocess
import time
import unittest

from harness import DIST, scratch

SUMMARY = re.compile(r"^mksetup: (?P<out>.+): (?P<files>\d+) files? \(.+\) read, .+ compressed to .+, setup .+, "
                     r"[\d.]+ s( \(.+/s\))?$")


def run_on_terminal(argv):
    """Runs argv with its standard error on a pseudo-terminal; returns the
    exit code, everything written there and the seconds it took."""
    master, slave = pty.openpty()
    start = time.monotonic()
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    out = b""
    while True:
        ready, _, _ = select.select([master], [], [], 1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the other side closed
                break
            if not chunk:
                break
            out += chunk
        elif p.poll() is not None:
            break
    code = p.wait()
    os.close(master)
    return code, out.decode(), time.monotonic() - start


class BuildProgress(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = scratch("BuildProgress")
        # Enough random data for compression to last several redraws even on
        # a fast machine (the default preset takes its time).
        (cls.dir / "big.bin").write_bytes(os.urandom(2 << 20))
        for i in range(40):
            (cls.dir / f"small{i}.txt").write_text(f"file {i}\n" * 50)
        files = ["big.bin"] + [f"small{i}.txt" for i in range(40)]
        cls.description = cls.write("setup.json", files)
        cls.broken = cls.write("broken.json", files[1:] + ["missing.txt"])

    @classmethod
    def write(cls, name, files):
        code = [["OP_EXTRACT_FILE", 0, f, {"file": f}, -1, -1, 0] for f in files]
        path = cls.dir / name
        path.write_text(json.dumps({"languages": [{"id": 1033}],
                                    "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
                                    "code": [{"label": "main"}, *code, ["OP_RETURN"]]}))
        return path

    def build(self, description, *extra):
        return [str(DIST / "mksetup"), str(description), "-o", str(self.dir / "out.exe"), *extra]

    def test_live_line_on_a_terminal_then_the_summary(self):
        code, out, seconds = run_on_terminal(self.build(self.description))
        self.assertEqual(code, 0, out)
        # Frames are drawn over each other with a carriage return; the pty
        # turns the final newline into CR LF.
        self.assertTrue(out.endswith("\r\n"), repr(out))
        frames = out[:-2].split("\r")
        summary = frames[-1]
        match = SUMMARY.match(summary)
        self.assertIsNotNone(match, repr(summary))
        self.assertEqual(match["files"], "41")
        live = [f.rstrip() for f in frames[:-1] if f.strip()]
        self.assertTrue(live, repr(out))
        for frame in live:
            self.assertRegex(frame, r"^mksetup: \d+ files? \(.+\) read")
        busy = [f for f in live if "compressing" in f]
        self.assertTrue(busy, live)
        self.assertTrue(any(re.search(r", compressing .+ of .+ to .+, .+/s, \d+:\d\d left$", f) for f in busy), busy)
        # At most one redraw per 100 ms (the first comes at once); each
        # shorter frame is padded over the longer one before it, and blanked
        # before the summary.
        self.assertLessEqual(len(live), 2 + seconds * 10, live)
        self.assertEqual(frames[-2].strip(), "")

    def test_one_summary_line_without_a_terminal(self):
        r = subprocess.run(self.build(self.description), capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("\r", r.stderr)
        lines = r.stderr.splitlines()
        self.assertEqual(len(lines), 1, r.stderr)
        match = SUMMARY.match(lines[0])
        self.assertIsNotNone(match, lines[0])
        self.assertEqual(match["out"], str(self.dir / "out.exe"))

    def test_quiet_prints_nothing(self):
        code, out, _ = run_on_terminal(self.build(self.description, "--quiet"))
        self.assertEqual((code, out), (0, ""))
        r = subprocess.run(self.build(self.description, "-q"), capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_failed_build_clears_its_line_before_the_error(self):
        code, out, _ = run_on_terminal(self.build(self.broken))
        self.assertEqual(code, 1, out)
        last = out.rstrip("\r\n").split("\r")[-1]
        self.assertRegex(last, r"^mksetup: .*broken\.json: .*missing\.txt", repr(out))
        self.assertNotIn("compressed to", out)
        r = subprocess.run(self.build(self.broken), capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)


if __name__ == "__main__":
    unittest.main()
