"""The wizard, driven by control id as a user would: navigation forward and
back over a page whose pre callback skips it, a leave callback that refuses
once, Back on the first page, Cancel refused by CB_USER_CANCEL and then
accepted, the install page with its worker (progress, detail lines in status
modes 6, 7 and 16, ${MAIN_WINDOW} inside a section, the details button, the
context menu's copy to the clipboard), the completed page with and without
auto-close, closing on the last page, a failed installation that leaves only
Cancel and exits with 2, and commands that the wizard must ignore or refuse."""
import shutil
import unittest

from harness import (BACK, CANCEL, DETAIL_LIST, NEXT, PAGE_TEXT, PROGRESS_BAR, SHOW_DETAILS,
                     UNINSTALL_DIR, UNINSTALL_TEXT, WineTestCase, build_setup, hexText, run, scratch,
                     winpath)

CAPTION = "向导测试"
BRANDING = 1028


def title(suffix):
    return "wait-title " + hexText(CAPTION + suffix)


def description(flags=(), first_page_flags=None):
    page = {"next": "下一步 >", "back": "< 上一步", "cancel": "取消"}
    # The first page shows Back here, so that going back from it is tried.
    first = {"kind": "PAGE_UNINSTALL_CONFIRM", "caption": ": 一", "text": "第一页",
             "params": ["目录:", 0, 0, "INSTDIR"], **page,
             "flags": ["PF_NEXT_ENABLED", "PF_CANCEL_ENABLED", "PF_BACK_SHOWN", "PF_BACK_ENABLED"]}
    if first_page_flags is not None:
        first["flags"] = first_page_flags
    return {
        "languages": [{"id": 2052, "strings": {"0": "品牌文字", "1": CAPTION, "10": "建目录 ",
                                                "30": "复制到剪贴板"}}],
        "flags": list(flags),
        "pages": [
            first,
            {"kind": "PAGE_UNINSTALL_CONFIRM", "caption": ": 跳过", "pre": "skip", **page},
            {"kind": "PAGE_UNINSTALL_CONFIRM", "caption": ": 二", "text": "第二页", "leave": "refuse_once",
             "params": ["二:", 0, 0, 0], **page},
            {"kind": "PAGE_INSTFILES", "caption": ": 安装", "flags": 0, "params": ["显示细节", "完成了"], **page},
            {"kind": "PAGE_COMPLETED", "caption": ": 完成", "next": "完成", "flags": ["PF_NEXT_ENABLED"]},
        ],
        "callbacks": {"CB_USER_CANCEL": "cancel", "CB_GUI_INIT": "gui_init", "CB_GUI_END": "gui_end",
                      "CB_INSTALL_SUCCESS": "success", "CB_INSTALL_FAILED": "failed"},
        "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
        "code": [
            {"label": "main"},
            ["OP_IF_FILE_EXISTS", "${INSTDIR}\\fail-marker", "fail", 0],
            ["OP_STATUS_MODE", 0, 16],  # neither listed nor shown
            ["OP_CREATE_DIR", "${INSTDIR}\\main-window ${MAIN_WINDOW}", 0],
            ["OP_STATUS_MODE", 0, 8],
            ["OP_STATUS_MODE", "基础行", 0],
            ["OP_STATUS_MODE", 0, 7],  # each line: the base line plus its own text
            ["OP_CREATE_DIR", "${INSTDIR}\\a", 0],
            ["OP_CREATE_DIR", "${INSTDIR}\\b", 0],
            ["OP_MESSAGE_BOX", "MB_OK", "暂停", 0, 0, 0, 0],
            ["OP_STATUS_MODE", 0, 8],
            ["OP_RETURN"],
            {"label": "fail"}, ["OP_ABORT", "安装失败"], ["OP_RETURN"],
            {"label": "skip"}, ["OP_ABORT", 0], ["OP_RETURN"],
            # Variables start empty in every run: the first leave is refused.
            {"label": "refuse_once"}, ["OP_STR_CMP", "${8}", "", "refuse", 0, 0], ["OP_RETURN"],
            {"label": "refuse"}, ["OP_STR_COPY", 8, "1"], ["OP_ABORT", 0], ["OP_RETURN"],
            {"label": "cancel"}, ["OP_STR_CMP", "${7}", "", "refuse_cancel", 0, 0], ["OP_RETURN"],
            {"label": "refuse_cancel"}, ["OP_STR_COPY", 7, "1"], ["OP_ABORT", 0], ["OP_RETURN"],
            {"label": "gui_init"}, ["OP_CREATE_DIR", "${INSTDIR}\\gui-init ${MAIN_WINDOW}", 0], ["OP_RETURN"],
            {"label": "gui_end"}, ["OP_CREATE_DIR", "${INSTDIR}\\gui-end ${MAIN_WINDOW}", 0], ["OP_RETURN"],
            {"label": "success"}, ["OP_CREATE_DIR", "${INSTDIR}\\success", 0], ["OP_RETURN"],
            {"label": "failed"}, ["OP_CREATE_DIR", "${INSTDIR}\\failed", 0], ["OP_RETURN"],
        ],
    }


