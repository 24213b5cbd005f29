"""OP_EXTRACT_FILE end to end: overwrite modes against older, equal, newer,
missing and read-only targets, stored file times, a target locked by another
process (Retry, Ignore, Abort answered in the box, and the silent answers),
and a payload read error."""
import os
import subprocess
import unittest

from harness import (FINISH, HELPERS, IDABORT, IDIGNORE, IDRETRY, WineTestCase, build_setup, errors_to_exit_code,
                     one_section, run, wine_env, winpath, with_wizard)

CAPTION = "提取测试"
LANG = {"id": 2052, "strings": {"1": CAPTION, "17": "数据读取失败", "22": "无法写入文件: "}}
EPOCH_DIFF = 11644473600  # seconds from 1601 to 1970
T_SECONDS = 1_600_000_000  # a stored time, whole seconds, so the host shows it exactly
T = (T_SECONDS + EPOCH_DIFF) * 10_000_000
DAY = 86400
MB_ABORTRETRYIGNORE, MB_ICONSTOP = 0x2, 0x10


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def time_words(filetime):
    return s32(filetime), s32(filetime >> 32)


def box_style(silent_answer=0):
    """p0 of OP_EXTRACT_FILE without the mode: the box style shifted left by 3."""
    return s32((MB_ABORTRETRYIGNORE | MB_ICONSTOP | (silent_answer << 21)) << 3)


def description(code, callbacks=None, flags=()):
    """Runs through the wizard unless silent: after a failure FINISH cancels."""
    d = one_section(LANG, code, flags=list(flags))
    if callbacks:
        d["callbacks"] = {k: v for k, v, _ in callbacks}
        for _, label, body in callbacks:
            d["code"] += [{"label": label}, *body, ["OP_RETURN"]]
    return with_wizard(d)


def readonly_enforced(directory):
    """Whether Wine refuses to write a read-only file here: run as root it
    opens one anyway, so the refusal cannot be seen on such a machine."""
    probe = directory / "probe.txt"
    probe.write_bytes(b"old")
    probe.chmod(0o444)
    subprocess.run(["wine", "cmd", "/c", f"echo new> {winpath(probe)}"], env=wine_env(),
                   capture_output=True)
    refused = probe.read_bytes() == b"old"
    probe.chmod(0o644)
    probe.unlink()
    return refused


