"""The installation log "/LOG=file": every line the detail list shows, in
order (a line the list rewrites in append mode is rewritten in the file, a
status-only line is in neither), written as the run goes, then the result
and the exit code; the same lines in a silent run, which has no list; a run
killed halfway keeps the lines written so far; the option never reaches the
script's command line; the uninstaller passes it on to its relaunched copy
(a relative name still meaning the folder it was started in); a fatal error
before the script runs is logged too; a log that cannot be created leaves
the run alone."""
import shutil
import unittest

from harness import (WineTestCase, build_setup, hexText, run, scratch, winpath)

CP = "gbk"
CAPTION = "日志测试"
UNINSTALL_CAPTION = "卸载日志"
COMPLETION = "完成了"
STRINGS = {"1": CAPTION, "10": "建目录 ", "12": "写卸载程序 ", "13": "删除文件 ", "21": "解压: ", "25": "输出目录 ", "26": "删除目录 "}


def pages(completion):
    """A first page (so that a run can be cancelled), the install page and
    the completed page, which keeps the list on screen until Finish."""
    return [{"kind": "PAGE_UNINSTALL_CONFIRM", "caption": ": 开始", "next": "下一步", "cancel": "取消",
             "flags": ["PF_NEXT_ENABLED", "PF_CANCEL_ENABLED"], "params": ["目录:", 0, 0, "INSTDIR"]},
            {"kind": "PAGE_INSTFILES", "caption": ": 安装", "params": ["详细", completion]},
            {"kind": "PAGE_COMPLETED", "caption": ": 完成", "next": "完成", "flags": ["PF_NEXT_ENABLED"]}]


def uninstaller_description():
    return {
        "languages": [{"id": 2052, "strings": {**STRINGS, "1": UNINSTALL_CAPTION}}],
        "pages": pages("卸载完成"),
        "sections": [{"name": "remove", "flags": ["SF_SELECTED"], "code": "remove"}],
        "code": [{"label": "remove"},
                 ["OP_STATUS_MODE", "卸载 ${CMDLINE}", 0],
                 ["OP_DELETE_FILE", "${INSTDIR}\\a.txt", 0],
                 ["OP_DELETE_FILE", "${INSTDIR}\\uninst.exe", 0],
                 ["OP_REMOVE_DIR", "${INSTDIR}\\a-longer-name", ["DELETE_DIRECTORY"]],
                 ["OP_REMOVE_DIR", "${INSTDIR}\\b", ["DELETE_DIRECTORY"]],
                 ["OP_REMOVE_DIR", "${INSTDIR}", ["DELETE_DIRECTORY"]],
                 ["OP_RETURN"]],
    }


def description():
    """Markers in the install directory steer the run: wait-marker stops it
    in a message box (shown even in a silent run), abort-marker fails it,
    code-marker sets the exit code 7."""
    return {
        "languages": [{"id": 2052, "strings": STRINGS}],
        "pages": pages(COMPLETION),
        "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
        "uninstaller": {"payload": uninstaller_description()},
        "code": [
            {"label": "main"},
            ["OP_STATUS_MODE", "开始 ${CMDLINE}", 0],
            ["OP_CREATE_DIR", "${INSTDIR}", 1],
            ["OP_EXTRACT_FILE", 0, "a.txt", {"text": "alpha"}, -1, -1, 0],
            ["OP_STATUS_MODE", 0, 7],  # append mode: the last line changes
            ["OP_CREATE_DIR", "${INSTDIR}\\a-longer-name", 0],
            ["OP_CREATE_DIR", "${INSTDIR}\\b", 0],  # shorter than the line it replaces
            ["OP_STATUS_MODE", 0, 8],
            ["OP_STATUS_MODE", 0, 4],  # the status text only
            ["OP_STATUS_MODE", "只在状态栏", 0],
            ["OP_STATUS_MODE", 0, 8],
            ["OP_IF_FILE_EXISTS", "${INSTDIR}\\wait-marker", "wait", 0],
            {"label": "resume"},
            ["OP_EMIT_UNINSTALLER", "uninst.exe", "uninstaller"],
            ["OP_STATUS_MODE", "结束", 0],
            ["OP_IF_FILE_EXISTS", "${INSTDIR}\\abort-marker", "fail", 0],
            ["OP_IF_FILE_EXISTS", "${INSTDIR}\\code-marker", "code", 0],
            ["OP_RETURN"],
            {"label": "wait"}, ["OP_MESSAGE_BOX", "MB_OK", "等待", 0, 0, 0, 0], ["OP_JUMP", "resume"],
            {"label": "fail"}, ["OP_ABORT", "失败了"], ["OP_RETURN"],
            {"label": "code"}, ["OP_SET_FLAG", "RF_EXIT_CODE", "7"], ["OP_RETURN"],
        ],
    }


