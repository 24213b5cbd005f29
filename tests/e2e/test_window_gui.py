"""Window instructions against the live wizard: a timed send to a window
that does not answer raises the error flag and goes on, while an untimed one
waits for the answer; the redraw lock suspends the main window's drawing and
gives it back only with an odd value. (Renaming a section while the
components page is shown is in test_pages.py; colours and fonts on a page
control are in test_screens.py, which needs a display.)"""
import unittest

from harness import CANCEL, NEXT, WineTestCase, build_setup, run, winpath
from pages_support import h, log, log_routine, read_log, STRINGS


class WindowInstructions(WineTestCase):
    def test_send_with_time_out_to_a_window_that_does_not_answer(self):
        # The driver holds a window "SatchelHung" whose thread sleeps for 3 s
        # before it handles messages; then it answers message 0x407 with 4242.
        # The section code sends to it with a time-out of 200 ms, then
        # without one.
        code = ([
            {"label": "main"},
            ["OP_FIND_WINDOW", 1, "", "SatchelHung", "0", "0", 0],
            ["OP_SEND_MESSAGE", 2, "${1}", 0x407, "0", "0", {"shl": [200, 2]}],
            ["OP_GET_FLAG", 3, "RF_ERROR"]] + log("timed: error ${3} result ${2}") + [
            ["OP_SET_FLAG", "RF_ERROR", "0"],
            ["OP_SEND_MESSAGE", 2, "${1}", 0x407, "0", "0", 0],
            ["OP_GET_FLAG", 3, "RF_ERROR"]] + log("untimed: error ${3} result ${2}") + [
            ["OP_RETURN"]] + log_routine(winpath(self.dir / "log.txt")))
        exe = build_setup({
            "languages": [{"id": 2052, "strings": STRINGS}], "flags": ["SH_AUTO_CLOSE"],
            "pages": [{"kind": "PAGE_UNINSTALL_CONFIRM", "params": ["页", 0, 0, 0]},
                      {"kind": "PAGE_INSTFILES", "flags": 0}, {"kind": "PAGE_COMPLETED"}],
            "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
            "code": code}, self.dir / "send.exe")
        r = run(exe, f"/D={winpath(self.dir)}", timeout=60,
                steps=["wait-page 1029", "hang-window 3000", "click 1"])
        self.assertRan(r, 0)
        self.assertEqual(read_log(self.dir / "log.txt"),
                         ["timed: error 1 result 0", "untimed: error 0 result 4242"])

    def test_redraw_lock(self):
        def page(caption, leave=None):
            p = {"kind": "PAGE_UNINSTALL_CONFIRM", "caption": caption, "params": ["页", 0, 0, 0]}
            if leave:
                p["leave"] = leave
            return p
        code = [{"label": "lock0"}, ["OP_REDRAW_LOCK", 0], ["OP_RETURN"],
                {"label": "lock2"}, ["OP_REDRAW_LOCK", 2], ["OP_RETURN"],
                {"label": "lock1"}, ["OP_REDRAW_LOCK", 1], ["OP_RETURN"]]
        exe = build_setup({
            "languages": [{"id": 2052, "strings": STRINGS}],
            "pages": [page(": 一", "lock0"), page(": 二", "lock2"), page(": 三", "lock1"), page(": 四")],
            "code": code}, self.dir / "lock.exe")
        r = run(exe, timeout=60, steps=[
            # Next is clicked as soon as the wizard is shown: the modal loop
            # shows its dialog once more when its queue first runs empty,
            # which then mostly comes after the lock, and must not undo it.
            # (While drawing is suspended the buttons count as hidden for a
            # click: the commands are sent as the button would send them.)
            "click 1", f"wait-title {h('页面测试: 二')}", "snap",     # suspended
            "command 1", f"wait-title {h('页面测试: 三')}", "snap",   # 2 AND 1 is 0: still suspended
            "command 1", f"wait-title {h('页面测试: 四')}", "snap",   # drawing again
            "click 2"])
        self.assertRan(r, 1)
        self.assertEqual([s.visible for s in r.snaps], [False, False, True])
        self.assertEqual(r.failed_clicks, [])


if __name__ == "__main__":
    unittest.main()
