"""Silent installations end to end: a real tree installed byte for byte
(empty files, a large file, Chinese names), the install directory from
" /D=" or the script's default, exit codes and callbacks, directory creation
failures, renames with and without the reboot fallback."""
import hashlib
import os
import random
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import DIST, ROOT, WineTestCase, build_setup, errors_to_exit_code, run, winpath

LANG = {"id": 2052, "strings": {"1": "安装测试"}}
# Names whose GBK form has a trail byte 0x5C (a backslash) inside a character.
GBK_DIR = "圽目录"
GBK_FILE = "淺色说明.txt"


def description(sections, callbacks=(), flags=(), **top):
    """sections: list of (code list, selected); callbacks: (name, code list)."""
    d = {"languages": [LANG], "flags": list(flags), "sections": [], "code": [], **top}
    for i, (code, selected) in enumerate(sections):
        d["sections"].append({"name": f"s{i}", "flags": ["SF_SELECTED"] if selected else [],
                              "code": f"s{i}"})
        d["code"] += [{"label": f"s{i}"}, *code, ["OP_RETURN"]]
    if callbacks:
        d["callbacks"] = {}
        for name, code in callbacks:
            d["callbacks"][name] = name.lower()
            d["code"] += [{"label": name.lower()}, *code, ["OP_RETURN"]]
    return d


def utf8_locale_env():
    """Wine stores non-ASCII names only under a host locale that exists; a
    zh_CN.UTF-8 locale keeps the code page 936 and gives UTF-8 names on the
    host. Made once under build/locale when the system has none."""
    locales = ROOT / "build" / "locale"
    target = locales / "zh_CN.UTF-8"
    if not target.exists() and shutil.which("localedef"):
        locales.mkdir(parents=True, exist_ok=True)
        subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", str(target)],
                       capture_output=True)
    if not target.exists():
        return None
    return {"LOCPATH": str(locales), "LC_ALL": "zh_CN.UTF-8", "LANG": "zh_CN.UTF-8"}


def tree_digest(top):
    """Relative name -> sha256 of every file below top."""
    out = {}
    for path in sorted(Path(top).rglob("*")):
        if path.is_file():
            out[path.relative_to(top).as_posix()] = hashlib.sha256(path.read_bytes()).hexdigest()
    return out


def make_source_tree(top):
    rng = random.Random(7)
    (top / "sub" / "deeper").mkdir(parents=True)
    (top / GBK_DIR).mkdir()
    (top / "readme.txt").write_text("Satchel test tree\r\n" * 50)
    (top / "empty.dat").write_bytes(b"")
    (top / "sub" / "empty2").write_bytes(b"")
    lines = b"".join(b"line %08d of the large file, %s\n" % (i, b"abcdefgh"[i % 8:] * 3)
                     for i in range(400_000))
    (top / "sub" / "deeper" / "big.bin").write_bytes(lines + rng.randbytes(4 << 20) + lines[:1 << 20])
    (top / GBK_DIR / GBK_FILE).write_text("中文内容\r\n" * 100, encoding="utf-8")
    (top / GBK_DIR / "空.bin").write_bytes(b"")


def install_code(source):
    """OP_CREATE_DIR per directory (making it the output directory), then
    relative OP_EXTRACT_FILE per file, walking the source tree."""
    code = []
    for d in [source, *sorted(p for p in source.rglob("*") if p.is_dir())]:
        rel = d.relative_to(source)
        target = "${INSTDIR}" + ("" if rel == Path(".") else "\\" + str(rel).replace("/", "\\"))
        code.append(["OP_CREATE_DIR", target, 1])
        for f in sorted(p for p in d.iterdir() if p.is_file()):
            code.append(["OP_EXTRACT_FILE", 0, f.name, {"file": str(f)}, -1, -1, 0])
    return code


class Tree(WineTestCase):
    def test_tree_is_byte_identical_in_the_directory_of_slash_d(self):
        env = utf8_locale_env()
        if env is None:
            self.skipTest("no zh_CN locale source for localedef")
        source = self.dir / "source"
        make_source_tree(source)
        exe = build_setup(description([(install_code(source) + errors_to_exit_code(), True)],
                                      defaultInstallDir=winpath(self.dir / "default")),
                          self.dir / "setup.exe")
        target = self.dir / "target dir"
        r = run(exe, f"/S /D={winpath(target)}", env=env, timeout=120)
        self.assertRan(r, 0)
        self.assertFalse((self.dir / "default").exists())
        self.assertEqual(tree_digest(target), tree_digest(source))
        self.assertTrue((target / GBK_DIR / GBK_FILE).is_file())  # UTF-8 names on the host
        self.assertEqual((target / "empty.dat").stat().st_size, 0)

    def test_default_directory_is_the_scripts(self):
        exe = build_setup(description([([
            ["OP_CREATE_DIR", "${INSTDIR}", 1],
            ["OP_EXTRACT_FILE", 0, "a.txt", {"text": "A"}, -1, -1, 0]], True)],
            defaultInstallDir=winpath(self.dir) + "\\by ${LANGUAGE}"), self.dir / "setup.exe")
        r = run(exe, "/S")
        self.assertRan(r, 0)
        self.assertEqual((self.dir / "by 2052" / "a.txt").read_bytes(), b"A")


