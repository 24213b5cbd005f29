"""Script text as the runtime sees it: strings written in the description's
escape syntax (variables by number and role, language strings nested in each
other, shell folders, literal dollars, GBK text whose trail byte is a string
code) are shown in a message box, read back through the driver and compared."""
import re
import unittest

from harness import IDOK, WineTestCase, build_setup, one_section, run, winpath, with_wizard


def setup_with_box(test, text, languages=None, args="", win_env=None):
    description = with_wizard(one_section(languages[0] if languages else {"id": 2052, "strings": {"1": "文本测试"}},
                                          [["OP_STR_COPY", 0, "zero"],
                                           ["OP_STR_COPY", 5, "${0}-five"],
                                           ["OP_MESSAGE_BOX", "MB_OK", text, 0, 0, 0, 0]]))
    if languages:
        description["languages"] = languages
    exe = build_setup(description, test.dir / "setup.exe")
    result = run(exe, args, answers=[IDOK], win_env=win_env)
    test.assertRan(result, 0)
    test.assertEqual(len(result.boxes), 1, result.output)
    return result.boxes[0]


class Expansion(WineTestCase):
    def test_variables_language_strings_and_literals(self):
        languages = [{"id": 2052, "strings": {"1": "标题", "3": "L3(${0})", "4": "L4[$[3]]"}}]
        box = setup_with_box(
            self,
            "v=${0}|w=${5}|l=$[4]|d=$$|i=${INSTDIR}|c=${CMDLINE}|m=${MAIN_WINDOW}|g=三|n=${39}",
            languages, args="/D=C:\\Inst Dir\\")
        self.assertEqual(box.caption, "标题")
        cmdline = f'"{winpath(self.dir / "setup.exe")}"'
        # Sections run under the wizard: the main window is its dialog.
        before, main_window, after = re.fullmatch(r"(.*\|m=)(\d+)(\|.*)", box.text).groups()
        self.assertNotEqual(int(main_window), 0)
        self.assertEqual(
            before + after,
            "v=zero|w=zero-five|l=L4[L3(zero)]|d=$|i=C:\\Inst Dir|"
            f"c={cmdline}|m=|g=三|n=")

    def test_shell_folders(self):
        box = setup_with_box(self, "$<'$','$'>|$<'%','%'>|$<'&','&'>|$<26,4>")
        windows, system, program_files, quick_launch = box.text.split("|")
        self.assertEqual(windows.lower(), "c:\\windows")
        self.assertEqual(system.lower(), "c:\\windows\\system32")
        self.assertEqual(program_files.lower(), "c:\\program files")
        self.assertTrue(quick_launch.endswith("\\Microsoft\\Internet Explorer\\Quick Launch"),
                        quick_launch)
        self.assertTrue(quick_launch.lower().startswith("c:\\users\\"), quick_launch)

    def test_temporary_directory_is_the_probed_one(self):
        temp = self.dir / "temp"
        temp.mkdir()
        box = setup_with_box(self, "${TEMP}", win_env={"TMP": winpath(temp)})
        self.assertEqual(box.text, winpath(temp))  # inserted cleaned: no trailing backslash
        # A relative TMP fails the probe: the Windows directory's Temp is used.
        box = setup_with_box(self, "${TEMP}", win_env={"TMP": "relative\\dir"})
        self.assertEqual(box.text.lower(), "c:\\windows\\temp")

    def test_language_chosen_by_user_interface_language(self):
        # Wine reports 2052 under the GBK locale the harness uses; the last
        # table of the same primary language wins over an exact miss.
        languages = [{"id": 1033, "strings": {"1": "English", "3": "en"}},
                     {"id": 1028, "strings": {"1": "繁体", "3": "zh-TW"}},
                     {"id": 1031, "strings": {"1": "Deutsch", "3": "de"}}]
        box = setup_with_box(self, "$[3] ${LANGUAGE}", languages)
        self.assertEqual((box.caption, box.text), ("繁体", "zh-TW 1028"))


if __name__ == "__main__":
    unittest.main()
