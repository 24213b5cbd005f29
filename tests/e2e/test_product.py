"""Product setups end to end, in a Wine prefix of their own: one description
built per scope (per-user and all-users), installed through the wizard and
with /S, removed with /S and through the system's program list (which runs
the UninstallString). Each run must leave the prefix's files under drive_c
and its registry (HKLM and HKCU) as they were before, apart from the
exclusions listed in product_support.py and from the user's own files in
the install directory, which stay with their folders. Also: the execution
level each scope's manifest asks for, an upgrade from version 1 to
version 2, and a real third-party program packaged, started from its
shortcut's target and removed."""
import product_support as ps  # first: it points the harness at the private prefix

import shutil
import unittest
from pathlib import Path

from harness import DIST, NEXT, ROOT, build_setup, hexText, run, winpath  # noqa: E402
from product_fixture import ID, NAME, PUBLISHER, URL, description, write_payload  # noqa: E402

UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
ROOT_KEY = {"user": "HKEY_CURRENT_USER", "machine": "HKEY_LOCAL_MACHINE"}
SEVEN_ZIP = ps.CACHE / "npm" / "node_modules" / "7zip-bin"  # scripts/setup.sh installs it
WORK = ROOT / "build" / "product-tests"
# The builder sets the level in the runtime's manifest, which must declare one.
RUNTIME_LEVEL = ps.execution_level(DIST / "runtime.exe")
TIMEOUT = 300  # a bound on each program's run, for a loaded machine  # outside drive_c: setups and sources stay out of the snapshots

USER_DIR = f"users/{ps.USER}"
START_MENU = {"user": f"{USER_DIR}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs",
              "machine": "ProgramData/Microsoft/Windows/Start Menu/Programs"}
DESKTOP = {"user": f"{USER_DIR}/Desktop", "machine": "users/Public/Desktop"}
INSTALL_DIR = {"user": f"{USER_DIR}/AppData/Local/{NAME}", "machine": f"Program Files/{NAME}"}


SEVEN_ZIP_ID, SEVEN_ZIP_NAME = "ProofSevenZip", "7-Zip console (packaged)"


def seven_zip_description():
    """A real program written elsewhere, for all users: the console archiver
    of the npm package 7zip-bin, with its license, a Start-menu shortcut."""
    return {"product": {"id": SEVEN_ZIP_ID, "name": SEVEN_ZIP_NAME, "version": "21.07",
                        "publisher": "Igor Pavlov", "scope": "machine"},
            "languages": ["en"],
            "files": [{"source": "7zip/7za.exe"}, {"source": "7zip/LICENSE.txt"}],
            "shortcuts": [{"location": "startMenu", "name": "7za", "target": "7za.exe"}]}


# The window titles the wizards end on (the interface language of the tests
# is Simplified Chinese).
INSTALLED_TITLE, UNINSTALLED_TITLE = f"{NAME} 安装: 完成", f"{NAME} 卸载: 完成"
HEADER_TITLE, HEADER_SUBTITLE = 1037, 1038


def wizard_steps():
    """Through the generated pages as a user would, a snapshot of each: the
    license (ticked), the components, the directory, the completion (the
    install page moves on to it by itself once done)."""
    return ["wait-page 1000", "button 1034", "snap", f"click {NEXT}",
            "wait-page 1032", "snap", f"click {NEXT}",
            "wait-page 1019", "snap", f"click {NEXT}",
            "wait-title " + hexText(INSTALLED_TITLE), "wait-enabled 1 1", "snap", f"click {NEXT}"]


def uninstall_wizard_steps():
    """The uninstaller's pages: confirmation, completion (after the progress
    page)."""
    return ["wait-page 1029", "snap", f"click {NEXT}",
            "wait-title " + hexText(UNINSTALLED_TITLE), "wait-enabled 1 1", "snap", f"click {NEXT}"]


