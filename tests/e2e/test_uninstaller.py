"""The uninstaller end to end. An installer writes it (the runtime's prefix,
patched with another icon, then the uninstaller payload: byte for byte what
the installer file says); started, it copies itself into "~vqu.tmp" under the
temporary folder, starts the copy with " _?=" and the directory, and ends;
the copy removes the tree and the uninstaller. Also: " /D=" passed as the
directory and not passed on, a locked A copy making it use B, stale later
copies deleted, the copy registered for deletion at reboot, a copy run by
hand without the marker, the marker given directly, and the uninstaller's
own wizard, whose copy loads no library by a bare name from the relaunch
folder (a canary there, with a naive loader proving it would be caught)."""
import lzma
import shutil
import struct
import subprocess
import tempfile
import unittest

from harness import (HELPERS, ROOT, WineTestCase, build_setup, errors_to_exit_code, hexText, run,
                     scratch, wine_env, winpath)

LANG = {"id": 2052, "strings": {"1": "卸载测试"}}
CANNOT_START = "无法启动安装程序"
# Wine would take a native riched20.dll (which the wizard loads by name) from
# the program's folder over its own.
CANARY_OVERRIDES = {"WINEDLLOVERRIDES": "mscoree,mshtml=;riched20=n,b"}
NEXT, UNINSTALL_TEXT, UNINSTALL_DIR = 1, 1029, 1000
OP_EMIT_UNINSTALLER = 62


def uninstaller_description(record):
    """Its own pages, section and callbacks. The section writes what the copy
    saw into record, then removes the uninstaller and the whole tree."""
    seen = "cmdline=${CMDLINE}$%0Ainstdir=${INSTDIR}$%0Aoutdir=${OUTDIR}$%0Aexedir=${EXEDIR}$%0A"
    return {
        "languages": [LANG],
        "pages": [{"kind": "PAGE_UNINSTALL_CONFIRM", "caption": ": 确认", "next": "卸载",
                   "cancel": "取消", "text": "将要卸载", "params": ["卸载目录:", 0, 0, "INSTDIR"]},
                  {"kind": "PAGE_INSTFILES", "caption": ": 正在卸载", "next": "下一步 >", "cancel": "取消",
                   "flags": ["PF_CANCEL_ENABLED"]},
                  {"kind": "PAGE_COMPLETED", "caption": ": 完成", "next": "完成", "flags": ["PF_NEXT_ENABLED"]}],
        "sections": [{"name": "remove", "flags": ["SF_SELECTED"], "code": "remove"}],
        "callbacks": {"CB_INIT": "init", "CB_INSTALL_SUCCESS": "success"},
        "code": [
            {"label": "remove"},
            ["OP_FILE_WRITE", 5, seen, 0],
            ["OP_DELETE_FILE", "${INSTDIR}\\uninst.exe", 0],
            ["OP_REMOVE_DIR", "${INSTDIR}", ["DELETE_DIRECTORY", "DELETE_RECURSIVE"]],
            *errors_to_exit_code(),
            ["OP_RETURN"],
            {"label": "init"},
            ["OP_FILE_OPEN", 5, "0x40000000", 2, winpath(record)],
            ["OP_FILE_WRITE", 5, "init$%0A", 0],
            ["OP_RETURN"],
            {"label": "success"},
            ["OP_FILE_WRITE", 5, "success$%0A", 0],
            ["OP_FILE_CLOSE", 5],
            ["OP_RETURN"],
        ],
    }


def installer_description(record):
    return {
        "languages": [LANG],
        "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
        "uninstaller": {"patches": [{"icon": "uninstall.ico"}], "payload": uninstaller_description(record)},
        "code": [
            {"label": "main"},
            ["OP_CREATE_DIR", "${INSTDIR}\\sub", 1],
            ["OP_EXTRACT_FILE", 0, "b.txt", {"text": "beta"}, -1, -1, 0],
            ["OP_CREATE_DIR", "${INSTDIR}", 1],
            ["OP_EXTRACT_FILE", 0, "a.txt", {"text": "alpha"}, -1, -1, 0],
            ["OP_EMIT_UNINSTALLER", "uninst.exe", "uninstaller"],
            *errors_to_exit_code(),
            ["OP_RETURN"],
        ],
    }