class ExtractModes(WineTestCase):
    def test_overwrite_modes_against_existing_targets(self):
        """Every mode 0..7 against an older, equal, newer, missing and read-only
        target: which are replaced, and the errors counted (mode 2 skips)."""
        out = self.dir / "out"
        out.mkdir()
        src = self.dir / "new.bin"
        src.write_bytes(b"NEW" * 1000)
        lo, hi = time_words(T)
        ages = {"older": T_SECONDS - DAY, "equal": T_SECONDS, "newer": T_SECONDS + DAY}
        code = [["OP_CREATE_DIR", winpath(out), 1]]
        expected, errors = {}, 0
        enforced = readonly_enforced(self.dir)
        for mode in range(8):
            for age in ["older", "equal", "newer", "missing", "readonly"]:
                name = f"m{mode}-{age}.txt"
                if age != "missing":
                    target = out / name
                    target.write_bytes(b"old")
                    seconds = ages.get(age, T_SECONDS - DAY)
                    os.utime(target, ns=(seconds * 10**9, seconds * 10**9))
                if age == "readonly":
                    code.append(["OP_SET_ATTRIBUTES", name, "0x1"])
                # 0 replaces even a read-only file, 1 only creates, 2 replaces
                # what it can open; 3, 5, 7 replace an older file, 4 and 6 one
                # whose time differs (the read-only targets are older).
                if mode < 3:
                    replace = {0: True, 1: False, 2: age != "readonly" or not enforced}[mode]
                else:
                    replace = age in ("older", "readonly") or (mode in (4, 6) and age == "newer")
                replace = replace or age == "missing"
                if mode == 2 and age == "readonly" and enforced:
                    errors += 1
                # Only a decision to overwrite (mode 0) clears the attribute.
                cleared = age != "readonly" or mode == 0 or (mode >= 3 and replace)
                expected[name] = (replace, cleared)
                code.append(["OP_EXTRACT_FILE", mode, name, {"file": str(src)}, lo, hi, 0])
        code += errors_to_exit_code()
        exe = build_setup(description(code), self.dir / "setup.exe")
        r = run(exe, "/S")
        self.assertRan(r, errors)
        self.assertEqual(r.boxes, [])
        for name, (replace, cleared) in expected.items():
            with self.subTest(name=name):
                path = out / name
                self.assertEqual(path.read_bytes(), b"NEW" * 1000 if replace else b"old")
                self.assertEqual(bool(path.stat().st_mode & 0o200), cleared, "read-only attribute")
                if replace:
                    self.assertEqual(path.stat().st_mtime_ns, T_SECONDS * 10**9)

    def test_relative_names_and_times(self):
        """Relative names resolve against VAR_OUTDIR with or without its
        trailing backslash; no stored time leaves the file's own; absolute
        names ignore VAR_OUTDIR."""
        src = self.dir / "data.bin"
        src.write_bytes(bytes(range(256)) * 64)
        a, b = self.dir / "a", self.dir / "b"
        lo, hi = time_words(T)
        code = [
            ["OP_CREATE_DIR", winpath(a), 1],
            ["OP_EXTRACT_FILE", 0, "one.bin", {"file": str(src)}, lo, hi, 0],
            ["OP_STR_COPY", "OUTDIR", winpath(b) + "\\"],
            ["OP_CREATE_DIR", winpath(b), 0],
            ["OP_EXTRACT_FILE", 0, "two.bin", {"file": str(src)}, -1, -1, 0],
            ["OP_EXTRACT_FILE", 0, winpath(self.dir / "three.bin"), {"file": str(src)}, lo, hi, 0],
            ["OP_EXTRACT_FILE", 0, "empty.bin", {"hex": ""}, lo, hi, 0],
        ]
        exe = build_setup(description(code + errors_to_exit_code()), self.dir / "setup.exe")
        r = run(exe, "/S")
        self.assertRan(r, 0)
        self.assertEqual((a / "one.bin").read_bytes(), src.read_bytes())
        self.assertEqual((a / "one.bin").stat().st_mtime_ns, T_SECONDS * 10**9)
        self.assertEqual((b / "two.bin").read_bytes(), src.read_bytes())
        # Its own time: written after the source file was, not the stored
        # one (an order of events, no clock bound).
        self.assertNotEqual((b / "two.bin").stat().st_mtime_ns, T_SECONDS * 10**9)
        self.assertGreaterEqual((b / "two.bin").stat().st_mtime_ns, src.stat().st_mtime_ns)
        self.assertEqual((self.dir / "three.bin").read_bytes(), src.read_bytes())
        self.assertEqual((b / "empty.bin").read_bytes(), b"")


