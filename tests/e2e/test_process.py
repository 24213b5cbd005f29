"""Processes, plug-in libraries, shortcuts and the reboot request from real
setups under Wine. What the script saw goes to a results INI file; files
and shortcuts are read from outside the runtime."""
import shutil
import subprocess
import tempfile
import unittest

from harness import DIST, DRIVE_C, HELPERS, PLUGINS, ROOT, WineTestCase, build_setup, run, wine_env, winpath
from test_registry import Script, read_ini, reg

# Reference -k is language string k - 1.
LANG = {"id": 2052, "strings": {"23": "安装程序已损坏"}}


def read_link(path):
    """The fields of a shell link as IShellLinkA reports them inside Wine."""
    with tempfile.TemporaryFile() as out:
        p = subprocess.run(["wine", str(HELPERS / "lnkread.exe"), winpath(path)], stdin=subprocess.DEVNULL,
                           stdout=out, stderr=subprocess.DEVNULL, env=wine_env(), timeout=120)
        out.seek(0)
        text = out.read().decode("gbk")
    assert p.returncode == 0, f"lnkread failed ({p.returncode}): {text}"
    return dict(line.split("\t", 1) for line in text.splitlines() if "\t" in line)


def reg_values(key):
    """{name: (type, data)} of one key, through Wine's reg tool."""
    values = {}
    for line in reg("query", key)[1].splitlines():
        parts = line.strip().split("    ")
        if line.startswith("    ") and len(parts) >= 2:
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


def link_header(path):
    """(icon index, show command, hot key) from the link file's fixed header:
    Wine's IShellLinkA does not report a loaded show command."""
    import struct
    return struct.unpack_from("<iIH", path.read_bytes(), 56)


def setup(test, code, name="setup"):
    description = {
        "languages": [LANG],
        "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
        "code": [{"label": "main"}, *code, ["OP_RETURN"]],
    }
    return build_setup(description, test.dir / f"{name}.exe")


