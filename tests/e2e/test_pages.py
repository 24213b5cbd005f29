"""The directory, components and license pages, driven by control id as a
user would: typing and browsing a directory (validation, the verify callback,
the suffix rule, free space on a small drive, the cleaned directory written
on leaving), toggling sections by mouse and space bar (groups with read-only
members, setup types, custom-only and read-only trees, hovering), and
accepting licenses (check box and buttons, coming back, Enter and Escape,
plain text and RTF with a link opened through the shell)."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import (BACK, CANCEL, NEXT, PAGE_TEXT, PREFIX, WineTestCase, build_setup, run, scratch,
                     winpath)
from pages_support import (ACCEPT, BROWSE, DECLINE, DESCRIPTION, DIR_EDIT, LICENSE_TEXT, SETUP_TYPES,
                           SPACE_AVAILABLE, SPACE_REQUIRED, STRINGS, TREE, TREE_TEXT, TYPES_TEXT, h, log,
                           log_routine, read_log)

INSTALL = {"kind": "PAGE_INSTFILES", "flags": 0}
DONE = {"kind": "PAGE_COMPLETED", "flags": ["PF_NEXT_ENABLED"]}


def description(work, pages, sections=(), code=(), callbacks=None, **header):
    d = {"languages": [{"id": 2052, "strings": dict(STRINGS)}],
         "flags": ["SH_AUTO_CLOSE"] + header.pop("flags", []),
         "pages": pages + [INSTALL, DONE],
         "sections": list(sections) or [{"name": "主程序", "flags": ["SF_SELECTED"], "code": "made"}],
         "callbacks": callbacks or {},
         "code": [{"label": "made"}, ["OP_CREATE_DIR", "${INSTDIR}\\made", 1], ["OP_RETURN"]]
         + list(code) + log_routine(winpath(work / "log.txt"))}
    d.update(header)
    return d


class DirectoryPage(WineTestCase):
    def directory_page(self, flags=None, leave=None):
        page = {"kind": "PAGE_DIRECTORY", "text": "选择目录", "caption": ": 目录",
                "params": ["目标文件夹", "浏览...", "选择安装位置", "INSTDIR"]}
        if flags is not None:
            page["flags"] = flags
        if leave:
            page["leave"] = leave
        return page

    def verify_code(self, refused):
        # The verify callback logs every directory it is asked about and
        # refuses one.
        return ([{"label": "verify"}] + log("verify ${INSTDIR}") +
                [["OP_STR_CMP", "${INSTDIR}", refused, "refuse", 0, 0], ["OP_RETURN"],
                 {"label": "refuse"}, ["OP_ABORT", 0], ["OP_RETURN"]])

    def test_validation_verify_callback_and_cleaned_directory(self):
        refused = winpath(self.dir / "refused")
        target = self.dir / "target"
        exe = build_setup(description(self.dir, [self.directory_page()], code=self.verify_code(refused),
                                      callbacks={"CB_VERIFY_INSTALL_DIR": "verify"},
                                      sections=[{"name": "主程序", "flags": ["SF_SELECTED"], "code": "made",
                                                 "sizeKb": 1536}]),
                          self.dir / "dir.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-text {DIR_EDIT} {h(winpath(self.dir))}", "snap",
            f"settext {DIR_EDIT} {h('relative')}", "snap",             # not absolute: invalid
            f"settext {DIR_EDIT} {h(refused)}", "snap",               # refused by the script
            f"type {DIR_EDIT} {h('x')}", "snap",                      # a keystroke: valid again
            f"settext {DIR_EDIT} {h(winpath(target) + '  ')}", "snap",
            "click 1"])
        self.assertRan(r, 0)
        start, relative, refusing, typed, trailing = r.snaps
        self.assertTrue(start.buttons[NEXT].enabled)
        self.assertEqual(start.controls[SPACE_REQUIRED].text, "所需空间: 1.5MB")
        self.assertTrue(start.controls[SPACE_AVAILABLE].text.startswith("可用空间: "))
        self.assertRegex(start.controls[SPACE_AVAILABLE].text, r"\d+\.\d(KB|MB|GB)$")
        self.assertEqual(start.controls[BROWSE].text, "浏览...")
        self.assertEqual(start.controls[PAGE_TEXT].text, "选择目录")
        self.assertEqual(start.controls[1020].text, "目标文件夹")
        self.assertFalse(relative.buttons[NEXT].enabled)
        self.assertFalse(refusing.buttons[NEXT].enabled)
        self.assertTrue(typed.buttons[NEXT].enabled)
        self.assertTrue(trailing.buttons[NEXT].enabled)
        # Leaving wrote the cleaned directory: the section made its folder there.
        self.assertTrue((target / "made").is_dir())
        # Every change of a valid directory asked the script; an invalid one
        # did not; the typed key asked with the new text.
        verified = read_log(self.dir / "log.txt")
        self.assertIn(f"verify {refused}", verified)
        self.assertIn(f"verify {refused}x", verified)
        self.assertNotIn("verify relative", verified)
        # (${INSTDIR} expands cleaned: the typed trailing spaces do not show.)
        self.assertEqual(verified[-1], f"verify {winpath(target)}")

    def test_never_blocks_still_reports_the_check(self):
        leave = ([{"label": "leave"}, ["OP_GET_FLAG", 0, "RF_DIR_CHECK"]] + log("check ${0} ${INSTDIR}")
                 + [["OP_RETURN"]])
        exe = build_setup(description(self.dir, [self.directory_page(
            ["PF_DIR_NEVER_BLOCKS", "PF_NEXT_ENABLED", "PF_CANCEL_ENABLED"], "leave")], code=leave),
            self.dir / "never.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {DIR_EDIT}", f"settext {DIR_EDIT} {h('nowhere')}", "snap", "click 1"])
        self.assertRan(r, 0)
        self.assertTrue(r.snaps[0].buttons[NEXT].enabled)
        self.assertEqual(read_log(self.dir / "log.txt"), ["check 1 nowhere"])

    def test_browse_appends_the_suffix_unless_chosen(self):
        (self.dir / "Program Files").mkdir()
        (self.dir / "MyApp").mkdir()
        (self.dir / "refused").mkdir()
        refused = winpath(self.dir / "refused")
        exe = build_setup(description(self.dir, [self.directory_page()], code=self.verify_code(refused),
                                      callbacks={"CB_VERIFY_INSTALL_DIR": "verify"}, installDirSuffix="MyApp"),
                          self.dir / "browse.exe")
        program_files = winpath(self.dir / "Program Files")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=90, steps=[
            f"wait-page {DIR_EDIT}",
            f"post-click {BROWSE}", f"picker-select {h(program_files)}", "picker-snap", "picker ok",
            f"wait-text {DIR_EDIT} {h(program_files + chr(92) + 'MyApp')}", "snap",
            # A folder named as the suffix gets no second one.
            f"post-click {BROWSE}", f"picker-select {h(winpath(self.dir / 'MyApp'))}", "picker ok",
            f"wait-text {DIR_EDIT} {h(winpath(self.dir / 'MyApp') + chr(92))}",
            # The picker asks the script about each folder selected in it.
            # (Wine's picker re-enables OK after the callback has disabled
            # it, so the refusal shows only in the script's log here.)
            f"post-click {BROWSE}", f"picker-select {h(refused)}", "picker cancel",
            "snap", "click 2"])
        self.assertRan(r, 1)
        self.assertEqual(r.missing, [])
        self.assertEqual(r.pickers, [True])
        browsed, cancelled = r.snaps
        self.assertTrue(browsed.buttons[NEXT].enabled)
        # Cancelling the picker validates the unchanged edit again, which
        # also puts its text back into the variable.
        self.assertEqual(cancelled.controls[DIR_EDIT].text, winpath(self.dir / "MyApp") + "\\")
        self.assertTrue(cancelled.buttons[NEXT].enabled)
        verified = read_log(self.dir / "log.txt")
        self.assertIn(f"verify {refused}", verified)
        self.assertEqual(verified[-1], f"verify {winpath(self.dir / 'MyApp')}")


class SmallDrive(WineTestCase):
    """A drive of 4 MB (tmpfs) as P:, a letter of its own (the disk-full tests take a free one from R: on)."""

    @classmethod
    def setUpClass(cls):
        cls.mount = Path(tempfile.mkdtemp(prefix="satchel-small-drive-"))
        cls.link = PREFIX / "dosdevices" / "p:"
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", str(cls.mount)],
                           capture_output=True, text=True)
        if r.returncode != 0:
            shutil.rmtree(cls.mount, ignore_errors=True)
            raise unittest.SkipTest(f"cannot mount a small tmpfs drive here: {r.stderr.strip()}")
        if cls.link.is_symlink():
            cls.link.unlink()
        cls.link.symlink_to(cls.mount)

    @classmethod
    def tearDownClass(cls):
        cls.link.unlink()
        subprocess.run(["umount", str(cls.mount)])
        shutil.rmtree(cls.mount, ignore_errors=True)

    def test_not_enough_free_space(self):
        page = {"kind": "PAGE_DIRECTORY", "params": ["目标", "浏览...", "", "INSTDIR"]}
        leave = ([{"label": "leave"}, ["OP_GET_FLAG", 0, "RF_DIR_CHECK"]] + log("check ${0}") +
                 [["OP_RETURN"]])
        exe = build_setup(description(self.dir, [
            page, {**page, "caption": ": 2", "leave": "leave",
                   "flags": ["PF_DIR_NEVER_BLOCKS", "PF_NEXT_ENABLED", "PF_CANCEL_ENABLED"]}],
            code=leave, sections=[{"name": "大", "flags": ["SF_SELECTED"], "sizeKb": 8192}]),
            self.dir / "small.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {DIR_EDIT}", f"settext {DIR_EDIT} {h('P:' + chr(92) + 'app')}", "snap",
            f"settext {DIR_EDIT} {h(winpath(self.dir))}", "snap", "click 1",
            f"wait-title {h('页面测试: 2')}", f"settext {DIR_EDIT} {h('P:' + chr(92) + 'app')}", "snap",
            "click 1"])
        self.assertRan(r, 0)
        small, roomy, never_blocks = r.snaps
        self.assertFalse(small.buttons[NEXT].enabled)
        self.assertEqual(small.controls[SPACE_AVAILABLE].text, "可用空间: 4.0MB")
        self.assertEqual(small.controls[SPACE_REQUIRED].text, "所需空间: 8.0MB")
        self.assertTrue(roomy.buttons[NEXT].enabled)
        self.assertTrue(never_blocks.buttons[NEXT].enabled)
        self.assertEqual(read_log(self.dir / "log.txt"), ["check 2"])


def components(work, sections, flags=(), types=None, code=(), callbacks=None, params=None):
    page = {"kind": "PAGE_COMPONENTS", "caption": ": 组件", "text": "选择组件",
            "params": params or ["安装类型:", "选择组件:", "组件:", "勾选要安装的组件"]}
    extra = {"setupTypes": types} if types else {}
    return description(work, [page], sections=sections, code=code, callbacks=callbacks or {},
                       flags=list(flags), **extra)


class ComponentsPage(WineTestCase):
    def tree(self, r, k=-1):
        return {item.label: item for item in r.trees[k]}

    def images(self, r, k=-1):
        return {item.label: item.image for item in r.trees[k]}

    def test_partial_group_with_read_only_members(self):
        # G holds A (selected), B (read-only) and C; a selection callback
        # logs each time it runs.
        group = lambda b_flags: [{"name": "G", "flags": ["SF_EXPANDED"], "sections": [
            {"name": "A", "flags": ["SF_SELECTED"], "code": "made"}, {"name": "B", "flags": b_flags},
            {"name": "C"}]}]
        code = [{"label": "changed"}] + log("changed") + [["OP_RETURN"]]
        callbacks = {"CB_SELECTION_CHANGE": "changed"}
        unselected = build_setup(components(self.dir, group(["SF_READ_ONLY"]), code=code, callbacks=callbacks),
                                 self.dir / "unselected.exe")
        r = run(unselected, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {TREE}", "tree",
            f"tree-click {h('G')}", "tree",      # the partial click selects the changeable members
            f"tree-click {h('G')}", "tree",      # and the next one clears them: unselected
            f"tree-click {h('B')}", "tree",      # read-only: nothing, no callback
            f"tree-select {h('G')}", f"char {TREE} 32", "tree",  # the space bar toggles like a click
            f"tree-label-click {h('C')}", "tree",  # a click on the label toggles too
            "click 2"])
        self.assertRan(r, 1)
        self.assertEqual(r.missing, [])
        start = self.tree(r, 0)
        self.assertEqual([(i.depth, i.label) for i in r.trees[0]], [(0, "G"), (1, "A"), (1, "B"), (1, "C")])
        self.assertTrue(start["G"].expanded)
        self.assertEqual(self.images(r, 0), {"G": 3, "A": 2, "B": 4, "C": 1})
        self.assertEqual(self.images(r, 1), {"G": 3, "A": 2, "B": 4, "C": 2})
        self.assertEqual(self.images(r, 2), {"G": 1, "A": 1, "B": 4, "C": 1})
        self.assertEqual(self.images(r, 3), self.images(r, 2))
        self.assertEqual(self.images(r, 4), {"G": 3, "A": 2, "B": 4, "C": 2})
        self.assertEqual(self.images(r, 5), {"G": 3, "A": 2, "B": 4, "C": 1})
        self.assertEqual(read_log(self.dir / "log.txt"), ["changed"] * 4)

        # With the read-only member selected the group alternates between
        # selected and partial.
        selected = build_setup(components(self.dir, [{"name": "G", "flags": ["SF_EXPANDED"], "sections": [
            {"name": "A"}, {"name": "B", "flags": ["SF_READ_ONLY", "SF_SELECTED"]}, {"name": "C"}]}]),
            self.dir / "selected.exe")
        r = run(selected, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {TREE}", "tree", f"tree-click {h('G')}", "tree", f"tree-click {h('G')}", "tree",
            f"tree-click {h('G')}", "tree", "click 2"])
        self.assertRan(r, 1)
        self.assertEqual([self.images(r, k)["G"] for k in range(4)], [3, 2, 3, 2])
        self.assertEqual([self.images(r, k)["B"] for k in range(4)], [5] * 4)

    def test_setup_types_and_a_section_outside_the_tree(self):
        sections = [
            {"name": "核心", "flags": ["SF_SELECTED", "SF_READ_ONLY", "SF_BOLD"], "setupTypes": [0, 1], "sizeKb": 1024},
            {"name": "A", "flags": ["SF_SELECTED"], "setupTypes": [0], "sizeKb": 512},
            {"name": "B", "flags": ["SF_SELECTED"], "setupTypes": [0], "sizeKb": 512},
            # No name, no tree item: the type that is applied still sets it.
            {"text": "", "flags": ["SF_SELECTED"], "setupTypes": [0], "code": "hidden"},
        ]
        code = [{"label": "hidden"}, ["OP_CREATE_DIR", "${INSTDIR}\\hidden", 1], ["OP_RETURN"]]
        exe = build_setup(components(self.dir, sections, code=code,
                                     types={"0": "完全安装", "1": "最小安装", "32": "自定义"}),
                          self.dir / "types.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {TREE}", "snap", "tree",
            f"combo {SETUP_TYPES} 1", "snap", "tree",     # minimal: A, B and the hidden one go
            f"tree-click {h('A')}", "snap", "tree",      # matches no type: custom
            f"tree-click {h('B')}", "snap", "tree",      # matches the full type again
            f"combo {SETUP_TYPES} 2", "snap",            # custom changes nothing
            "click 1"])
        self.assertRan(r, 0)
        full, minimal, custom, again, chose_custom = r.snaps
        self.assertEqual(full.controls[SETUP_TYPES].text, "完全安装")
        self.assertTrue(full.controls[SETUP_TYPES].visible)
        self.assertEqual(full.controls[TYPES_TEXT].text, "安装类型:")
        self.assertEqual(full.controls[TREE_TEXT].text, "选择组件:")
        self.assertEqual(full.controls[SPACE_REQUIRED].text, "所需空间: 2.0MB")
        self.assertEqual([i.label for i in r.trees[0]], ["核心", "A", "B"])
        self.assertTrue(self.tree(r, 0)["核心"].bold)
        self.assertEqual(self.images(r, 0), {"核心": 5, "A": 2, "B": 2})
        self.assertEqual(minimal.controls[SETUP_TYPES].text, "最小安装")
        self.assertEqual(minimal.controls[SPACE_REQUIRED].text, "所需空间: 1.0MB")
        self.assertEqual(self.images(r, 1), {"核心": 5, "A": 1, "B": 1})
        self.assertEqual(custom.controls[SETUP_TYPES].text, "自定义")
        self.assertEqual(self.images(r, 2), {"核心": 5, "A": 2, "B": 1})
        self.assertEqual(again.controls[SETUP_TYPES].text, "完全安装")
        self.assertEqual(self.images(r, 3), {"核心": 5, "A": 2, "B": 2})
        self.assertEqual(chose_custom.controls[SETUP_TYPES].text, "自定义")
        # The full type, detected after the clicks, selected the hidden
        # section again.
        self.assertTrue((self.dir / "hidden").is_dir())

    def test_custom_only_tree_and_only_the_custom_type(self):
        sections = [{"name": "A", "flags": ["SF_SELECTED"], "setupTypes": [0]},
                    {"name": "B", "setupTypes": [0]}]
        exe = build_setup(components(self.dir, sections, flags=["SH_TREE_CUSTOM_ONLY"],
                                     types={"0": "完全安装", "32": "自定义"}), self.dir / "custom.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {TREE}", "snap",
            f"combo {SETUP_TYPES} 0", "snap", "tree",     # a predefined type hides the tree
            f"combo {SETUP_TYPES} 1", "snap",             # the custom type shows it
            f"tree-click {h('A')}", "snap", "tree",      # clicks do not re-detect the type
            "click 2"])
        self.assertRan(r, 1)
        start, full, custom, clicked = r.snaps
        self.assertEqual(start.controls[SETUP_TYPES].text, "自定义")  # A without B is no type
        self.assertTrue(start.controls[TREE].visible and start.controls[TREE_TEXT].visible)
        self.assertEqual(full.controls[SETUP_TYPES].text, "完全安装")
        self.assertFalse(full.controls[TREE].visible or full.controls[TREE_TEXT].visible)
        self.assertEqual(self.images(r, 0), {"A": 2, "B": 2})
        self.assertTrue(custom.controls[TREE].visible and custom.controls[TREE_TEXT].visible)
        self.assertEqual(clicked.controls[SETUP_TYPES].text, "自定义")
        self.assertEqual(self.images(r, 1), {"A": 1, "B": 2})

        only_custom = build_setup(components(self.dir, sections, types={"32": "自定义"}),
                                  self.dir / "only.exe")
        r = run(only_custom, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {TREE}", "snap", "click 2"])
        self.assertRan(r, 1)
        snap, = r.snaps
        self.assertFalse(snap.controls[SETUP_TYPES].visible)
        self.assertEqual(snap.controls[TYPES_TEXT].text, "组件:")
        self.assertEqual(snap.controls[TREE_TEXT].text, "勾选要安装的组件")

    def test_read_only_tree(self):
        code = [{"label": "changed"}] + log("changed") + [["OP_RETURN"]]
        exe = build_setup(components(self.dir, [{"name": "A", "flags": ["SF_SELECTED"]}, {"name": "B"}],
                                     flags=["SH_TREE_READ_ONLY"], code=code,
                                     callbacks={"CB_SELECTION_CHANGE": "changed"}), self.dir / "ro.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {TREE}", f"tree-click {h('A')}", f"tree-click {h('B')}",
            f"tree-select {h('B')}", f"char {TREE} 32", "tree", "click 2"])
        self.assertRan(r, 1)
        self.assertEqual(self.images(r), {"A": 2, "B": 1})
        self.assertEqual(read_log(self.dir / "log.txt"), [])

    def test_hover_reports_sections_and_keeps_variable_0(self):
        code = ([{"label": "init"}, ["OP_STR_COPY", 0, "保留"], ["OP_RETURN"],
                 {"label": "hover"}] + log("hover ${0}") +
                # The description control shows the hovered section's name.
                [["OP_FIND_WINDOW", 1, "#32770", "", "${MAIN_WINDOW}", "0", 0],
                 ["OP_GET_DLG_ITEM", 2, "${1}", DESCRIPTION],
                 ["OP_SECTION_PROP", "${0}", 3, 0, 0, 0],
                 ["OP_SEND_MESSAGE", {"raw": -1}, "${2}", 12, "0", "${3}", 2],
                 ["OP_RETURN"],
                 {"label": "leave"}] + log("leave ${0}") + [["OP_RETURN"]])
        d = components(self.dir, [{"name": "A", "flags": ["SF_SELECTED"]}, {"name": "B"}, {"name": "C"}],
                       code=code, callbacks={"CB_GUI_INIT": "init", "CB_MOUSE_OVER_SECTION": "hover"})
        d["pages"][0]["leave"] = "leave"
        exe = build_setup(d, self.dir / "hover.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {TREE}",
            f"tree-hover {h('A')}", f"tree-hover {h('A')}",  # the same item: reported once
            f"tree-hover {h('B')}", f"wait-text {DESCRIPTION} {h('B')}", "snap",
            "tree-hover-off",                                  # beside the tree: -1
            f"tree-select {h('C')}",                           # a keyboard move reports too
            "click 1"])
        self.assertRan(r, 0)
        self.assertEqual(r.missing, [])
        self.assertEqual(r.snaps[0].controls[DESCRIPTION].text, "B")
        self.assertEqual(read_log(self.dir / "log.txt"),
                         ["hover 0", "hover 1", "hover -1", "hover 2", "leave 保留"])

    def test_script_renames_a_section_while_the_page_is_shown(self):
        # Each selection change renames section 1 after section 0's state: the
        # tree takes the new label at the same refresh.
        code = [{"label": "changed"},
                ["OP_SECTION_PROP", 0, 5, 2, 0, 0],                 # flags of A into ${5}
                ["OP_INT_CMP", "${5}", 1, "on", "off", "off"],
                {"label": "on"}, ["OP_SECTION_PROP", 1, 0, -1, 0, "B (随 A 选中)"], ["OP_RETURN"],
                {"label": "off"}, ["OP_SECTION_PROP", 1, 0, -1, 0, "B (A 未选)"], ["OP_RETURN"]]
        exe = build_setup(components(self.dir, [{"name": "A"}, {"name": "B"}], code=code,
                                     callbacks={"CB_SELECTION_CHANGE": "changed"}), self.dir / "rename.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {TREE}", "tree", f"tree-click {h('A')}", "tree", f"tree-click {h('A')}", "tree",
            "click 2"])
        self.assertRan(r, 1)
        self.assertEqual([[i.label for i in t] for t in r.trees],
                         [["A", "B"], ["A", "B (随 A 选中)"], ["A", "B (A 未选)"]])


class LicensePage(WineTestCase):
    def test_accept_leave_and_come_back(self):
        page = {"kind": "PAGE_LICENSE", "caption": ": 许可", "text": "请阅读",
                "flags": ["PF_LICENSE_CHECK", "PF_CANCEL_ENABLED"],
                "params": ["$%01许可条款 {\\b 不是 RTF}", "我接受"]}
        second = {"kind": "PAGE_UNINSTALL_CONFIRM", "caption": ": 下一页", "text": "第二页",
                  "flags": ["PF_NEXT_ENABLED", "PF_CANCEL_ENABLED", "PF_BACK_SHOWN", "PF_BACK_ENABLED"]}
        exe = build_setup(description(self.dir, [page, second]), self.dir / "accept.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {LICENSE_TEXT}", "snap",
            f"button {ACCEPT}", "snap",
            "click 1", f"wait-title {h('页面测试: 下一页')}",
            "click 3", f"wait-page {LICENSE_TEXT}", "snap",
            f"button {ACCEPT}", "snap",        # withdrawn
            "click 2"])
        self.assertRan(r, 1)
        start, accepted, returned, withdrawn = r.snaps
        # Plain text: the markup is shown as it is.
        self.assertEqual(start.controls[LICENSE_TEXT].text, "许可条款 {\\b 不是 RTF}")
        self.assertEqual(start.controls[ACCEPT].text, "我接受")
        self.assertEqual(start.controls[PAGE_TEXT].text, "请阅读")
        self.assertFalse(start.controls[ACCEPT].checked)
        self.assertFalse(start.buttons[NEXT].enabled)
        self.assertTrue(accepted.controls[ACCEPT].checked and accepted.buttons[NEXT].enabled)
        self.assertTrue(accepted.buttons[NEXT].default)
        self.assertTrue(returned.controls[ACCEPT].checked and returned.buttons[NEXT].enabled)
        self.assertFalse(withdrawn.controls[ACCEPT].checked or withdrawn.buttons[NEXT].enabled)

    def test_decline_buttons_enter_and_escape(self):
        page = {"kind": "PAGE_LICENSE", "flags": ["PF_LICENSE_CHECK", "PF_CANCEL_ENABLED"],
                "params": ["$%01条款", "接受", "拒绝"]}
        code = [{"label": "cancel"}] + log("cancel") + [["OP_RETURN"]]
        exe = build_setup(description(self.dir, [page], code=code, callbacks={"CB_USER_CANCEL": "cancel"}),
                          self.dir / "radio.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {LICENSE_TEXT}", "snap",
            f"keydown {LICENSE_TEXT} 13",               # Enter while Next is disabled: ignored
            f"button {ACCEPT}", "snap",
            f"keydown {LICENSE_TEXT} 13"])               # Enter is Next: the install runs
        self.assertRan(r, 0)
        declined, accepted = r.snaps
        self.assertTrue(declined.controls[DECLINE].checked)
        self.assertFalse(declined.controls[ACCEPT].checked)
        self.assertEqual(declined.controls[DECLINE].text, "拒绝")
        self.assertFalse(declined.buttons[NEXT].enabled)
        self.assertTrue(accepted.controls[ACCEPT].checked and accepted.buttons[NEXT].enabled)
        self.assertTrue((self.dir / "made").is_dir())
        self.assertEqual(r.failed_clicks, [])

        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {LICENSE_TEXT}", f"keydown {LICENSE_TEXT} 27"])  # Escape closes: a Cancel
        self.assertRan(r, 1)
        self.assertEqual(read_log(self.dir / "log.txt"), ["cancel"])

    def test_rtf_license_with_a_link(self):
        marker = self.dir / "opened.txt"
        (self.dir / "open.bat").write_text(f"@echo opened> \"{winpath(marker)}\"\r\n")
        link = "file:///" + winpath(self.dir / "open.bat").replace("\\", "/")
        (self.dir / "license.rtf").write_text(
            "{\\rtf1\\ansi{\\b Bold} terms.\\par See " + link + " for more.\\par}")
        page = {"kind": "PAGE_LICENSE", "params": [{"licenseFile": str(self.dir / "license.rtf")}]}
        exe = build_setup(description(self.dir, [page], licenseBgColor=0xE0F0FF), self.dir / "rtf.exe")
        shown = "Bold terms. See " + link + " for more."
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60, steps=[
            f"wait-page {LICENSE_TEXT}", "snap",
            f"rich-click {LICENSE_TEXT} {shown.index('file:') + 4}", "click 2"])
        self.assertRan(r, 1)
        text = r.snaps[0].controls[LICENSE_TEXT].text
        self.assertEqual(text.split(), shown.split())  # formatted: no markup left
        self.assertTrue(r.snaps[0].buttons[NEXT].enabled)  # no acceptance asked
        for _ in range(100):  # the shell runs the batch file on its own
            if marker.exists():
                break
            subprocess.run(["sleep", "0.1"])
        self.assertTrue(marker.exists(), "the link was not opened")


if __name__ == "__main__":
    unittest.main()
