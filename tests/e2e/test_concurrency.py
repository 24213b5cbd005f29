"""Eight setups started at once with one temporary directory, each installing
into its own directory: all succeed with identical files (their uninstallers
included), and their stream files and scratch directories neither collide nor
stay behind. Two uninstallers started at once with one temporary directory
(each with a relaunch folder of its own) both finish and remove their trees."""
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import WineTestCase, build_setup, one_section, run, winpath
from uninstaller_support import installer, uninstaller

COUNT = 8


def description():
    # About a megabyte to decompress, so that the eight overlap; a scratch
    # directory of the script's own (a fresh temporary name made a folder),
    # which the exit sequence removes.
    blob = {"hex": bytes((i * 7 + i // 251) & 0xFF for i in range(200000)).hex()}
    return one_section({"id": 1033, "strings": {"1": "Eight at once"}}, [
        ["OP_TEMP_FILE", 0, "${TEMP}"],
        ["OP_DELETE_FILE", "${0}", 0],
        ["OP_CREATE_DIR", "${0}", 0],
        ["OP_STR_COPY", "SCRATCH", "${0}", "", ""],
        ["OP_EXTRACT_FILE", 0, "${SCRATCH}\\tool.bin", blob, -1, -1, 0],
        ["OP_CREATE_DIR", "${INSTDIR}", 1],
        ["OP_COPY_FILES", "${SCRATCH}\\tool.bin", "${INSTDIR}\\copied.bin", 0],
        ["OP_EXTRACT_FILE", 0, "a.bin", blob, -1, -1, 0],
        ["OP_EXTRACT_FILE", 0, "b.txt", {"text": "the same text in every copy\r\n" * 20000}, -1, -1, 0],
        ["OP_EMIT_UNINSTALLER", "uninst.exe", "uninstaller"],
        ["OP_GET_FLAG", 1, "RF_ERROR"],
        ["OP_SET_FLAG", "RF_EXIT_CODE", "${1}"]], uninstaller={"payload": uninstaller()})


class Concurrency(WineTestCase):
    def test_eight_setups_at_once(self):
        exe = build_setup(description(), self.dir / "setup.exe")
        temp = self.dir / "temp"
        temp.mkdir()
        targets = [self.dir / f"inst{i}" for i in range(COUNT)]

        def one(target):
            return run(exe, f"/S /D={winpath(target)}", timeout=120,
                       win_env={"TEMP": winpath(temp), "TMP": winpath(temp)})

        with ThreadPoolExecutor(COUNT) as pool:
            results = list(pool.map(one, targets))
        for i, r in enumerate(results):
            with self.subTest(setup=i):
                self.assertRan(r, 0)
        first = {p.name: p.read_bytes() for p in targets[0].iterdir()}
        self.assertEqual(sorted(first), ["a.bin", "b.txt", "copied.bin", "uninst.exe"])
        self.assertEqual(first["a.bin"], first["copied.bin"])
        for target in targets[1:]:
            self.assertEqual({p.name: p.read_bytes() for p in target.iterdir()}, first, target)
        # Stream files are deleted on close and scratch directories at exit.
        self.assertEqual(list(temp.iterdir()), [])

    def test_two_uninstallers_at_once(self):
        exe = build_setup(installer([("a.txt", {"text": "a"})]), self.dir / "setup.exe")
        temp = self.dir / "temp"
        temp.mkdir()
        env = {"TEMP": winpath(temp), "TMP": winpath(temp)}
        targets = [self.dir / "one", self.dir / "two"]
        for target in targets:
            self.assertRan(run(exe, f"/S /D={winpath(target)}"), 0)
            self.assertTrue((target / "uninst.exe").is_file())
        with ThreadPoolExecutor(2) as pool:
            results = list(pool.map(lambda t: run(t / "uninst.exe", "/S", family=True, win_env=env, timeout=120),
                                    targets))
        for target, r in zip(targets, results):
            with self.subTest(target=target.name):
                self.assertRan(r, 0)
                self.assertEqual(r.children, [0], r.output)  # its copy ran and removed the tree
                self.assertFalse(target.exists())


if __name__ == "__main__":
    unittest.main()
