"""Planted DLLs: canary DLLs (tests/helpers/dlls/canary.c, which leave a
marker when loaded) named like the libraries a setup may load are placed
beside it, and Wine is told to prefer such native DLLs for those names.

A program whose entry point returns at once (idle.exe, importing what the
runtime imports) measures what the system's own start-up of those libraries
loads (Wine's loads version.dll): no program's code can prevent that, and a
canary that declines to load there ends the process, so those names are
left to Wine's own libraries for the rest of the test. A naive program that
loads the other names with the default search order must load their
canaries, or the test could not tell; the runtime, silently and through the
wizard, must load none; so must an uninstaller and its relaunched copy, with
canaries beside the uninstaller and in the temporary folder above the
relaunch folder, and the copy's role run by hand from a folder of canaries
(the relaunch folder itself is new and closed to others)."""
import shutil
import unittest

from harness import DIST, HELPERS, WineTestCase, build_setup, one_section, run, winpath, with_wizard
from uninstaller_support import installer

NAMES = ["msftedit", "riched20", "riched32", "uxtheme", "dwmapi", "cryptbase", "userenv", "profapi", "propsys",
         "version", "shfolder", "wintrust"]


def prefer_native(names):
    return {"WINEDLLOVERRIDES": "mscoree,mshtml=;" + ",".join(sorted(names)) + "=n,b"}


def plant(folder):
    for name in NAMES:
        shutil.copy(HELPERS / "canary.dll", folder / f"{name}.dll")


def loaded(folder):
    """Names of the canaries that were loaded, and their markers removed."""
    names = set()
    for marker in folder.glob("*.dll.loaded"):
        names.add(marker.name[:-len(".dll.loaded")].lower())
        marker.unlink()
    return names


class PlantedDlls(WineTestCase):
    def baseline(self, folder):
        """The names the system's start-up loads, and the rest, which the idle
        program then runs without loading."""
        shutil.copy(HELPERS / "idle.exe", folder / "idle.exe")
        system, rest = set(), set(NAMES)
        for _ in NAMES:
            r = run(folder / "idle.exe", env=prefer_native(rest))
            found = loaded(folder)
            if not found:
                self.assertRan(r, 0)
                return system, rest
            system |= found
            rest -= found
        self.fail("the baseline does not settle")

    def test_the_runtime_loads_no_planted_dll(self):
        folder = self.dir / "downloads"
        folder.mkdir()
        plant(folder)
        system, tested = self.baseline(folder)
        self.assertGreater(len(tested), len(NAMES) // 2, f"loaded by the system itself: {sorted(system)}")

        shutil.copy(HELPERS / "naive.exe", folder / "naive.exe")
        r = run(folder / "naive.exe", " ".join(f"{n}.dll" for n in NAMES), env=prefer_native(tested))
        self.assertRan(r, 0)
        self.assertEqual(loaded(folder), tested, "the naive program did not load the canaries: the test cannot tell")

        exe = build_setup(with_wizard(one_section({"id": 1033, "strings": {"1": "Planted"}},
                                                  [["OP_CREATE_DIR", "${INSTDIR}", 1],
                                                   ["OP_EXTRACT_FILE", 0, "a.txt", {"text": "a"}, -1, -1, 0]])),
                          folder / "setup.exe")
        for mode, args in [("silent", "/S "), ("interactive", "")]:
            with self.subTest(mode=mode):
                r = run(exe, f"{args}/D={winpath(self.dir / ('inst-' + mode))}", env=prefer_native(tested))
                self.assertRan(r, 0)
                self.assertEqual(loaded(folder), set())

    def test_without_set_default_dll_directories_the_runtime_loads_no_planted_dll(self):
        """An older system (no SetDefaultDllDirectories, as before Windows 8
        without its update): a copy of the runtime whose lookup of that name
        fails. The runtime then takes the current directory out of the search
        and loads the libraries it names by their system-folder path, so the
        wizard's rich-edit library is Wine's, not the one beside the setup."""
        folder = self.dir / "downloads"
        folder.mkdir()
        plant(folder)
        _, tested = self.baseline(folder)
        self.assertIn("riched20", tested)
        runtime = (DIST / "runtime.exe").read_bytes()
        self.assertEqual(runtime.count(b"SetDefaultDllDirectories"), 1)
        older = self.dir / "older-system-runtime.exe"
        older.write_bytes(runtime.replace(b"SetDefaultDllDirectories", b"SetDefaultDllDirectorieX"))
        exe = build_setup(with_wizard(one_section({"id": 1033, "strings": {"1": "Planted"}},
                                                  [["OP_CREATE_DIR", "${INSTDIR}", 1],
                                                   ["OP_EXTRACT_FILE", 0, "a.txt", {"text": "a"}, -1, -1, 0]])),
                          folder / "setup.exe", base_dir=self.dir, extra_args=["--runtime", str(older)])
        for mode, args in [("silent", "/S "), ("interactive", "")]:
            with self.subTest(mode=mode):
                r = run(exe, f"{args}/D={winpath(self.dir / ('inst-' + mode))}", env=prefer_native(tested))
                self.assertRan(r, 0)
                self.assertEqual(loaded(folder), set())
                self.assertEqual((self.dir / ("inst-" + mode) / "a.txt").read_bytes(), b"a")

    def test_an_uninstaller_and_its_copy_load_no_planted_dll(self):
        probe = self.dir / "probe"
        probe.mkdir()
        plant(probe)
        _, tested = self.baseline(probe)
        exe = build_setup(installer(remove_tree=False), self.dir / "setup.exe")
        target = self.dir / "app"
        self.assertRan(run(exe, f"/S /D={winpath(target)}"), 0)
        temp = self.dir / "temp"
        temp.mkdir()
        plant(target)
        plant(temp)
        env = {"TEMP": winpath(temp), "TMP": winpath(temp)}
        for mode, args in [("silent", "/S"), ("interactive", "")]:
            with self.subTest(mode=mode):
                r = run(target / "uninst.exe", args, family=True, win_env=env, env=prefer_native(tested))
                self.assertRan(r, 0)
                self.assertEqual(r.children, [0], r.output)  # the copy ran to its end
                self.assertTrue((target / "uninstalled").is_dir())
                self.assertEqual(loaded(target) | loaded(temp), set())
        # The copy's role in a folder full of canaries.
        copy = self.dir / "copy"
        copy.mkdir()
        plant(copy)
        shutil.copy(target / "uninst.exe", copy / "Au_.exe")
        for mode, args in [("silent", "/S "), ("interactive", "")]:
            with self.subTest(mode=mode, role="copy"):
                r = run(copy / "Au_.exe", f"{args}_?={winpath(target)}", env=prefer_native(tested))
                self.assertRan(r, 0)
                self.assertEqual(loaded(copy), set())
        shutil.copy(HELPERS / "naive.exe", copy / "naive.exe")
        r = run(copy / "naive.exe", " ".join(f"{n}.dll" for n in NAMES), env=prefer_native(tested))
        self.assertRan(r, 0)
        self.assertEqual(loaded(copy), tested, "the naive program did not load the canaries: the test cannot tell")


if __name__ == "__main__":
    unittest.main()