class Wizard(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = scratch("Wizard")
        cls.plain = build_setup(description(), cls.work / "plain.exe")
        # Auto-close, details never shown, and a first page whose Next and
        # Back are disabled.
        cls.closing = build_setup(description(["SH_AUTO_CLOSE", "SH_DETAILS_NEVER"],
                                              ["PF_CANCEL_ENABLED", "PF_BACK_SHOWN"]),
                                  cls.work / "closing.exe")
        cls.detailed = build_setup(description(["SH_DETAILS_SHOWN"]), cls.work / "detailed.exe")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_wizard(self, exe, steps):
        return run(exe, f"/D={winpath(self.dir)}", steps=steps, timeout=60)

    def made(self):
        """Directories the run's script created, by first word."""
        return sorted(p.name.split(" ")[0] for p in self.dir.iterdir() if p.is_dir())

    def assertPage(self, snap, suffix, text):
        self.assertEqual(snap.title, CAPTION + suffix)
        self.assertEqual(snap.controls[PAGE_TEXT].text, text)

    def test_navigation_back_and_cancel(self):
        r = self.run_wizard(self.plain, [
            "wait-page 1029", "snap",
            "click 3", "snap",             # Back on the first page goes to the page itself
            "click 1", title(": 二"), "snap",  # the skipping page is passed over
            "click 3", title(": 一"), "snap",
            "click 2", "snap",             # refused by CB_USER_CANCEL
            "click 2"])                    # accepted
        self.assertRan(r, 1)
        first, back_at_first, second, back_again, refused = r.snaps
        self.assertPage(first, ": 一", "第一页")
        self.assertEqual(first.controls[UNINSTALL_TEXT].text, "目录:")
        self.assertEqual(first.controls[UNINSTALL_DIR].text, winpath(self.dir))
        self.assertEqual(first.buttons[BRANDING].text, "品牌文字")
        self.assertFalse(first.buttons[BRANDING].enabled)
        for button, text in [(NEXT, "下一步 >"), (BACK, "< 上一步"), (CANCEL, "取消")]:
            self.assertEqual(first.buttons[button].text, text)
            self.assertTrue(first.buttons[button].enabled and first.buttons[button].visible)
        self.assertTrue(first.buttons[NEXT].default)
        self.assertPage(back_at_first, ": 一", "第一页")
        self.assertPage(second, ": 二", "第二页")
        self.assertEqual(second.controls[UNINSTALL_TEXT].text, "二:")
        self.assertEqual(second.controls[UNINSTALL_DIR].text, "")  # variable 0, empty
        self.assertPage(back_again, ": 一", "第一页")
        self.assertPage(refused, ": 一", "第一页")
        # The GUI callbacks ran with the main window; nothing was installed.
        names = {p.name.split(" ")[0]: p.name.split(" ")[1] for p in self.dir.iterdir() if " " in p.name}
        self.assertNotEqual(int(names["gui-init"]), 0)
        self.assertEqual(int(names["gui-end"]), 0)  # the dialog has ended
        self.assertEqual(self.made(), ["gui-end", "gui-init"])

    def test_details_shown_from_the_start_stay_on_screen_while_lines_are_drawn(self):
        # The list is drawn while marked hidden for a moment; a list on
        # screen must come back, one the user never opened must not.
        r = self.run_wizard(self.detailed, [
            "wait-page 1029", "click 1", title(": 二"), "click 1", "click 1",
            "wait-box", "snap", "answer 1", title(": 完成"), "snap", "close"])
        self.assertRan(r, 0)
        paused, completed = r.snaps
        base_b = "基础行" + winpath(self.dir / "b")
        for snap, items in ((paused, [base_b]), (completed, [base_b, "完成了"])):
            self.assertTrue(snap.controls[DETAIL_LIST].visible)
            self.assertFalse(snap.controls[SHOW_DETAILS].visible)
            self.assertEqual(snap.items, items)
            self.assertEqual(snap.controls[PAGE_TEXT].text, items[-1])

    def test_installation_completed_page_log_and_clipboard(self):
        r = self.run_wizard(self.plain, [
            "wait-page 1029", "click 1", title(": 二"),
            "click 1", "snap",             # the leave callback refuses once
            "click 1",
            "wait-box", "snap", "answer 1",  # the worker waits in a message box
            title(": 完成"), "snap",
            "click 1027", "snap",          # show details
            "menu 1", "clipboard",
            "close"])                      # on the last page with Cancel disabled: Next
        self.assertRan(r, 0)
        refused, paused, completed, details = r.snaps
        self.assertPage(refused, ": 二", "第二页")

        base_b = "基础行" + winpath(self.dir / "b")
        self.assertEqual(paused.title, CAPTION + ": 安装")
        self.assertEqual(paused.controls[PAGE_TEXT].text, base_b)
        self.assertEqual(paused.items, [base_b])
        for button in (NEXT, CANCEL, BACK):
            self.assertFalse(paused.buttons[button].enabled)

        # The completed page keeps the install page on screen with its own
        # buttons and caption.
        self.assertEqual(completed.title, CAPTION + ": 完成")
        self.assertEqual(completed.buttons[NEXT].text, "完成")
        self.assertTrue(completed.buttons[NEXT].enabled)
        self.assertFalse(completed.buttons[CANCEL].enabled)
        self.assertFalse(completed.buttons[BACK].visible)
        self.assertEqual(completed.items, [base_b, "完成了"])
        self.assertEqual(completed.controls[PAGE_TEXT].text, "完成了")
        self.assertEqual(completed.bar, 30000)
        self.assertEqual(completed.controls[SHOW_DETAILS].text, "显示细节")
        self.assertTrue(completed.controls[SHOW_DETAILS].visible)
        self.assertFalse(completed.controls[DETAIL_LIST].visible)
        self.assertFalse(details.controls[SHOW_DETAILS].visible)
        self.assertTrue(details.controls[DETAIL_LIST].visible)

        self.assertEqual(len(r.menus), 1, r.output)
        self.assertEqual(r.clips, [f"{base_b}\r\n完成了\r\n".encode("gbk")])
        names = self.made()
        self.assertEqual(names, ["a", "b", "gui-end", "gui-init", "main-window", "success"])
        main_window = next(p.name for p in self.dir.iterdir() if p.name.startswith("main-window"))
        self.assertNotEqual(int(main_window.split(" ")[1]), 0)

    def test_auto_close_and_ignored_commands(self):
        r = self.run_wizard(self.closing, [
            "wait-page 1029", "snap",
            "command 1", "snap",           # Next while disabled: ignored
            "query-end",                   # the session may not end
            "go 1", title(": 二"),          # a script's step goes on
            "click 1", "click 1"])         # the install runs; the completed page closes
        self.assertRan(r, 0)
        first, after_command = r.snaps
        self.assertFalse(first.buttons[NEXT].enabled)
        self.assertTrue(first.buttons[BACK].visible)
        self.assertFalse(first.buttons[BACK].enabled)
        self.assertPage(after_command, ": 一", "第一页")
        self.assertEqual(r.query_end, [0])
        self.assertEqual(r.failed_clicks, [])
        self.assertIn("success", self.made())
        self.assertEqual([b.text for b in r.boxes], ["暂停"])

    def test_failed_installation_leaves_only_cancel(self):
        (self.dir / "fail-marker").write_bytes(b"")
        r = self.run_wizard(self.closing, [
            "wait-page 1029", "go 1", title(": 二"), "click 1", "click 1",
            "wait-enabled 2 1", title(": 完成"), "snap",
            "click 1",                     # Next is disabled after a failure
            "close"])                      # closing is a Cancel: CB_INSTALL_FAILED, result 2
        self.assertRan(r, 2)
        failed, = r.snaps
        self.assertFalse(failed.buttons[NEXT].enabled)
        self.assertFalse(failed.buttons[BACK].enabled)
        self.assertTrue(failed.buttons[CANCEL].enabled)
        self.assertTrue(failed.buttons[CANCEL].default)
        self.assertEqual(failed.items, ["安装失败"])  # no completion line
        self.assertFalse(failed.controls[SHOW_DETAILS].visible)  # SH_DETAILS_NEVER
        self.assertEqual(r.failed_clicks, [NEXT])
        self.assertEqual(self.made(), ["failed", "gui-end", "gui-init"])


if __name__ == "__main__":
    unittest.main()