def expected_uninstaller(setup_bytes):
    """What the installer's OP_EMIT_UNINSTALLER writes, worked out from the
    installer file alone: its prefix with the patch list applied, then the
    item that follows the patch item."""
    at = 0
    while not (setup_bytes[at + 4:at + 8] == b"ZQEV" and setup_bytes[at + 8:at + 12] == bytes.fromhex("33c08bc4")):
        at += 512
    flags, _, _, _, _, header_size, total = struct.unpack_from("<7I", setup_bytes, at)
    compressed = setup_bytes[at + 28:at + total - (0 if flags & 4 else 4)]
    props, dict_size = compressed[0], struct.unpack_from("<I", compressed, 1)[0]
    filters = [{"id": lzma.FILTER_LZMA1, "lc": props % 9, "lp": props // 9 % 5, "pb": props // 45,
                "dict_size": dict_size}]
    plain = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters).decompress(compressed[5:])
    header = plain[4:4 + header_size]
    code_offset, code_count = struct.unpack_from("<II", header, 4 + 8 * 2)
    base = 4 + header_size
    emits = [struct.unpack_from("<7i", header, code_offset + 28 * i) for i in range(code_count)]
    emit = next(e for e in emits if e[0] == OP_EMIT_UNINSTALLER)
    patch_at, capacity = base + emit[2], emit[3]
    length = struct.unpack_from("<i", plain, patch_at)[0]
    patches = plain[patch_at + 4:patch_at + 4 + min(length, capacity)].ljust(capacity, b"\0")
    prefix = bytearray(setup_bytes[:at])
    p = 0
    while p < len(patches) and patches[p]:
        n, offset = struct.unpack_from("<II", patches, p)
        assert offset + n <= len(prefix), "the builder wrote a patch outside the prefix"
        prefix[offset:offset + n] = patches[p + 8:p + 8 + n]
        p += 8 + n
    payload_at = patch_at + 4 + length
    payload_length = struct.unpack_from("<i", plain, payload_at)[0]
    return bytes(prefix) + plain[payload_at + 4:payload_at + 4 + payload_length], at


SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"


def pending_renames(clear=False):
    """The names the system will delete or rename at the next reboot (output
    through a file: see harness.run)."""
    command = ["delete", SESSION_MANAGER, "/v", "PendingFileRenameOperations", "/f"] if clear else \
        ["query", SESSION_MANAGER, "/v", "PendingFileRenameOperations"]
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", "reg", *command], stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.DEVNULL, env=wine_env())
        out.seek(0)
        return out.read().decode("gbk", "replace")