class LockedTarget(WineTestCase):
    """A target held open without sharing by filelock.exe in another Wine
    process: the script's box, answered by the test or by the silent answer."""

    def setUp(self):
        super().setUp()
        self.target = self.dir / "locked.txt"
        self.target.write_bytes(b"old")
        self.src = self.dir / "new.txt"
        self.src.write_bytes(b"new contents")
        self.release = self.dir / "locked.txt.release"
        self.locker = None

    def tearDown(self):
        self.unlock()

    def unlock(self):
        if self.locker:
            self.release.write_bytes(b"")
            self.locker.wait(timeout=60)
            self.locker = None
            self.release.unlink()
        # In box mode the helper ends by itself once the box is up.

    def lock(self, mode):
        self.locker = subprocess.Popen(
            ["wine", str(HELPERS / "filelock.exe"), winpath(self.target), mode],
            stdout=subprocess.PIPE, env=wine_env())
        line = self.locker.stdout.readline().decode().strip()
        self.assertEqual(line, "LOCKED")

    def setup_exe(self, silent_answer=0, flags=()):
        code = [
            ["OP_STR_COPY", 0, "kept"],
            ["OP_EXTRACT_FILE", box_style(silent_answer), winpath(self.target), {"file": str(self.src)},
             -1, -1, "无法写入 ${0}，重试？"],
            # Variable 0 is back to its own value after the box.
            ["OP_CREATE_DIR", winpath(self.dir) + "\\after-${0}", 0],
            *errors_to_exit_code(),
        ]
        failed = [("CB_INSTALL_FAILED", "failed", [["OP_CREATE_DIR", winpath(self.dir) + "\\failed", 0]])]
        return build_setup(description(code, failed, flags), self.dir / "setup.exe")

    def test_box_answers(self):
        exe = self.setup_exe()
        box_text = f"无法写入 {winpath(self.target)}，重试？"
        for answer, code, contents, after in [(IDIGNORE, 1, b"old", True), (IDABORT, 2, b"old", False)]:
            with self.subTest(answer=answer):
                for d in ("after-kept", "failed"):
                    if (self.dir / d).exists():
                        (self.dir / d).rmdir()
                self.lock("hold")
                r = run(exe, "", answers=[answer], steps=FINISH)
                self.unlock()
                self.assertRan(r, code)
                self.assertEqual([(b.caption, b.text, b.answer) for b in r.boxes],
                                 [(CAPTION, box_text, answer)])
                self.assertEqual(self.target.read_bytes(), contents)
                self.assertEqual((self.dir / "after-kept").is_dir(), after)
                # An aborted section runs the failure callback.
                self.assertEqual((self.dir / "failed").is_dir(), not after)

    def test_retry_after_the_lock_goes(self):
        exe = self.setup_exe()
        self.lock("box")  # lets go as soon as the box is up
        r = run(exe, "", answers=[IDRETRY] * 5, steps=FINISH)
        self.assertRan(r, 0)
        self.assertGreaterEqual(len(r.boxes), 1)
        self.assertTrue(all(b.answer == IDRETRY for b in r.boxes))
        self.assertEqual(self.target.read_bytes(), b"new contents")
        self.assertTrue((self.dir / "after-kept").is_dir())

    def test_silent_answers(self):
        for answer, switch, flags, code, after in [
                (IDIGNORE, "/S", (), 1, True),
                (IDABORT, "/S", (), 2, False),
                (IDIGNORE, "", ("SH_SILENT",), 1, True)]:
            with self.subTest(answer=answer, flags=flags):
                for d in ("after-kept", "failed"):
                    if (self.dir / d).exists():
                        (self.dir / d).rmdir()
                exe = self.setup_exe(answer, flags)
                self.lock("hold")
                r = run(exe, switch)
                self.unlock()
                self.assertRan(r, code)
                self.assertEqual(r.boxes, [])
                self.assertEqual(self.target.read_bytes(), b"old")
                self.assertEqual((self.dir / "after-kept").is_dir(), after)
                self.assertEqual((self.dir / "failed").is_dir(), not after)


class PayloadErrors(WineTestCase):
    def test_unreadable_data_item_is_fatal_to_the_section(self):
        """A data offset past the end of the stream: the -18 box (error icon,
        silent answer 1), the sequence aborts, the partly written file stays."""
        code = [
            ["OP_EXTRACT_FILE", 0, winpath(self.dir / "broken.bin"), 0x7FFFFF00, -1, -1, 0],
            ["OP_CREATE_DIR", winpath(self.dir / "not-reached"), 0],
        ]
        failed = [("CB_INSTALL_FAILED", "failed", [["OP_CREATE_DIR", winpath(self.dir / "failed"), 0]])]
        exe = build_setup(description(code, failed), self.dir / "setup.exe")
        r = run(exe, "", steps=FINISH)
        self.assertRan(r, 2)
        self.assertEqual([(b.caption, b.text) for b in r.boxes], [(CAPTION, "数据读取失败")])
        self.assertTrue((self.dir / "broken.bin").exists())
        self.assertFalse((self.dir / "not-reached").exists())
        self.assertTrue((self.dir / "failed").is_dir())
        (self.dir / "failed").rmdir()
        r = run(exe, "/S")
        self.assertRan(r, 2)
        self.assertEqual(r.boxes, [])
        self.assertTrue((self.dir / "failed").is_dir())


if __name__ == "__main__":
    unittest.main()