class Plugins(WineTestCase):
    def test_plugin_calls(self):
        lib = self.dir / "lib"
        lib.mkdir()
        for name in ("example.dll", "relay.dll"):
            shutil.copy(PLUGINS / name, lib / name)
        # Beside the setup and in its working directory: never loaded by a bare name.
        shutil.copy(PLUGINS / "example.dll", self.dir / "example.dll")
        example, relay = winpath(lib / "example.dll"), winpath(lib / "relay.dll")
        s = Script(self.dir / "results.ini")

        def call(function, keep=0, reuse=0, dll=example, plain=0):
            return ["OP_CALL_LIBRARY", dll, function, plain, keep, reuse]

        def pop(name):
            s.add(["OP_STACK", 3, 1])
            s.record(name, "<${3}>")

        s.add(["OP_STACK", "foo"], ["OP_STACK", "bar"], call("Concat"))
        pop("concat")
        s.errors("concat.errors")
        # A kept module is reused with its globals; a free drops it.
        s.add(call("Counter", keep=1))
        s.record("count1", "${0}")
        s.add(call("Counter", keep=1, reuse=1))
        s.record("count2", "${0}")
        s.add(call("Missing", reuse=1))  # missing function: fails, still frees
        s.errors("missing.errors")
        s.add(call("Missing", reuse=1))
        s.add(call("Counter", reuse=1))
        s.record("count_after_free", "${0}")
        s.add(["OP_SET_FLAG", "RF_ERROR", "0"])
        # Flags, script code run from the plug-in, the path cleaner.
        s.add(["OP_STACK", "42"], ["OP_STACK", "6"], call("SetFlag"), ["OP_GET_FLAG", 3, 6])
        s.record("flag6", "${3}")
        s.add(["OP_STACK", "{sub}"], call("Call"))
        pop("call")
        s.record("sub_ran", "${7}")
        s.add(["OP_STACK", "C:\\a|b\\c?  \\\\"], call("CleanPath"))
        pop("clean")
        s.add(call("Parent"))
        s.record("parent", "${1}")
        s.errors("plugin.errors")
        # A dependency beside the plug-in; no bare names.
        s.add(["OP_STACK", "x"], ["OP_STACK", "y"], call("Relay", dll=relay))
        pop("relay")
        s.errors("relay.errors")
        s.add(["OP_STACK", "x"], ["OP_STACK", "y"], call("Concat", dll="example.dll"))
        pop("bare_name")
        s.errors("bare_name.errors")
        # Plain calls, and no loading while COM failed.
        s.add(call("Succeeds", plain="plain call: "))
        s.errors("plain_ok.errors")
        s.add(call("Fails", plain="plain call: "))
        s.errors("plain_fails.errors")
        s.add(["OP_SET_FLAG", "RF_COM_STATUS", "-1"], call("Counter"), ["OP_SET_FLAG", "RF_COM_STATUS", "0"])
        s.errors("com.errors")
        s.record("count_com", "${0}")
        s.add(["OP_RETURN"], {"label": "sub"}, ["OP_STR_COPY", 7, "yes"], ["OP_RETURN"])

        # The plug-in pops the index of "sub" as text.
        code = s.code
        index = sum(1 for e in code[:code.index({"label": "sub"})] if isinstance(e, list))
        code = [(["OP_STACK", str(index)] if e == ["OP_STACK", "{sub}"] else e) for e in code]
        exe = setup(self, code)
        self.assertRan(run(exe, "/S", cwd=self.dir), 0)
        r = read_ini(self.dir / "results.ini")["r"]
        self.assertEqual((r["concat"], r["concat.errors"]), ("<foobar>", "0"))
        self.assertEqual((r["count1"], r["count2"]), ("1", "2"))
        self.assertEqual(r["missing.errors"], "1")
        self.assertEqual(r["count_after_free"], "1")
        self.assertEqual(r["flag6"], "42")
        self.assertEqual((r["call"], r["sub_ran"]), ("<ok>", "yes"))
        self.assertEqual(r["clean"], "<C:\\ab\\c>")
        self.assertEqual(r["parent"], "0")
        self.assertEqual(r["plugin.errors"], "0")
        self.assertEqual((r["relay"], r["relay.errors"]), ("<xy>", "0"))
        self.assertEqual((r["bare_name"], r["bare_name.errors"]), ("<y>", "1"))
        self.assertEqual((r["plain_ok.errors"], r["plain_fails.errors"]), ("0", "1"))
        self.assertEqual((r["com.errors"], r["count_com"]), ("1", "1"))


