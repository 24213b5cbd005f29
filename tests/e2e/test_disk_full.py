"""A full disk: a 1 MB tmpfs mounted as root and mapped as a Wine drive
letter through a symlink in the prefix's dosdevices. Extraction onto it ends
with the write-error box and exit code 2 in every mode, runs
CB_INSTALL_FAILED and never CB_INSTALL_SUCCESS, and leaves the files
written before intact; a stream file in a temporary directory on it ends
with the temporary-file message and exit code 2, and one that runs out of
room later fails the extraction that needs it as a write error. An uninstaller written onto
it fails as the writer says (the error flag, no partial uninstaller left, the
files before intact); an uninstaller whose temporary directory is on it ends
with the temporary-file message before it makes any copy. Skipped, with the
reason, where mounting is not permitted."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import (FINISH, IDOK, PREFIX, WineTestCase, build_setup, one_section, run, winpath, with_wizard)
from uninstaller_support import installer

TEMP_MESSAGE = "无法写入临时文件. 请先以管理员身份登陆并检查临时文件夹是否存在."
CANNOT_WRITE = "无法写入: "  # the script's language string 22, followed by the file name
MODES = [("silent", "/S ", {}), ("interactive", "", {"answers": [IDOK], "steps": FINISH})]


class FullDisk:
    """The tmpfs and its drive letter, for one test class."""

    def __init__(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("disk-full tests skipped: mounting a tmpfs needs root")
        self.mount = Path(tempfile.mkdtemp(prefix="satchel-full-"))
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(self.mount)],
                           capture_output=True, text=True)
        if r.returncode != 0:
            self.mount.rmdir()
            raise unittest.SkipTest(f"disk-full tests skipped: mount is not permitted here ({r.stderr.strip()})")
        devices = PREFIX / "dosdevices"
        self.letter = next(c for c in "rstuvwxy" if not os.path.lexists(devices / f"{c}:"))
        self.link = devices / f"{self.letter}:"
        self.link.symlink_to(self.mount)
        self.drive = f"{self.letter.upper()}:"

    def clear(self):
        for p in self.mount.iterdir():
            shutil.rmtree(p) if p.is_dir() else p.unlink()

    def fill(self, leave=0):
        """Writes one file until the disk refuses more, or has only `leave` bytes left."""
        free = os.statvfs(self.mount)
        room = free.f_bavail * free.f_frsize - leave
        with open(self.mount / "filler", "wb", buffering=0) as f:
            try:
                while room > 0:
                    f.write(b"\0" * min(4096, room))
                    room -= 4096
            except OSError:
                pass

    def remove(self):
        self.link.unlink()
        subprocess.run(["umount", str(self.mount)], check=False)
        self.mount.rmdir()


def description(markers):
    """Extracts a small file, then 2 MB (compressed to almost nothing); the
    callbacks leave a marker directory on C: each."""
    d = with_wizard(one_section(
        {"id": 2052, "strings": {"1": "磁盘已满", "22": CANNOT_WRITE}},
        [["OP_CREATE_DIR", "${INSTDIR}", 1],
         ["OP_EXTRACT_FILE", 0, "small.txt", {"text": "written before\r\n"}, -1, -1, 0],
         ["OP_EXTRACT_FILE", 0, "big.bin", {"text": "0" * (2 << 20)}, -1, -1, 0]],
        callbacks={"CB_INSTALL_SUCCESS": "success", "CB_INSTALL_FAILED": "failed"}))
    d["code"] += [{"label": "success"}, ["OP_CREATE_DIR", markers + "\\success", 0], ["OP_RETURN"],
                  {"label": "failed"}, ["OP_CREATE_DIR", markers + "\\failed", 0], ["OP_RETURN"]]
    return d


class DiskFull(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.disk = FullDisk()

    @classmethod
    def tearDownClass(cls):
        cls.disk.remove()

    def setUp(self):
        super().setUp()
        self.disk.clear()

    def winmarkers(self):
        return "C:\\satchel-tests\\" + self.dir.name + "\\markers"

    def test_extraction_onto_a_full_disk(self):
        exe = build_setup(description(self.winmarkers()), self.dir / "setup.exe")
        for mode, args, kw in MODES:
            with self.subTest(mode=mode):
                self.disk.clear()
                shutil.rmtree(self.dir / "markers", ignore_errors=True)
                inst = self.disk.mount / "inst"
                inst.mkdir()
                (inst / "before.txt").write_bytes(b"there before the setup")
                r = run(exe, f"{args}/D={self.disk.drive}\\inst", **kw)
                self.assertRan(r, 2)
                texts = [b.text for b in r.boxes]
                # Silent: the fatal box takes its silent answer without a window.
                want = [] if mode == "silent" else [CANNOT_WRITE + "big.bin"]
                self.assertEqual(texts, want, r.output)
                self.assertTrue((self.dir / "markers" / "failed").is_dir(), "CB_INSTALL_FAILED did not run")
                self.assertFalse((self.dir / "markers" / "success").exists(), "reported success")
                self.assertEqual((inst / "small.txt").read_bytes(), b"written before\r\n")
                self.assertEqual((inst / "before.txt").read_bytes(), b"there before the setup")

    def test_a_wizard_whose_last_page_installs_reports_the_failure(self):
        """The install-files page is the last page: after the failure the
        wizard stays there with Cancel only (Next, a script's step forward,
        anything but quitting leaves it there), never runs CB_INSTALL_SUCCESS,
        and Cancel or closing the window ends it with CB_INSTALL_FAILED and 2.
        The same for an uninstaller (its copy's role: " _?=")."""
        instfiles = {"kind": "PAGE_INSTFILES", "flags": 0}
        confirm = {"kind": "PAGE_UNINSTALL_CONFIRM", "params": ["", 0, 0, "INSTDIR"],
                   "flags": ["PF_NEXT_ENABLED", "PF_CANCEL_ENABLED"]}
        cases = [("installer", [instfiles], {}, "/D=", (), "click 2"),
                 ("uninstaller", [confirm, instfiles], {"payloadFlags": ["PH_UNINSTALLER"]}, "_?=",
                  ("wait-enabled 1 1", "click 1"), "close")]
        for kind, pages, top, option, before, finish in cases:
            with self.subTest(kind=kind):
                self.disk.clear()
                shutil.rmtree(self.dir / "markers", ignore_errors=True)
                (self.disk.mount / "inst").mkdir()
                d = dict(description(self.winmarkers()), pages=pages, **top)
                exe = build_setup(d, self.dir / f"{kind}.exe")
                steps = (*before, "wait-enabled 2 1", "snap", "go 1", "command 1", "snap", finish)
                r = run(exe, f"{option}{self.disk.drive}\\inst\\", answers=[IDOK], steps=steps)
                self.assertRan(r, 2)
                self.assertEqual([b.text for b in r.boxes], [CANNOT_WRITE + "big.bin"], r.output)
                self.assertEqual(len(r.snaps), 2, r.output)
                for snap in r.snaps:
                    self.assertFalse(snap.buttons[1].enabled, r.output)  # Next
                    self.assertFalse(snap.buttons[3].enabled, r.output)  # Back
                    self.assertTrue(snap.buttons[2].enabled and snap.buttons[2].default, r.output)
                self.assertTrue((self.dir / "markers" / "failed").is_dir(), "CB_INSTALL_FAILED did not run")
                self.assertFalse((self.dir / "markers" / "success").exists(), "reported success")

    def test_stream_file_in_a_temporary_directory_on_a_full_disk(self):
        exe = build_setup(description(self.winmarkers()), self.dir / "setup.exe")
        for mode, args, kw in MODES:
            with self.subTest(mode=mode):
                self.disk.clear()
                (self.disk.mount / "tmp").mkdir()
                self.disk.fill()
                temp = f"{self.disk.drive}\\tmp"
                r = run(exe, f"{args}/D=C:\\satchel-tests\\{self.dir.name}\\inst", answers=[IDOK],
                        win_env={"TEMP": temp, "TMP": temp})
                self.assertRan(r, 2)
                # Refused before the script is loaded: the box shows even with /S.
                self.assertEqual([b.text for b in r.boxes], [TEMP_MESSAGE], r.output)
                self.assertFalse((self.dir / "markers").exists())
                self.assertEqual(list((self.disk.mount / "tmp").iterdir()), [], "a stream file was left behind")

    def test_a_stream_file_that_cannot_grow(self):
        """The temporary directory has room for the stream file's start but
        not for the 2 MB item: the extraction that needs it fails as a write
        error (the item's name in the box), exit 2, CB_INSTALL_FAILED and
        never success; the files before it are written, and the stream file
        goes with the process."""
        d = description(self.winmarkers())
        # Incompressible, so that its data comes chunk by chunk after the
        # script header's: the header and small.txt fit on the disk.
        big = next(op for op in d["code"] if isinstance(op, list) and op[:3] == ["OP_EXTRACT_FILE", 0, "big.bin"])
        big[3] = {"hex": os.urandom(2 << 20).hex()}
        exe = build_setup(d, self.dir / "setup.exe")
        for mode, args, kw in MODES:
            with self.subTest(mode=mode):
                self.disk.clear()
                shutil.rmtree(self.dir / "markers", ignore_errors=True)
                shutil.rmtree(self.dir / "inst", ignore_errors=True)
                (self.disk.mount / "tmp").mkdir()
                temp = f"{self.disk.drive}\\tmp"
                r = run(exe, f"{args}/D=C:\\satchel-tests\\{self.dir.name}\\inst",
                        win_env={"TEMP": temp, "TMP": temp}, **kw)
                self.assertRan(r, 2)
                want = [] if mode == "silent" else [CANNOT_WRITE + "big.bin"]
                self.assertEqual([b.text for b in r.boxes], want, r.output)
                self.assertTrue((self.dir / "markers" / "failed").is_dir(), "CB_INSTALL_FAILED did not run")
                self.assertFalse((self.dir / "markers" / "success").exists(), "reported success")
                self.assertEqual((self.dir / "inst" / "small.txt").read_bytes(), b"written before\r\n")
                self.assertEqual(list((self.disk.mount / "tmp").iterdir()), [], "a stream file was left behind")

    def test_writing_the_uninstaller_onto_a_full_disk(self):
        exe = build_setup(installer([("small.txt", {"text": "written before\r\n"})]), self.dir / "setup.exe")
        for mode, args, kw in MODES:
            with self.subTest(mode=mode):
                self.disk.clear()
                inst = self.disk.mount / "inst"
                inst.mkdir()
                (inst / "before.txt").write_bytes(b"there before the setup")
                self.disk.fill(leave=24 << 10)  # room for the small file, not for a 50 KB uninstaller
                r = run(exe, f"{args}/D={self.disk.drive}\\inst", **kw)
                self.assertRan(r, 1)  # the error flag of the failed write, as the script's exit code
                self.assertEqual(r.boxes, [])
                self.assertFalse((inst / "uninst.exe").exists(), "a partial uninstaller was left")
                self.assertEqual((inst / "small.txt").read_bytes(), b"written before\r\n")
                self.assertEqual((inst / "before.txt").read_bytes(), b"there before the setup")

    def test_an_uninstaller_with_its_temporary_directory_on_a_full_disk(self):
        exe = build_setup(installer([("a.txt", {"text": "a"})]), self.dir / "setup.exe")
        app = self.dir / "app"
        self.assertRan(run(exe, f"/S /D={winpath(app)}"), 0)
        for mode, args in [("silent", "/S"), ("interactive", "")]:
            with self.subTest(mode=mode):
                self.disk.clear()
                (self.disk.mount / "tmp").mkdir()
                self.disk.fill()
                temp = f"{self.disk.drive}\\tmp"
                r = run(app / "uninst.exe", args, answers=[IDOK], family=True, win_env={"TEMP": temp, "TMP": temp})
                self.assertRan(r, 2)
                self.assertEqual([b.text for b in r.boxes], [TEMP_MESSAGE], r.output)
                self.assertEqual(r.children, [])
                self.assertEqual(list((self.disk.mount / "tmp").iterdir()), [], "a copy or stream file was left")
                self.assertTrue((app / "uninst.exe").is_file() and (app / "a.txt").is_file())


if __name__ == "__main__":
    unittest.main()