class ExitCodes(WineTestCase):
    def marker(self, name):
        return ["OP_CREATE_DIR", winpath(self.dir / "markers" / name), 0]

    def test_exit_codes_and_callbacks(self):
        m = self.marker
        ok = [m("ran-a")]
        abort = [m("ran-a"), ["OP_ABORT", 0], m("after-abort")]
        later = [m("ran-b")]
        override = [["OP_SET_FLAG", "RF_EXIT_CODE", "7"]]
        cases = [
            # name, sections, callbacks-extra, args, flags, code, markers
            ("success", [(ok, True), (later, True)], [], "/S", (), 0,
             {"ran-a", "ran-b", "success", "init"}),
            ("unselected", [(ok, False), (later, True)], [], "/S", (), 0, {"ran-b", "success", "init"}),
            ("aborted", [(abort, True), (later, True)], [], "/S", (), 2, {"ran-a", "failed", "init"}),
            ("header silent", [(abort, True)], [], "", ("SH_SILENT",), 2, {"ran-a", "failed", "init"}),
            ("override", [(override + ok, True)], [], "/S", (), 7, {"ran-a", "success", "init"}),
            ("override on abort", [(override + abort, True)], [], "/S", (), 7,
             {"ran-a", "failed", "init"}),
            ("quit", [([m("ran-a"), ["OP_QUIT"]], True), (later, True)], [], "/S", (), 2, {"ran-a", "init"}),
            ("init aborts", [(ok, True)], [("CB_INIT", [m("init"), ["OP_ABORT", 0]])], "/S", (), 2,
             {"init"}),
        ]
        for name, sections, extra, args, flags, code, markers in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir / "markers", ignore_errors=True)
                callbacks = dict([("CB_INIT", [m("init")]), ("CB_INSTALL_SUCCESS", [m("success")]),
                                  ("CB_INSTALL_FAILED", [m("failed")])])
                callbacks.update(extra)
                exe = build_setup(description(sections, list(callbacks.items()), flags),
                                  self.dir / "setup.exe")
                r = run(exe, args)
                self.assertRan(r, code)
                self.assertEqual(r.boxes, [])
                found = {p.name for p in (self.dir / "markers").iterdir()} if (self.dir / "markers").exists() else set()
                self.assertEqual(found, markers)


class DirectoriesAndRenames(WineTestCase):
    def test_create_dir_counts_failed_levels(self):
        base = winpath(self.dir)
        for setup, path, errors in [
                ([], base + "\\x\\y\\z", 0),
                ([["OP_EXTRACT_FILE", 0, base + "\\a", {"text": "file"}, -1, -1, 0]], base + "\\a\\b\\c", 3),
                ([], base + "\\x", 0)]:
            with self.subTest(path=path):
                exe = build_setup(description([(setup + [["OP_CREATE_DIR", path, 0]] + errors_to_exit_code(),
                                                True)]), self.dir / "setup.exe")
                r = run(exe, "/S")
                self.assertRan(r, errors)
        self.assertTrue((self.dir / "x" / "y" / "z").is_dir())
        self.assertTrue((self.dir / "a").is_file())

    def test_rename_with_and_without_the_reboot_fallback(self):
        (self.dir / "src.txt").write_bytes(b"S")
        (self.dir / "busy.txt").write_bytes(b"B")
        (self.dir / "dst.txt").write_bytes(b"D")
        d = winpath(self.dir)
        code = [
            ["OP_RENAME", d + "\\src.txt", d + "\\moved.txt", 0],    # plain rename
            ["OP_RENAME", d + "\\busy.txt", d + "\\dst.txt", 0],     # target exists: error
            ["OP_RENAME", d + "\\busy.txt", d + "\\dst.txt", 1],     # scheduled instead
            ["OP_RENAME", d + "\\none.txt", d + "\\dst.txt", 1],     # no source: error
            ["OP_GET_FLAG", 1, "RF_REBOOT_NEEDED"],
            ["OP_CREATE_DIR", d + "\\reboot-${1}", 0],
            *errors_to_exit_code(),
        ]
        exe = build_setup(description([(code, True)]), self.dir / "setup.exe")
        r = run(exe, "/S")
        self.assertRan(r, 2)
        self.assertEqual((self.dir / "moved.txt").read_bytes(), b"S")
        self.assertFalse((self.dir / "src.txt").exists())
        self.assertEqual((self.dir / "busy.txt").read_bytes(), b"B")  # moves at the reboot
        self.assertEqual((self.dir / "dst.txt").read_bytes(), b"D")
        self.assertTrue((self.dir / "reboot-1").is_dir())


class Imports(unittest.TestCase):
    def test_version_dll_is_not_imported(self):
        """version.dll is resolved by name at run time: a static import would
        load a copy planted beside the setup."""
        objdump = shutil.which("i686-w64-mingw32-objdump") or shutil.which("objdump")
        if not objdump:
            self.skipTest("no objdump")
        out = subprocess.run([objdump, "-p", str(DIST / "runtime.exe")], capture_output=True,
                             text=True).stdout
        dlls = {line.split(":", 1)[1].strip().lower() for line in out.splitlines() if "DLL Name:" in line}
        self.assertIn("kernel32.dll", dlls)
        self.assertNotIn("version.dll", dlls)


if __name__ == "__main__":
    unittest.main()