class Uninstaller(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scratch("Uninstaller")
        subprocess.run(["python3", str(ROOT / "scripts" / "make_icon.py"), str(cls.root / "uninstall.ico"),
                        "--uninstaller"], check=True)
        cls.record = cls.root / "record.txt"
        cls.setup = build_setup(installer_description(cls.record), cls.root / "setup.exe")
        cls.temp = cls.root / "temp"
        cls.relaunch = cls.temp / "~vqu.tmp"
        cls.temp_env = {"TEMP": winpath(cls.temp), "TMP": winpath(cls.temp)}

    def setUp(self):
        super().setUp()
        shutil.rmtree(self.temp, ignore_errors=True)
        self.relaunch.mkdir(parents=True)
        self.record.unlink(missing_ok=True)

    def install(self, name):
        target = self.dir / name
        r = run(self.setup, f"/S /D={winpath(target)}")
        self.assertRan(r, 0)
        self.assertTrue((target / "sub" / "b.txt").is_file())
        return target

    def uninstall(self, exe, args, **kw):
        return run(exe, args, family=True, win_env=self.temp_env, **kw)

    def seen(self):
        """What the copy recorded: the variables, then the callbacks that ran."""
        text = self.record.read_bytes().decode("gbk")
        values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        return values, [line for line in text.splitlines() if "=" not in line]

    def canary_loaded(self):
        """The canary's mark, named after the library as it was asked for
        (Windows names ignore case, the host's do not)."""
        return any(p.name.lower() == "riched20.dll.loaded" for p in self.relaunch.iterdir())

    def test_written_byte_for_byte_relaunched_silently_and_gone(self):
        target = self.install("My App")
        installer = self.setup.read_bytes()
        expected, prefix = expected_uninstaller(installer)
        self.assertTrue((target / "uninst.exe").read_bytes() == expected, "not the patched prefix and payload")
        self.assertTrue(expected[:prefix] != installer[:prefix], "the icon patch changed nothing")

        (self.relaunch / "Cu_.exe").write_bytes(b"a stale copy")
        pending_renames(clear=True)
        r = self.uninstall(target / "uninst.exe", "/S")
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)  # the copy, silent: no boxes
        self.assertEqual(r.boxes, [])
        values, events = self.seen()
        # The argument tail starts right after the quoted program name, space
        # included; the copy's line is cut before the marker.
        self.assertEqual(values["cmdline"], f'"{winpath(self.relaunch)}\\Au_.exe"  /S')
        # The directory after the marker, space included (expanded as a path,
        # without its final backslash).
        self.assertEqual(values["instdir"], winpath(target))
        self.assertEqual(values["outdir"], winpath(target))
        self.assertEqual(values["exedir"], winpath(self.relaunch))
        self.assertEqual(events, ["init", "success"])
        self.assertFalse(target.exists())
        self.assertTrue((self.relaunch / "Au_.exe").exists())   # deleted at the next reboot
        self.assertFalse((self.relaunch / "Cu_.exe").exists())  # stale copies go now
        self.assertIn(winpath(self.relaunch / "Au_.exe").lower(), pending_renames().lower())


    def test_install_dir_option_and_a_locked_first_copy(self):
        target = self.install("Other App")
        elsewhere = self.dir / "elsewhere"
        elsewhere.mkdir()
        shutil.copy(target / "uninst.exe", elsewhere / "uninst.exe")
        locked = self.relaunch / "Au_.exe"
        locker = subprocess.Popen(["wine", str(HELPERS / "filelock.exe"), winpath(locked), "hold"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=wine_env())
        try:
            self.assertEqual(locker.stdout.readline().strip(), b"LOCKED")
            r = self.uninstall(elsewhere / "uninst.exe", f"/S /D={winpath(target)}")
        finally:
            (self.relaunch / "Au_.exe.release").write_bytes(b"")
            locker.wait(timeout=60)
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)
        values, _ = self.seen()
        # The B copy, and " /D=" is not passed on: its directory follows the marker.
        self.assertEqual(values["cmdline"], f'"{winpath(self.relaunch)}\\Bu_.exe"  /S')
        self.assertEqual(values["instdir"], winpath(target))
        self.assertFalse(target.exists())
        self.assertTrue((elsewhere / "uninst.exe").exists())

    def test_copy_without_marker_fails_and_marker_given_directly_runs_in_place(self):
        target = self.install("Third App")
        by_hand = self.dir / "by hand"
        by_hand.mkdir()
        shutil.copy(target / "uninst.exe", by_hand / "Au_.exe")
        shutil.copy(target / "uninst.exe", by_hand / "uninst.exe")

        r = self.uninstall(by_hand / "Au_.exe", "")
        self.assertRan(r, 2)
        self.assertEqual([b.text for b in r.boxes], [CANNOT_START])
        self.assertEqual(r.children, [])
        r = self.uninstall(by_hand / "Au_.exe", "/S")
        self.assertRan(r, 2)
        self.assertEqual((r.boxes, r.children), ([], []))
        self.assertEqual(sorted(p.name for p in self.relaunch.iterdir()), [])

        # " _?=" already there: no copy, the interface runs in place.
        r = self.uninstall(by_hand / "uninst.exe", f"/S _?={winpath(target)}")
        self.assertRan(r, 0)
        self.assertEqual(r.children, [])
        values, events = self.seen()
        self.assertEqual(values["exedir"], winpath(by_hand))
        self.assertEqual(values["instdir"], winpath(target))
        self.assertEqual(values["cmdline"], f'"{winpath(by_hand / "uninst.exe")}" /S')
        self.assertFalse(target.exists())

    def test_wizard_run_of_the_copy_loads_nothing_from_its_folder(self):
        target = self.install("Wizard App")
        shutil.copy(HELPERS / "canary" / "riched20.dll", self.relaunch / "riched20.dll")
        title = "wait-title " + hexText(LANG["strings"]["1"] + ": 完成")
        r = self.uninstall(target / "uninst.exe", "", env=CANARY_OVERRIDES,
                           steps=["wait-page 1029", "snap", "click 1", title, "snap", "click 1"])
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)
        confirm, done = r.snaps
        self.assertEqual(confirm.title, "卸载测试: 确认")
        self.assertEqual(confirm.buttons[NEXT].text, "卸载")
        self.assertEqual(confirm.controls[UNINSTALL_TEXT].text, "卸载目录:")
        self.assertEqual(confirm.controls[UNINSTALL_DIR].text, winpath(target) + "\\")  # as after the marker
        self.assertEqual(done.buttons[NEXT].text, "完成")
        self.assertTrue(any(line.endswith("uninst.exe") for line in done.items), done.items)
        self.assertEqual(self.seen()[1], ["init", "success"])
        self.assertFalse(target.exists())

        # The wizard loads the rich-edit library by name; the copy runs from
        # the canary's folder and did not take it from there. A naive loader
        # in the same folder does.
        self.assertTrue((self.relaunch / "Au_.exe").exists())
        self.assertFalse(self.canary_loaded())
        shutil.copy(HELPERS / "naiveload.exe", self.relaunch / "naiveload.exe")
        naive = run(self.relaunch / "naiveload.exe", "riched20.dll", env=CANARY_OVERRIDES)
        self.assertRan(naive, 0)
        self.assertTrue(self.canary_loaded())


if __name__ == "__main__":
    unittest.main()