def ending(result, code):
    return [f"Result: {result}", f"Exit code: {code}"]


class Log(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = scratch("Log")
        cls.setup = build_setup(description(), cls.work / "setup.exe")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.target = self.dir / "app"
        self.log = self.dir / "install log.txt"

    def read_log(self, path=None, padded=False):
        """The log's lines; every line ends with CR LF. A line rewritten
        shorter is padded with spaces over the longer one: padded=True
        keeps them."""
        data = (path or self.log).read_bytes()
        self.assertTrue(data.endswith(b"\r\n"), data)
        lines = data.decode(CP).split("\r\n")[:-1]
        return lines if padded else [line.rstrip(" ") for line in lines]

    def marker(self, name):
        self.target.mkdir(parents=True, exist_ok=True)
        (self.target / name).write_text("")

    def install_wizard(self, steps, args=""):
        return run(self.setup, f'"/LOG={winpath(self.log)}"{args} /D={winpath(self.target)}', steps=steps)

    def expected_body(self, cmdline):
        """The lines the script logs up to the message box, for a command line."""
        dir_ = winpath(self.target)
        # Append mode rewrote the extraction's line twice.
        return [f"开始 {cmdline}", f"输出目录 {dir_}", f"解压: a.txt{dir_}\\b"]

    def expected_end(self):
        """The lines after the message box."""
        return [f"写卸载程序 {winpath(self.target)}\\uninst.exe", "结束"]

    def test_wizard_log_holds_the_list_then_the_result(self):
        r = self.install_wizard(["wait-page 1029", "click 1", "wait-title " + hexText(CAPTION + ": 完成"),
                                 "snap", "click 1"])
        self.assertRan(r, 0)
        shown = r.snaps[0].items
        cmdline = f'"{winpath(self.setup)}"'
        self.assertEqual(shown, self.expected_body(cmdline) + self.expected_end() + [COMPLETION])
        self.assertEqual(self.read_log(), shown + ending("completed", 0))
        # The append-mode line went from ...\a-longer-name to the shorter ...\b.
        rewritten = self.read_log(padded=True)[2]
        self.assertEqual(len(rewritten.encode(CP)), len(shown[2].encode(CP)) + len("a-longer-name") - len("b"))

    def test_silent_log_holds_the_same_lines(self):
        r = run(self.setup, f"/S /LOG={winpath(self.dir)}\\silent.log /D={winpath(self.target)}")
        self.assertRan(r, 0)
        # The option is gone from the script's command line; the rest stays.
        body = self.expected_body(f'"{winpath(self.setup)}" /S')
        self.assertEqual(self.read_log(self.dir / "silent.log"), body + self.expected_end() + ending("completed", 0))
        self.assertTrue((self.target / "uninst.exe").is_file())

    def test_every_form_of_the_option_leaves_the_command_line(self):
        log = winpath(self.log)
        for args, cmdline in [
                (f'/LOG="{log}" /S', "/S"),
                (f'/S "/LOG={log}"', "/S"),
                (f'/NCRC /LOG="{log}" /S /LOG="{log}"', "/NCRC /S"),
        ]:
            with self.subTest(args=args):
                self.log.unlink(missing_ok=True)
                r = run(self.setup, f"{args} /D={winpath(self.target)}")
                self.assertRan(r, 0)
                lines = self.read_log()
                self.assertEqual(lines[0], f'开始 "{winpath(self.setup)}" {cmdline}')
                self.assertEqual(lines[-2:], ending("completed", 0))

    def test_result_and_exit_code_of_each_ending(self):
        cases = [
            # name, marker, arguments, wizard steps, exit code, result, last lines before the result
            ("silent failure", "abort-marker", "/S", [], 2, "failed", ["结束", "失败了"]),
            ("silent exit code set by the script", "code-marker", "/S", [], 7, "completed", ["结束"]),
            ("wizard failure", "abort-marker", "",
             ["wait-page 1029", "click 1", "wait-list 6", "wait-enabled 2 1", "click 2"], 2, "failed",
             ["结束", "失败了"]),
            ("wizard cancelled", None, "", ["wait-page 1029", "click 2"], 1, "cancelled", []),
        ]
        for name, marker, args, steps, code, result, last in cases:
            with self.subTest(name):
                shutil.rmtree(self.target, ignore_errors=True)
                self.log.unlink(missing_ok=True)
                if marker:
                    self.marker(marker)
                r = run(self.setup, f'{args} "/LOG={winpath(self.log)}" /D={winpath(self.target)}'.strip(),
                        steps=steps)
                self.assertRan(r, code)
                lines = self.read_log()
                self.assertEqual(lines[-2:], ending(result, code))
                self.assertEqual(lines[len(lines) - 2 - len(last):-2], last)
                if not last:
                    self.assertEqual(lines, ending(result, code))

    def test_killed_run_keeps_the_lines_written(self):
        for name, args, steps in [
                # The answer step that never comes holds the box up.
                ("silent", "/S ", ["wait-box", "kill", "answer 1"]),
                ("wizard", "", ["wait-page 1029", "click 1", "wait-box", "snap", "kill", "answer 1"]),
        ]:
            with self.subTest(name):
                shutil.rmtree(self.target, ignore_errors=True)
                self.log.unlink(missing_ok=True)
                self.marker("wait-marker")
                r = run(self.setup, f'{args}"/LOG={winpath(self.log)}" /D={winpath(self.target)}', steps=steps)
                self.assertEqual(r.code, 252, r.output)
                cmdline = f'"{winpath(self.setup)}"' + (" /S" if args else "")
                self.assertEqual(self.read_log(), self.expected_body(cmdline))
                if r.snaps:
                    self.assertEqual(r.snaps[0].items, self.expected_body(cmdline))

    def test_fatal_error_before_the_script(self):
        damaged = self.dir / "damaged.exe"
        data = bytearray(self.setup.read_bytes())
        data[-100] ^= 0xFF
        damaged.write_bytes(bytes(data))
        r = run(damaged, f'/S "/LOG={winpath(self.log)}"')
        self.assertRan(r, 2)
        self.assertEqual(len(r.boxes), 1, r.output)
        # The box's message as it is (the driver shows its line feeds as spaces).
        lines = self.read_log()
        self.assertEqual(lines[-2:], ending("failed", 2))
        self.assertEqual("\n".join(lines[:-2]).replace("\n", " "), r.boxes[0].text)
        self.assertIn("\n", lines[0])

    def test_log_that_cannot_be_created_leaves_the_run_alone(self):
        r = run(self.setup, f"/S /LOG={winpath(self.dir)}\\no-such-folder\\x.log /D={winpath(self.target)}")
        self.assertRan(r, 0)
        self.assertTrue((self.target / "uninst.exe").is_file())
        self.assertFalse((self.dir / "no-such-folder").exists())


class UninstallerLog(WineTestCase):
    """The uninstaller started by the user relaunches a copy of itself from
    the temporary folder: the copy writes the log."""

    @classmethod
    def setUpClass(cls):
        cls.work = scratch("UninstallerLog")
        cls.setup = build_setup(description(), cls.work / "setup.exe")
        cls.temp = cls.work / "temp"
        cls.temp.mkdir()
        cls.temp_env = {"TEMP": winpath(cls.temp), "TMP": winpath(cls.temp)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed(self):
        target = self.dir / "app"
        self.assertRan(run(self.setup, f"/S /D={winpath(target)}"), 0)
        return target

    def body(self, target):
        """The copy's lines after the first, which shows its command line."""
        dir_ = winpath(target)
        return [f"删除文件 {dir_}\\a.txt", f"删除文件 {dir_}\\uninst.exe", f"删除目录 {dir_}\\a-longer-name\\",
                f"删除目录 {dir_}\\b\\", f"删除目录 {dir_}\\"]

    def read_log(self, path):
        data = path.read_bytes()
        self.assertTrue(data.endswith(b"\r\n"), data)
        return data.decode(CP).split("\r\n")[:-1]

    def test_silent_relaunch_with_a_relative_name(self):
        target = self.installed()
        # Started in self.dir: the copy, which runs in its own folder, still
        # writes self.dir's file.
        r = run(target / "uninst.exe", "/S /LOG=uninstall.log", family=True, win_env=self.temp_env, cwd=self.dir)
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)
        lines = self.read_log(self.dir / "uninstall.log")
        self.assertRegex(lines[0], r'^卸载 "[^"]*\\Au_\.exe" +/S$')
        self.assertEqual(lines[1:], self.body(target) + ending("completed", 0))
        self.assertFalse(target.exists())

    def test_wizard_of_the_copy(self):
        target = self.installed()
        log = self.dir / "wizard.log"
        r = run(target / "uninst.exe", f'"/LOG={winpath(log)}"', family=True, win_env=self.temp_env,
                steps=["wait-page 1029", "click 1", "wait-title " + hexText(UNINSTALL_CAPTION + ": 完成"), "snap",
                       "click 1"])
        self.assertRan(r, 0)
        self.assertEqual(r.children, [0], r.output)
        shown = r.snaps[0].items
        self.assertRegex(shown[0], r'^卸载 "[^"]*\\Au_\.exe" *$')
        self.assertEqual(shown[1:], self.body(target) + ["卸载完成"])
        self.assertEqual(self.read_log(log), shown + ending("completed", 0))


if __name__ == "__main__":
    unittest.main()