class Processes(WineTestCase):
    def test_exec_shell_exec_and_shortcuts(self):
        out = self.dir / "out"
        target = self.dir / "app.exe"
        shutil.copy(HELPERS / "lnkread.exe", target)
        s = Script(self.dir / "results.ini")
        s.add(["OP_CREATE_DIR", winpath(out), 1],
              ["OP_STR_COPY", 5, "unset"],
              ["OP_EXEC", "cmd.exe /c exit 3", 5, 1])
        s.record("exit_code", "${5}")
        s.errors("exit_code.errors")
        s.add(["OP_EXEC", "cmd.exe /c exit 3", {"raw": -1}, 1])
        s.errors("no_variable.errors")
        s.add(["OP_STR_COPY", 5, "unset"],
              ["OP_EXEC", "cmd.exe /c exit 3", 5, 0])
        s.record("no_wait", "${5}")
        s.add(["OP_EXEC", "cmd.exe /c echo exec>exec.txt", {"raw": -1}, 1],
              ["OP_EXEC", winpath(self.dir / "missing.exe"), {"raw": -1}, 1])
        s.errors("missing.errors")
        s.add(["OP_SHELL_EXEC", "", "cmd.exe", "/c echo shell>shell.txt", "SW_HIDE"])
        s.errors("shell.errors")
        # Shortcuts: every field, a web address, a link that cannot be saved.
        s.add(["OP_CREATE_SHORTCUT", winpath(self.dir / "app.lnk"), winpath(target), "--flag \"a b\"",
               winpath(self.dir / "app.ico"),
               {"iconIndex": 2, "show": "SW_SHOWMAXIMIZED", "hotkey": "0x46",
                "hotkeyModifiers": ["HOTKEYF_CONTROL", "HOTKEYF_ALT"]},
               "说明 text"],
              ["OP_CREATE_SHORTCUT", winpath(self.dir / "plain.lnk"), winpath(target), "",
               winpath(self.dir / "app.ico"), 0, ""],
              ["OP_CREATE_SHORTCUT", winpath(self.dir / "web.lnk"), "http://example.com/a?b=c", "", "", 0, ""])
        s.errors("shortcuts.errors")
        s.add(["OP_CREATE_SHORTCUT", winpath(self.dir / "nodir" / "x.lnk"), winpath(target), "", "", 0, ""])
        s.errors("unsaved.errors")
        exe = setup(self, s.code)
        self.assertRan(run(exe, "/S"), 0)
        r = read_ini(self.dir / "results.ini")["r"]
        self.assertEqual((r["exit_code"], r["exit_code.errors"]), ("3", "0"))
        self.assertEqual(r["no_variable.errors"], "1")
        self.assertEqual(r["no_wait"], "unset")
        self.assertEqual(r["missing.errors"], "1")
        self.assertEqual((out / "exec.txt").read_text().strip(), "exec")
        self.assertEqual(r["shell.errors"], "0")
        self.assertEqual(r["shortcuts.errors"], "0")
        self.assertEqual(r["unsaved.errors"], "1")

        link = read_link(self.dir / "app.lnk")
        self.assertEqual(link["target"], winpath(target))
        self.assertEqual(link["arguments"], "--flag \"a b\"")
        self.assertEqual(link["workdir"], winpath(out))
        self.assertEqual((link["icon"], link["icon_index"]), (winpath(self.dir / "app.ico"), "2"))
        self.assertEqual(link["hotkey"], str(0x0646))
        self.assertEqual(link_header(self.dir / "app.lnk"), (2, 3, 0x0646))
        self.assertEqual(link["description"], "说明 text")
        plain = read_link(self.dir / "plain.lnk")
        self.assertEqual((plain["hotkey"], plain["icon_index"]), ("0", "0"))
        self.assertEqual(link_header(self.dir / "plain.lnk"), (0, 1, 0))
        web = read_link(self.dir / "web.lnk")
        # Passed on uncleaned ("?" and ":" kept); Wine's link object then
        # takes it for a name relative to the working directory.
        self.assertIn("http:", web["target"])
        self.assertTrue(web["target"].endswith("a?b=c"), web["target"])
        self.assertEqual(web["workdir"], winpath(out))

    def test_programs_are_never_taken_from_the_setup_folder_or_the_working_directory(self):
        """A program named without a folder comes from the system folder, the
        Windows folder or an absolute PATH entry; an unquoted one with spaces
        is its longest existing part. Markers planted beside the setup, in the
        working directory and at the shorter part show any other choice."""
        downloads, work, apps, on_path = (self.dir / n for n in ("downloads", "work", "p", "on path"))
        for folder in (downloads, work, apps / "My Apps", on_path):
            folder.mkdir(parents=True)
        planted = [downloads / "cmd.exe", downloads / "regsvr32.exe", work / "cmd.exe",
                   work / "regsvr32.exe", work / "onlyhere.exe", apps / "My.exe"]
        for path in planted + [apps / "My Apps" / "tool.exe", on_path / "pathtool.exe"]:
            shutil.copy(HELPERS / "marker.exe", path)
        system = "C:\\windows\\system32"
        s = Script(self.dir / "results.ini")
        s.add(["OP_CREATE_DIR", winpath(work), 1])
        # (name, command line): each records its exit code and error count.
        cases = [("cmd", "cmd.exe /c exit 7"),
                 ("unquoted", winpath(apps / "My Apps" / "tool.exe") + " arg"),
                 ("quoted", f'"{winpath(apps / "My Apps" / "tool.exe")}" arg'),
                 ("on_path", "pathtool arg"),
                 ("working_dir", "onlyhere.exe")]
        for name, line in cases:
            s.add(["OP_STR_COPY", 5, "none"], ["OP_EXEC", line, 5, 1])
            s.record(name, "${5}")
            s.errors(name + ".errors")
        s.read("search", ["OP_SEARCH_PATH", 3, "regsvr32.exe"])
        s.read("search_working_dir", ["OP_SEARCH_PATH", 3, "onlyhere.exe"])
        exe = build_setup({"languages": [LANG], "sections": [{"name": "main", "flags": ["SF_SELECTED"],
                                                               "code": "main"}],
                           "code": [{"label": "main"}, *s.code, ["OP_RETURN"]]}, downloads / "setup.exe",
                          base_dir=self.dir)
        path = f"{system};C:\\windows;.;work;{winpath(on_path)}"
        self.assertRan(run(exe, "/S", win_env={"PATH": path}), 0)
        r = read_ini(self.dir / "results.ini")["r"]
        self.assertEqual((r["cmd"], r["cmd.errors"]), ("7", "0"))
        self.assertEqual((r["unquoted"], r["unquoted.errors"]), ("42", "0"))
        self.assertEqual((r["quoted"], r["quoted.errors"]), ("42", "0"))
        self.assertEqual((r["on_path"], r["on_path.errors"]), ("42", "0"))
        self.assertEqual((r["working_dir"], r["working_dir.errors"]), ("none", "1"))
        self.assertEqual((r["search"].lower(), r["search.errors"]), (f"<{system.lower()}\\regsvr32.exe>", "0"))
        self.assertEqual((r["search_working_dir"], r["search_working_dir.errors"]), ("<>", "1"))
        self.assertEqual([p.name for p in planted if p.with_name(p.name + ".ran").exists()], [])
        # The started program gets the command line unchanged.
        self.assertEqual((on_path / "pathtool.exe.ran").read_text(), "pathtool arg")

    def test_documented_example_writes_uninstall_entry_and_start_menu_shortcut(self):
        exe = self.dir / "example.exe"
        r = subprocess.run([str(DIST / "mksetup"), str(ROOT / "examples" / "uninstall-entry.json"),
                            "-o", str(exe)], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        install = self.dir / "installed"
        self.assertRan(run(exe, f"/S /D={winpath(install)}"), 0)
        key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SatchelExample"
        values = reg_values(key)
        self.assertEqual(values["DisplayName"], ("REG_SZ", "Satchel Example"))
        self.assertEqual(values["UninstallString"], ("REG_SZ", f'"{winpath(install)}\\uninst.exe"'))
        self.assertEqual(values["NoModify"], ("REG_DWORD", "0x1"))
        links = [link for top in ("ProgramData", "users") for link in
                 (DRIVE_C / top).glob("**/Start Menu/Programs/Satchel Example/Satchel Example.lnk")]
        self.assertEqual(len(links), 1)
        self.assertEqual(read_link(links[0])["target"], winpath(install / "app.txt"))

    def test_reboot_request_without_the_guard_stops_the_script(self):
        # In CB_INIT, before any window: the box is shown, the abort ends the run.
        description = {
            "languages": [LANG],
            "callbacks": {"CB_INIT": "init"},
            "code": [{"label": "init"}, ["OP_REQUEST_REBOOT", {"raw": 1}],
                     ["OP_SET_FLAG", "RF_EXIT_CODE", "7"], ["OP_RETURN"]],
        }
        result = run(build_setup(description, self.dir / "setup.exe"), answers=[1])
        self.assertRan(result, 2)
        self.assertEqual([(b.text, b.answer) for b in result.boxes], [("安装程序已损坏", 1)])


if __name__ == "__main__":
    unittest.main()
