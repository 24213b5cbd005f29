"""The install directory is judged, and held, as the path it names. A drive
letter mapped to a scratch folder (a symlink in the prefix's dosdevices)
stands for a whole drive: with SH_NO_ROOT_DIR a directory that names its
root through "." or ".." ("/D=Q:\\x\\..", "/D=Q:\\.") or a device form
("\\\\?\\", "\\\\.\\") is refused, so the setup takes its default, and the
script's recursive removal of ${INSTDIR} leaves the drive alone. A valid
directory reaches VAR_INSTDIR with "." and ".." resolved from the command
line, the uninstaller's marker and the directory page."""
import os
import shutil
import unittest

from harness import NEXT, PREFIX, WineTestCase, build_setup, hexText, one_section, run, winpath

LANG = {"id": 1033, "strings": {"1": "Install dir"}}
DIR_EDIT = 1019


class InstallDir(WineTestCase):
    def setUp(self):
        super().setUp()
        self.root = self.dir / "drive"
        self.root.mkdir()
        devices = PREFIX / "dosdevices"
        letter = next(c for c in "mnopqrstuvwxy" if not os.path.lexists(devices / f"{c}:"))
        self.link = devices / f"{letter}:"
        self.link.symlink_to(self.root)
        self.drive = f"{letter.upper()}:"

    def tearDown(self):
        self.link.unlink()

    def description(self, pages=None, **top):
        """Records ${INSTDIR} (cleaned, as every use sees it), then removes it
        with everything below it."""
        record = winpath(self.dir / "instdir.txt")
        d = one_section(LANG, [["OP_FILE_OPEN", 5, "0x40000000", 2, record],
                               ["OP_FILE_WRITE", 5, "${INSTDIR}", 0], ["OP_FILE_CLOSE", 5],
                               ["OP_CREATE_DIR", "${INSTDIR}", 0],
                               ["OP_REMOVE_DIR", "${INSTDIR}", ["DELETE_DIRECTORY", "DELETE_RECURSIVE"]]],
                        flags=["SH_NO_ROOT_DIR"], defaultInstallDir=f"{self.drive}\\default", **top)
        if pages:
            d["pages"] = pages
        return d

    def recorded(self):
        return (self.dir / "instdir.txt").read_text()

    def fill_drive(self):
        for name in ["keep.txt", "other/file.txt"]:
            (self.root / name).parent.mkdir(parents=True, exist_ok=True)
            (self.root / name).write_text(name)

    def assertDriveIntact(self, *more):
        left = sorted(p.relative_to(self.root).as_posix() for p in self.root.rglob("*"))
        self.assertEqual(left, sorted(["keep.txt", "other", "other/file.txt", *more]))

    def test_a_root_named_through_dots_or_a_device_form_is_refused(self):
        exe = build_setup(self.description(), self.dir / "setup.exe")
        q = self.drive
        for text in [f"{q}\\x\\..", f"{q}\\.", f"{q}\\x\\..\\", f"{q}\\x\\.\\..\\.",
                     f"\\\\?\\{q}\\x\\..", f"\\\\.\\{q}\\x\\..", f"\\\\?\\{q}\\", f"\\\\.\\{q}\\"]:
            with self.subTest(text):
                self.fill_drive()
                self.assertRan(run(exe, f"/S /D={text}"), 0)
                self.assertEqual(self.recorded(), f"{q}\\default")
                self.assertDriveIntact()

    def test_the_directory_holds_the_path_it_names(self):
        q = self.drive
        installer = build_setup(self.description(), self.dir / "setup.exe")
        uninstaller = build_setup(self.description(payloadFlags=["PH_UNINSTALLER"]), self.dir / "uninst.exe")
        directory = {"kind": "PAGE_DIRECTORY", "params": ["", "", "", "INSTDIR"], "flags": ["PF_NEXT_ENABLED"]}
        wizard = build_setup(self.description([directory, {"kind": "PAGE_INSTFILES", "flags": 0}]),
                             self.dir / "wizard.exe")
        (self.root / "a").mkdir()
        cases = [("command line", installer, f"/S /D={q}\\a\\..\\b\\.", (), f"{q}\\b"),
                 ("marker", uninstaller, f"/S _?={q}\\a\\.\\..\\c\\", (), f"{q}\\c"),
                 ("directory page", wizard, "",
                  ("wait-page 1019", f"settext {DIR_EDIT} {hexText(q + chr(92) + 'a' + chr(92) + '..' + chr(92) + 'd')}",
                   "wait-enabled 1 1", f"click {NEXT}"), f"{q}\\d")]
        for name, exe, args, steps, expected in cases:
            with self.subTest(name):
                self.fill_drive()
                self.assertRan(run(exe, args, steps=steps), 0)
                self.assertEqual(self.recorded(), expected)
                self.assertDriveIntact("a")


if __name__ == "__main__":
    unittest.main()
