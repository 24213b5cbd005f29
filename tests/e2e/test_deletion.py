"""Deletion from a real setup: files by pattern, directory trees, a tree with
a file held open (scheduled for the reboot instead of an error), and the
scratch directory the runtime removes at exit."""
import subprocess
import unittest

from harness import (HELPERS, WineTestCase, build_setup, one_section, outcome_as_exit_code, run, wine_env,
                     winpath)

LANG = {"id": 2052, "strings": {"1": "删除测试"}}


def setup(test, code):
    return build_setup(one_section(LANG, [*code, *outcome_as_exit_code()]), test.dir / "setup.exe")


class Deletion(WineTestCase):
    def make_tree(self, top, names):
        for name in names:
            path = top / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(name.encode())

    def test_pattern_deletes_matching_files_in_that_directory_only(self):
        tree = self.dir / "tree"
        self.make_tree(tree, ["a.tmp", "b.TMP", "keep.txt", "sub/c.tmp"])
        exe = setup(self, [["OP_DELETE_FILE", winpath(tree) + "\\*.tmp", 0]])
        self.assertRan(run(exe, "/S"), 0)
        left = sorted(p.relative_to(tree).as_posix() for p in tree.rglob("*"))
        self.assertEqual(left, ["keep.txt", "sub", "sub/c.tmp"])

    def test_directory_removal_flags(self):
        one, three = self.dir / "one", self.dir / "three"
        for top in (one, three):
            self.make_tree(top, ["x.txt", "d/y.txt", "d/e/z.txt"])
        exe = setup(self, [["OP_REMOVE_DIR", winpath(one), 1],    # not empty: error
                           ["OP_REMOVE_DIR", winpath(three), 3],  # recursive
                           ["OP_REMOVE_DIR", winpath(self.dir / "absent"), 3],  # no error
                           ["OP_REMOVE_DIR", "relative\\dir", 3]])  # no root: error
        self.assertRan(run(exe, "/S"), 200)
        self.assertTrue((one / "d" / "e" / "z.txt").exists())
        self.assertFalse(three.exists())

    def test_file_held_open_is_scheduled_for_reboot(self):
        top = self.dir / "busy"
        self.make_tree(top, ["free.txt", "inner/locked.txt"])
        locked = top / "inner" / "locked.txt"
        locker = subprocess.Popen(["wine", str(HELPERS / "filelock.exe"), winpath(locked), "hold"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.DEVNULL, env=wine_env())
        try:
            self.assertEqual(locker.stdout.readline().decode().strip(), "LOCKED")
            exe = setup(self, [["OP_REMOVE_DIR", winpath(top), 7]])
            # The file and the two directories that hold it: no error.
            self.assertRan(run(exe, "/S"), 3)
            self.assertFalse((top / "free.txt").exists())
            self.assertTrue(locked.exists())
        finally:
            (top / "inner" / "locked.txt.release").write_bytes(b"")
            locker.wait(timeout=60)
            locker.stdout.close()

    def test_scratch_directory_removed_at_exit(self):
        scratch = self.dir / "scratch"
        exe = setup(self, [["OP_STR_COPY", "SCRATCH", winpath(scratch)],
                           ["OP_CREATE_DIR", "${SCRATCH}\\deep\\er", 0],
                           ["OP_EXTRACT_FILE", 0, "${SCRATCH}\\deep\\f.bin", {"text": "payload"}, -1, -1, 0]])
        self.assertRan(run(exe, "/S"), 0)
        self.assertFalse(scratch.exists())

    def test_recursive_deletion_never_follows_a_link(self):
        """A Unix symbolic link to a folder, which Wine reports as a reparse
        point, stands for a junction planted in the tree: the recursive
        removal, the removal with the reboot flag (a file held open behind the
        link) and the scratch directory's removal at exit never walk through
        it: its target and everything in it stay, and only the link itself is
        removed or, failing that, counted or scheduled by its own name.
        Windows removes a junction itself; Wine cannot remove a Unix link to a
        folder (its RemoveDirectory fails), so here the links, and the folders
        that hold them, stay: counted as errors (flags 3) or scheduled for the
        reboot (flags 7 and the scratch directory), four each."""
        outside = self.dir / "outside"
        self.make_tree(outside, ["keep.txt", "sub/deep.txt", "held.txt"])
        held = outside / "held.txt"
        locker = subprocess.Popen(["wine", str(HELPERS / "filelock.exe"), winpath(held), "hold"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.DEVNULL, env=wine_env())
        try:
            self.assertEqual(locker.stdout.readline().decode().strip(), "LOCKED")
            # Exit code: 100 x errors + operations scheduled for the reboot
            # (those at exit come after the exit code is set).
            for name, flags, code in [("recursive", 3, 400), ("at-reboot", 7, 4), ("scratch", None, 0)]:
                with self.subTest(name):
                    tree = self.dir / name
                    self.make_tree(tree, ["a.txt", "d/b.txt"])
                    (tree / "d" / "link").symlink_to(outside, target_is_directory=True)
                    (tree / "top-link").symlink_to(outside, target_is_directory=True)
                    script = ([["OP_STR_COPY", "SCRATCH", winpath(tree)]] if flags is None else
                              [["OP_REMOVE_DIR", winpath(tree), flags]])
                    self.assertRan(run(setup(self, script), "/S"), code)
                    left = sorted(str(p.relative_to(tree).as_posix()) for p in tree.glob("**/*"))
                    self.assertEqual(left, ["d", "d/link", "top-link"])
                    self.assertTrue((tree / "top-link").is_symlink() and (tree / "d" / "link").is_symlink())
                    left = sorted(p.relative_to(outside).as_posix() for p in outside.rglob("*"))
                    self.assertEqual(left, ["held.txt", "keep.txt", "sub", "sub/deep.txt"])
                    self.assertEqual((outside / "sub" / "deep.txt").read_bytes(), b"sub/deep.txt")
        finally:
            (outside / "held.txt.release").write_bytes(b"")
            locker.wait(timeout=60)
            locker.stdout.close()

if __name__ == "__main__":
    unittest.main()
