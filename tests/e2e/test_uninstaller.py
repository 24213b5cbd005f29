"""The uninstaller end to end. An installer writes it (the runtime's prefix,
patched with another icon, then the uninstaller payload: byte for byte what
the installer file says); started, it copies itself into a new folder
"~vquXXXXXXXX.tmp" (an unpredictable name) under the temporary folder,
starts the copy with " _?=" and the directory, and ends; the copy removes
the tree and the uninstaller. Also: " /D=" passed as the directory and not
passed on, the folder's access list, the copy and its folder registered for
deletion at reboot, nothing deleted in the fixed folder of old ("~vqu.tmp",
here a link to another folder), a racing process that tries to put its own
program in place of the copy and its folder, a copy run by hand without the
marker, the marker given directly, and the uninstaller's own wizard, whose
copy loads no library by a bare name from its folder (a canary there, with a
naive loader proving it would be caught)."""
import os
import re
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
RELAUNCH_FOLDER = re.compile(r"~vqu[0-9a-f]{8}\.tmp")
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


def read_acl(path):
    """(control bits, [(type, flags, mask, SID)]) of a file or folder's
    access list, as Windows reports it inside Wine."""
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", str(HELPERS / "aclread.exe"), winpath(path)], stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.DEVNULL, env=wine_env(), timeout=120)
        out.seek(0)
        lines = [line.split() for line in out.read().decode().splitlines()]
    control = next(int(p[1]) for p in lines if p[0] == "CONTROL")
    return control, [(int(p[1]), int(p[2]), int(p[3]), p[4]) for p in lines if p[0] == "ACE"]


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
        cls.temp_env = {"TEMP": winpath(cls.temp), "TMP": winpath(cls.temp)}

    def setUp(self):
        super().setUp()
        if self.temp.is_symlink():
            self.temp.unlink()
        for link in self.temp.glob("*") if self.temp.exists() else []:
            if link.is_symlink():
                link.unlink()
        shutil.rmtree(self.temp, ignore_errors=True)
        self.temp.mkdir(parents=True)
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

    def relaunch_folders(self):
        """The folders the relaunch made under the temporary folder."""
        return sorted(p for p in self.temp.iterdir() if RELAUNCH_FOLDER.fullmatch(p.name))

    def relaunch_folder(self):
        folders = self.relaunch_folders()
        self.assertEqual(len(folders), 1, folders)
        self.assertTrue(folders[0].is_dir() and not folders[0].is_symlink())
        return folders[0]

    def test_written_byte_for_byte_relaunched_silently_and_gone(self):
        target = self.install("My App")
        installer = self.setup.read_bytes()
        expected, prefix = expected_uninstaller(installer)
        self.assertTrue((target / "uninst.exe").read_bytes() == expected, "not the patched prefix and payload")
        self.assertTrue(expected[:prefix] != installer[:prefix], "the icon patch changed nothing")

        # The fixed folder of old is a link to another folder, holding what the
        # old relaunch deleted there: a stale copy, and the copies' names.
        victim = self.dir / "victim"
        victim.mkdir()
        for letter in "ABCZ":
            (victim / f"{letter}u_.exe").write_bytes(b"not a copy")
        os.symlink(victim, self.temp / "~vqu.tmp")
        pending_renames(clear=True)
        r = self.uninstall(target / "uninst.exe", "/S")
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)  # the copy, silent: no boxes
        self.assertEqual(r.boxes, [])
        values, events = self.seen()
        relaunch = self.relaunch_folder()
        # The argument tail starts right after the quoted program name, space
        # included; the copy's line is cut before the marker.
        self.assertEqual(values["cmdline"], f'"{winpath(relaunch)}\\Au_.exe"  /S')
        # The directory after the marker, space included (expanded as a path,
        # without its final backslash).
        self.assertEqual(values["instdir"], winpath(target))
        self.assertEqual(values["outdir"], winpath(target))
        self.assertEqual(values["exedir"], winpath(relaunch))
        self.assertEqual(events, ["init", "success"])
        self.assertFalse(target.exists())
        self.assertEqual(os.listdir(relaunch), ["Au_.exe"])  # deleted at the next reboot, with its folder
        pending = pending_renames().lower()
        self.assertIn(winpath(relaunch / "Au_.exe").lower(), pending)
        self.assertLess(pending.index(winpath(relaunch / "Au_.exe").lower()), pending.rindex(winpath(relaunch).lower()))
        # Nothing written or deleted through the fixed folder's link.
        self.assertEqual(sorted(os.listdir(victim)), ["Au_.exe", "Bu_.exe", "Cu_.exe", "Zu_.exe"])
        self.assertTrue(all((victim / n).read_bytes() == b"not a copy" for n in os.listdir(victim)))

        # The folder: the user, SYSTEM and the Administrators alone. Wine
        # keeps no access list of its own here: it maps the one given to the
        # Unix mode and reports what that mode allows (SYSTEM and the owner;
        # the Administrators become the group), so the check is that nobody
        # else is let in. The copy inside takes the folder's list on Windows;
        # under Wine nobody else may write it.
        mine = ("S-1-5-18", "S-1-5-32-544")
        _, entries = read_acl(relaunch)
        self.assertTrue(any(sid.startswith("S-1-5-21-") for *_, sid in entries), entries)
        self.assertEqual([sid for *_, sid in entries if not sid.startswith("S-1-5-21-") and sid not in mine], [],
                         entries)
        self.assertEqual(relaunch.stat().st_mode & 0o007, 0, oct(relaunch.stat().st_mode))
        _, entries = read_acl(relaunch / "Au_.exe")
        writes = 0x2 | 0x4 | 0x10 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x40000000 | 0x10000000
        self.assertEqual([sid for _, _, mask, sid in entries
                          if mask & writes and not sid.startswith("S-1-5-21-") and sid not in mine], [], entries)

    def test_install_dir_option_and_a_locked_copy_of_old(self):
        target = self.install("Other App")
        elsewhere = self.dir / "elsewhere"
        elsewhere.mkdir()
        shutil.copy(target / "uninst.exe", elsewhere / "uninst.exe")
        (self.temp / "~vqu.tmp").mkdir()
        locked = self.temp / "~vqu.tmp" / "Au_.exe"
        locker = subprocess.Popen(["wine", str(HELPERS / "filelock.exe"), winpath(locked), "hold"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=wine_env())
        try:
            self.assertEqual(locker.stdout.readline().strip(), b"LOCKED")
            r = self.uninstall(elsewhere / "uninst.exe", f"/S /D={winpath(target)}")
        finally:
            (self.temp / "~vqu.tmp" / "Au_.exe.release").write_bytes(b"")
            locker.wait(timeout=60)
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)
        values, _ = self.seen()
        # A copy in a folder of its own, and " /D=" is not passed on: its
        # directory follows the marker.
        self.assertEqual(values["cmdline"], f'"{winpath(self.relaunch_folder())}\\Au_.exe"  /S')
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
        self.assertEqual(os.listdir(self.temp), [])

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
        """The copy's role through its wizard, run from a folder holding a
        canary riched20.dll (the wizard loads the rich-edit library by name)."""
        target = self.install("Wizard App")
        folder = self.dir / "copy"
        folder.mkdir()
        shutil.copy(target / "uninst.exe", folder / "Au_.exe")
        shutil.copy(HELPERS / "canary" / "riched20.dll", folder / "riched20.dll")
        title = "wait-title " + hexText(LANG["strings"]["1"] + ": 完成")
        r = self.uninstall(folder / "Au_.exe", f"_?={winpath(target)}\\", env=CANARY_OVERRIDES,
                           steps=["wait-page 1029", "snap", "click 1", title, "snap", "click 1"])
        self.assertRan(r, 0)
        self.assertEqual(r.children, [], r.output)
        confirm, done = r.snaps
        self.assertEqual(confirm.title, "卸载测试: 确认")
        self.assertEqual(confirm.buttons[NEXT].text, "卸载")
        self.assertEqual(confirm.controls[UNINSTALL_TEXT].text, "卸载目录:")
        self.assertEqual(confirm.controls[UNINSTALL_DIR].text, winpath(target) + "\\")  # as after the marker
        self.assertEqual(done.buttons[NEXT].text, "完成")
        self.assertTrue(any(line.endswith("uninst.exe") for line in done.items), done.items)
        self.assertEqual(self.seen()[1], ["init", "success"])
        self.assertFalse(target.exists())

        # The copy did not take the canary from its folder; a naive loader
        # in the same folder does.
        def canary_loaded():
            # Named after the library as it was asked for (Windows names
            # ignore case, the host's do not).
            return any(p.name.lower() == "riched20.dll.loaded" for p in folder.iterdir())
        self.assertFalse(canary_loaded())
        shutil.copy(HELPERS / "naiveload.exe", folder / "naiveload.exe")
        naive = run(folder / "naiveload.exe", "riched20.dll", env=CANARY_OVERRIDES)
        self.assertRan(naive, 0)
        self.assertTrue(canary_loaded())

    def test_a_racing_process_never_gets_its_program_run(self):
        """Another process watching the temporary folder tries, for every
        relaunch folder it sees, to put its own program in place of the copy
        and to move the folder away and put its own in its place; its
        program, started, would leave a mark and end with 42."""
        target = self.install("Raced App")
        evil = self.dir / "evil.exe"
        shutil.copy(HELPERS / "marker.exe", evil)
        racer = subprocess.Popen(["wine", str(HELPERS / "racer.exe"), winpath(self.temp), winpath(evil)],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=wine_env())
        try:
            self.assertEqual(racer.stdout.readline().strip(), b"READY")
            r = self.uninstall(target / "uninst.exe", "/S")
        finally:
            (self.temp / "racer.stop").write_bytes(b"")
            report = racer.stdout.read().decode().split()
            racer.wait(timeout=60)
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)  # the real copy, not the racer's program
        self.assertFalse(target.exists())
        marks = [p for p in self.temp.rglob("*.ran")] + [p for p in self.dir.glob("*.ran")]
        self.assertEqual(marks, [])
        # A folder the racer got into first is given up for a new one.
        copies = [f'"{winpath(folder)}\\Au_.exe"  /S' for folder in self.relaunch_folders()]
        self.assertIn(self.seen()[0]["cmdline"], copies)
        self.assertEqual(report[0], "DONE", report)
        self.assertGreater(int(report[1]), 0, "the racer never saw the relaunch folder")


if __name__ == "__main__":
    unittest.main()