class ProductSetups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        ps.make_private_prefix()
        WORK.mkdir(parents=True, exist_ok=True)
        cls.payload = {v: write_payload(WORK / f"payload{v}", v, (ps.HELPERS / "lnkread.exe").read_bytes()) for v in (1, 2)}
        cls.setups = {(scope, 1): build_setup(description(scope, 1), WORK / f"{scope}-v1.exe")
                      for scope in ("user", "machine")}
        cls.setups["user", 2] = build_setup(description("user", 2), WORK / "user-v2.exe")
        (WORK / "7zip").mkdir(exist_ok=True)
        for name in ("win/ia32/7za.exe", "LICENSE.txt"):
            shutil.copyfile(SEVEN_ZIP / name, WORK / "7zip" / Path(name).name)
        cls.seven_zip = build_setup(seven_zip_description(), WORK / "7zip.exe")
        cls.baseline = ps.snapshot()

    @classmethod
    def tearDownClass(cls):
        ps.stop_private_prefix(remove=True)

    def setUp(self):
        self.addCleanup(self.restore)

    def restore(self):
        """After a failed case: whatever of the products is left goes, so
        that the next case starts from the baseline too."""
        dirs = [ps.DRIVE_C / d for d in (*INSTALL_DIR.values(), *(f"{m}/{NAME}" for m in START_MENU.values()),
                                          f"Program Files/{SEVEN_ZIP_NAME}", f"{START_MENU['machine']}/{SEVEN_ZIP_NAME}")]
        links = [ps.DRIVE_C / f"{d}/{NAME}.lnk" for d in DESKTOP.values()]
        ids = {ID, SEVEN_ZIP_ID}
        if not any(p.exists() for p in dirs + links) and not any(k in ids for k, _ in ps.program_list()):
            return
        for path in dirs:
            if (path / "uninstall.exe").exists():
                run(path / "uninstall.exe", "/S", family=True, timeout=TIMEOUT)
        for path in dirs + links:
            shutil.rmtree(path, ignore_errors=True) if path.is_dir() else path.unlink(missing_ok=True)
        for root in ROOT_KEY.values():
            for key in (f"{UNINSTALL_KEY}{ID}", f"{UNINSTALL_KEY}{SEVEN_ZIP_ID}", f"Software\\{NAME}"):
                ps.wine("reg", "delete", f"{root}\\{key}", "/f")
        ps.reboot()
        ps.clear_known_leftovers(ps.snapshot())

    # ------------------------------------------------------------ steps
    def install(self, scope, version=1, wizard=False):
        args = "" if wizard else "/S"
        r = run(self.setups[scope, version], args, steps=wizard_steps() if wizard else (), timeout=TIMEOUT)
        self.assertFalse(r.timed_out, r.output)
        self.assertEqual(r.code, 0, r.output)
        self.assertEqual(r.boxes, [], r.output)
        if wizard:
            self.check_pages(r, 4, INSTALLED_TITLE)
        return ps.DRIVE_C / INSTALL_DIR[scope]

    def check_pages(self, r, count, last_title):
        """Every page seen has its own window title and a header band with a
        title and a subtitle."""
        self.assertEqual(len(r.snaps), count, r.output)
        titles = [snap.title for snap in r.snaps]
        self.assertEqual(len(set(titles)), count, titles)
        self.assertEqual(titles[-1], last_title)
        for snap in r.snaps:
            for id in (HEADER_TITLE, HEADER_SUBTITLE):
                self.assertTrue(snap.buttons[id].visible and snap.buttons[id].text.strip(),
                                f"{snap.title}: header control {id} {snap.buttons.get(id)}")

    def entry(self, scope):
        """The uninstall entry's values ({} when missing)."""
        return ps.registry_key(f"{ROOT_KEY[scope]}\\{UNINSTALL_KEY}{ID}")

    def check_installed(self, scope, version, before):
        """Files, shortcuts, registry values and the program list after an
        installation of that version; returns the install directory."""
        after = ps.snapshot()
        target = ps.DRIVE_C / INSTALL_DIR[scope]
        shipped = self.payload[version]
        added = ps.added_files(before, after)
        prefix = INSTALL_DIR[scope] + "/"
        installed = sorted(p[len(prefix):] for p in added if p.startswith(prefix))
        self.assertEqual(installed, sorted([*shipped, "settings.ini", "uninstall.exe"]))
        for name, data in shipped.items():
            self.assertEqual((target / name).read_bytes(), data, name)
        # Shortcuts: where the scope puts them, each to an installed file.
        links = sorted(p for p in added if p.endswith(".lnk"))
        self.assertEqual(links, sorted([f"{START_MENU[scope]}/{NAME}/{NAME}.lnk",
                                        f"{START_MENU[scope]}/{NAME}/Read me.lnk",
                                        f"{DESKTOP[scope]}/{NAME}.lnk"]))
        for link in links:
            fields = ps.read_link(ps.DRIVE_C / link)
            resolved = ps.find_host_path(fields["target"])
            self.assertIsNotNone(resolved, f"{link} -> {fields['target']}: nothing there")
            self.assertTrue(resolved.is_file(), f"{link} -> {fields['target']}")
            self.assertIn(resolved.relative_to(target).as_posix(), shipped, link)
            self.assertTrue(ps.find_host_path(fields["workdir"]).is_dir(), f"{link}: {fields}")
            self.assertTrue(ps.find_host_path(fields["icon"]).is_file(), f"{link}: {fields}")
        main = ps.read_link(ps.DRIVE_C / f"{START_MENU[scope]}/{NAME}/{NAME}.lnk")
        self.assertEqual((main["arguments"], main["description"]), ("--hello", "Runs the proof"))
        # Registry: only under the scope's root.
        other = ROOT_KEY["machine" if scope == "user" else "user"]
        new_keys = [k for k in after.registry if k not in before.registry]
        self.assertEqual([k for k in new_keys if k.startswith(other)], [])
        entry = ps.values(after.registry[f"{ROOT_KEY[scope]}\\{UNINSTALL_KEY}{ID}"])
        win_target = winpath(target)
        expected = {"DisplayName": NAME, "DisplayVersion": f"{version}.0.0", "Publisher": PUBLISHER,
                    "URLInfoAbout": URL, "UninstallString": f'"{win_target}\\uninstall.exe"',
                    "QuietUninstallString": f'"{win_target}\\uninstall.exe" /S', "InstallLocation": win_target,
                    "NoModify": 1, "NoRepair": 1}
        self.assertEqual({k: entry.get(k) for k in expected}, expected)
        self.assertTrue(ps.find_host_path(entry["DisplayIcon"].split(",")[0]).is_file(), entry)
        shipped_kb = sum(len(data) for data in shipped.values()) / 1024
        self.assertTrue(shipped_kb <= entry["EstimatedSize"] <= shipped_kb + 100, entry)
        self.assertEqual(ps.values(after.registry[f"{ROOT_KEY[scope]}\\Software\\{NAME}"]),
                         {"Version": f"{version}.0.0", "Count": 3})
        self.assertEqual(ps.values(after.registry[f"{ROOT_KEY[scope]}\\Software\\{NAME}\\Paths"]),
                         {"Home": win_target})
        self.assertIn("lang=en", (target / "settings.ini").read_text())
        # The system's program list shows it, once.
        self.assertEqual([e for e in ps.program_list() if e[0] == ID], [(ID, NAME)])
        if RUNTIME_LEVEL:
            self.assertEqual(ps.execution_level(target / "uninstall.exe"),
                             "asInvoker" if scope == "user" else "requireAdministrator")
        return target, entry

    def drop_user_files(self, target):
        """What a user adds: a file in a folder the installer made, and a
        folder of their own."""
        mine = {target / "bin" / "my notes.txt": b"mine", target / "My Stuff" / "keep.txt": b"mine too"}
        for path, data in mine.items():
            path.parent.mkdir(exist_ok=True)
            path.write_bytes(data)
        return mine

    def check_removed(self, target, mine):
        """The user's files survive with their folders; once the user takes
        them away, the prefix is as it was before."""
        for path, data in mine.items():
            self.assertEqual(path.read_bytes(), data, path)
        left = sorted(p.relative_to(target).as_posix() for p in target.rglob("*"))
        self.assertEqual(left, ["My Stuff", "My Stuff/keep.txt", "bin", "bin/my notes.txt"])
        self.assertEqual([e for e in ps.program_list() if e[0] == ID], [])
        shutil.rmtree(target)
        self.assertSettled()

    def assertSettled(self):
        """After the reboot, the prefix is as it was before."""
        ps.reboot()
        after = ps.snapshot()
        ps.clear_known_leftovers(after)
        self.assertEqual(ps.differences(self.baseline, after), [])

    # ------------------------------------------------------------ cases
    @unittest.skipUnless(RUNTIME_LEVEL, "the runtime's manifest declares no execution level for the builder to set")
    def test_execution_level_follows_the_scope(self):
        self.assertEqual(ps.execution_level(self.setups["user", 1]), "asInvoker")
        self.assertEqual(ps.execution_level(self.setups["machine", 1]), "requireAdministrator")
        self.assertEqual(ps.execution_level(DIST / "runtime.exe"), ps.execution_level(self.setups["user", 1]))

    def test_wizard_install_then_removal_through_the_program_list(self):
        for scope in ("user", "machine"):
            with self.subTest(scope=scope):
                self.restore()
                self.install(scope, wizard=True)
                target, _ = self.check_installed(scope, 1, self.baseline)
                mine = self.drop_user_files(target)
                r = ps.remove_from_program_list(ID, steps=uninstall_wizard_steps())
                self.assertFalse(r.timed_out, r.output)
                self.check_pages(r, 2, UNINSTALLED_TITLE)
                self.assertEqual((r.code, r.children), (0, [0, 0]), r.output)
                self.check_removed(target, mine)

    def test_silent_install_then_silent_removal(self):
        for scope in ("user", "machine"):
            with self.subTest(scope=scope):
                self.restore()
                self.install(scope)
                target, entry = self.check_installed(scope, 1, self.baseline)
                mine = self.drop_user_files(target)
                # The quiet command line exactly as the entry gives it.
                quiet = entry["QuietUninstallString"]
                exe, _, args = quiet[1:].partition('" ')
                r = run(ps.find_host_path(exe), args, family=True, timeout=TIMEOUT)
                self.assertFalse(r.timed_out, r.output)
                self.assertEqual((r.code, r.children), (0, [0]), r.output)
                self.check_removed(target, mine)

    def test_snapshots_see_what_is_left(self):
        """The proof is no stronger than the snapshot: a left file, folder,
        value and empty key all show."""
        left = ps.DRIVE_C / "Program Files" / "Left" / "over.txt"
        left.parent.mkdir()
        left.write_text("left")
        for key, value in ((r"HKCU\Software\Left", ["/v", "Over", "/d", "1"]), (r"HKLM\Software\Left\Empty", [])):
            self.assertEqual(ps.wine("reg", "add", key, *value, "/f")[0], 0)
        seen = "\n".join(ps.differences(self.baseline, ps.snapshot()))
        for what in ("file Program Files/Left:", "file Program Files/Left/over.txt:",
                     "key [HKEY_CURRENT_USER\\Software\\Left]: added {'\"Over\"': '\"1\"'}",
                     "key [HKEY_LOCAL_MACHINE\\Software\\Left]: added {}"):
            self.assertIn(what, seen)
        shutil.rmtree(left.parent)
        for key in (r"HKCU\Software\Left", r"HKLM\Software\Left"):
            self.assertEqual(ps.wine("reg", "delete", key, "/f")[0], 0)
        self.assertEqual(ps.differences(self.baseline, ps.snapshot()), [])

    def test_third_party_program_runs_from_its_shortcut(self):
        r = run(self.seven_zip, "/S", timeout=TIMEOUT)
        self.assertEqual((r.code, r.boxes), (0, []), r.output)
        link = ps.DRIVE_C / START_MENU["machine"] / SEVEN_ZIP_NAME / "7za.lnk"
        fields = ps.read_link(link)
        program = ps.find_host_path(fields["target"])
        self.assertEqual(program.read_bytes(), (SEVEN_ZIP / "win" / "ia32" / "7za.exe").read_bytes())
        # Real work: an archive of the payload made, tested and unpacked.
        archive, unpacked = WORK / "proof.7z", WORK / "unpacked"
        archive.unlink(missing_ok=True)
        shutil.rmtree(unpacked, ignore_errors=True)
        for args in (f'a -bd "{winpath(archive)}" "{winpath(WORK / "payload1")}\\*"', f't -bd "{winpath(archive)}"',
                     f'x -bd -o"{winpath(unpacked)}" "{winpath(archive)}"'):
            r = run(program, args, cwd=ps.find_host_path(fields["workdir"]), timeout=TIMEOUT)
            self.assertEqual(r.code, 0, f"7za {args}: {r.output}")
        self.assertEqual(sorted(p.relative_to(unpacked).as_posix() for p in unpacked.rglob("*") if p.is_file()),
                         sorted([*self.payload[1], "license.txt"]))
        for name, data in self.payload[1].items():
            self.assertEqual((unpacked / name).read_bytes(), data)
        quiet = ps.values(ps.registry_key(f"{ROOT_KEY['machine']}\\{UNINSTALL_KEY}{SEVEN_ZIP_ID}"))["QuietUninstallString"]
        exe, _, args = quiet[1:].partition('" ')
        r = run(ps.find_host_path(exe), args, family=True, timeout=TIMEOUT)
        self.assertEqual((r.code, r.children), (0, [0]), r.output)
        self.assertSettled()

    def test_upgrade_leaves_one_entry_and_uninstalls_both_versions(self):
        self.install("user", 1)
        self.check_installed("user", 1, self.baseline)
        target = self.install("user", 2)
        self.assertFalse((target / "docs" / "guide.txt").exists())
        self.check_installed("user", 2, self.baseline)
        self.assertEqual(ps.values(self.entry("user"))["DisplayVersion"], "2.0.0")
        r = run(target / "uninstall.exe", "/S", family=True, timeout=TIMEOUT)
        self.assertEqual((r.code, r.children), (0, [0]), r.output)
        self.assertFalse(target.exists())
        self.assertSettled()


if __name__ == "__main__":
    unittest.main()
