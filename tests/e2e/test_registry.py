"""Registry and INI instructions from a real setup, checked from outside the
runtime: the registry through Wine's reg tool, the INI file by reading it.
One setup runs every case; what the script saw (outputs and error counts)
it writes into a results INI file."""
import os
import subprocess
import tempfile
import unittest

from harness import WineTestCase, build_setup, run, wine_env, winpath

LANG = {"id": 1033, "strings": {}}
BASE = "Software\\SatchelTests\\registry"


def reg(*args):
    """Wine's reg tool; its output through a file (not a pipe)."""
    with tempfile.TemporaryFile() as out:
        p = subprocess.run(["wine", "reg", *args], stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.DEVNULL, env=wine_env(), timeout=120)
        out.seek(0)
        return p.returncode, out.read().decode("utf-8", "replace")


def reg_tree(root):
    """Every key under root\\BASE: {subkey path: {value name: (type, data)}}."""
    code, text = reg("query", f"{root}\\{BASE}", "/s")
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith("HKEY_"):
            full = line.strip()
            current = keys.setdefault(full.split(BASE, 1)[1].lstrip("\\"), {})
        elif line.startswith("    ") and current is not None:
            parts = line.strip().split("    ")
            name = "" if parts[0] == "(Default)" else parts[0]
            current[name] = (parts[1], parts[2] if len(parts) > 2 else "")
    return keys


class Script:
    """Code that records what it saw: results go to [r] of an INI file."""

    def __init__(self, results):
        self.results = winpath(results)
        self.code = []

    def add(self, *instructions):
        self.code += instructions

    def record(self, name, text):
        self.code.append(["OP_WRITE_INI", "r", name, text, self.results, 1])

    def errors(self, name):
        """Records the error count since the last record, and clears it."""
        self.code += [["OP_GET_FLAG", 9, "RF_ERROR"]]
        self.record(name, "${9}")
        self.code += [["OP_SET_FLAG", "RF_ERROR", "0"]]

    def read(self, name, instruction):
        """Runs an instruction whose output is variable 3; records it and its errors."""
        self.code += [["OP_STR_COPY", 3, "unset"], instruction]
        self.record(name, "<${3}>")
        self.errors(name + ".errors")


def read_ini(path):
    sections, current = {}, None
    for line in path.read_bytes().decode("gbk").splitlines():
        line = line.strip()
        if line.startswith("["):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            k, v = line.split("=", 1)
            current[k] = v
    return sections


class RegistryAndIni(WineTestCase):
    def test_registry_and_ini(self):
        reg("delete", f"HKCU\\{BASE}", "/f")
        reg("delete", f"HKLM\\{BASE}", "/f")
        results = self.dir / "results.ini"
        ini = self.dir / "test.ini"
        s = Script(results)
        k = BASE
        blob = bytes(range(256)) * 19 + bytes(136)  # 5000 bytes
        s.add(
            # Root 0 under both values of the shell context.
            ["OP_WRITE_REG", 0, k, "cu", "abc", "REG_KIND_STRING", "REG_SZ"],
            ["OP_SET_FLAG", "RF_ALL_USERS", "1"],
            ["OP_WRITE_REG", 0, k, "lm", "machine", "REG_KIND_STRING", "REG_SZ"],
            ["OP_SET_FLAG", "RF_ALL_USERS", "0"],
            ["OP_WRITE_REG", "HKCU", k, "num", "0x10", "REG_KIND_NUMBER", "REG_DWORD"],
            ["OP_WRITE_REG", "HKCU", k, "neg", "0xFFFFFFFF", "REG_KIND_NUMBER", "REG_DWORD"],
            ["OP_WRITE_REG", "HKCU", k, "exp", "%SystemRoot%\\x", "REG_KIND_STRING", "REG_EXPAND_SZ"],
            ["OP_WRITE_REG", "HKCU", k, "bin", {"hex": blob.hex()}, "REG_KIND_BINARY", "REG_BINARY"],
            ["OP_WRITE_REG", "HKCU", k, "empty", 0, 2, "REG_SZ"],
            ["OP_WRITE_REG", "HKCU", k, "long", "x" * 1500 + "${0}" + "y" * 600, "REG_KIND_STRING", "REG_SZ"],
        )
        s.errors("write.errors")
        # Reading: the type-mismatch rules and the failures.
        s.read("number", ["OP_READ_REG", 3, "HKCU", k, "num", 1])
        s.read("empty_value", ["OP_READ_REG", 3, "HKCU", k, "empty", 0])
        s.read("dword_as_string", ["OP_READ_REG", 3, "HKCU", k, "neg", 0])
        s.read("dword_as_number", ["OP_READ_REG", 3, "HKCU", k, "neg", 1])
        s.read("string_as_number", ["OP_READ_REG", 3, "HKCU", k, "cu", 1])
        s.read("expand", ["OP_READ_REG", 3, "HKCU", k, "exp", 0])
        s.read("binary", ["OP_READ_REG", 3, "HKCU", k, "bin", 0])
        s.read("too_long", ["OP_READ_REG", 3, "HKCU", k, "long", 0])
        s.read("missing_value", ["OP_READ_REG", 3, "HKCU", k, "nope", 0])
        s.read("missing_key", ["OP_READ_REG", 3, "HKCU", k + "\\nope", "cu", 0])
        # Enumeration, in a key of two values and two subkeys.
        e = k + "\\enum"
        s.add(["OP_WRITE_REG", "HKCU", e, "v1", "1", 1, 1],
              ["OP_WRITE_REG", "HKCU", e, "v2", "2", 1, 1],
              ["OP_WRITE_REG", "HKCU", e + "\\k1", "", "", 1, 1],
              ["OP_WRITE_REG", "HKCU", e + "\\k2", "", "", 1, 1])
        for i in range(3):
            s.read(f"value{i}", ["OP_ENUM_REG", 3, "HKCU", e, str(i), 0])
            s.read(f"subkey{i}", ["OP_ENUM_REG", 3, "HKCU", e, str(i), 1])
        # Deleting: a value, trees with and without the only-if-empty bit.
        for tree in ("kept", "gone"):
            s.add(["OP_WRITE_REG", "HKCU", f"{k}\\{tree}\\a\\b", "v", "1", 1, 1],
                  ["OP_WRITE_REG", "HKCU", f"{k}\\{tree}\\c", "v", "1", 1, 1])
        s.add(["OP_SET_FLAG", "RF_ERROR", "0"],
              ["OP_DELETE_REG", 0, "HKCU", k, "num", 0])
        s.errors("delete_value.errors")
        s.add(["OP_DELETE_REG", 0, "HKCU", k + "\\kept", 0, 3])
        s.errors("delete_kept.errors")
        s.add(["OP_DELETE_REG", 0, "HKCU", k + "\\gone", 0, 1])
        s.errors("delete_gone.errors")
        s.add(["OP_DELETE_REG", 0, "HKCU", k + "\\gone", 0, 1])
        s.errors("delete_again.errors")
        # An empty subkey names no key: nothing under the root goes.
        s.add(["OP_WRITE_REG", "HKCU", k + "\\canary", "v", "1", 1, 1],
              ["OP_DELETE_REG", 0, "HKCU", "${5}", 0, 1])
        s.errors("delete_empty.errors")
        # INI: writes, key and section deletion, reads with the marker.
        f = winpath(ini)
        s.add(["OP_WRITE_INI", "s", "a", "1", f, 1],
              ["OP_WRITE_INI", "s", "b", "2", f, 1],
              ["OP_WRITE_INI", "s", "n", "!N~", f, 1],
              ["OP_WRITE_INI", "t", "c", "3", f, 1],
              ["OP_WRITE_INI", "s", "b", 0, f, 0],
              ["OP_WRITE_INI", "t", 0, 0, f, 0])
        s.errors("ini_write.errors")
        s.read("ini_a", ["OP_READ_INI", 3, "s", "a", f])
        s.read("ini_deleted_key", ["OP_READ_INI", 3, "s", "b", f])
        s.read("ini_deleted_section", ["OP_READ_INI", 3, "t", "c", f])
        s.read("ini_marker_value", ["OP_READ_INI", 3, "s", "n", f])
        description = {
            "languages": [LANG],
            "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
            "code": [{"label": "main"}, *s.code, ["OP_RETURN"]],
        }
        exe = build_setup(description, self.dir / "setup.exe")
        self.assertRan(run(exe, "/S"), 0)

        r = read_ini(results)["r"]
        cu, lm = reg_tree("HKCU"), reg_tree("HKLM")
        values = cu[""]
        self.assertEqual(r["write.errors"], "0")
        self.assertEqual(values["cu"], ("REG_SZ", "abc"))
        self.assertNotIn("lm", values)
        self.assertEqual(lm[""], {"lm": ("REG_SZ", "machine")})
        self.assertEqual(values["neg"], ("REG_DWORD", "0xffffffff"))
        self.assertEqual(values["exp"], ("REG_EXPAND_SZ", "%SystemRoot%\\x"))
        self.assertEqual(values["bin"], ("REG_BINARY", blob[:3072].hex().upper()))
        # reg query shows a stale buffer for a value of no bytes; export does not.
        self.assertEqual(values["empty"][0], "REG_SZ")
        exported = self.dir / "export.reg"
        reg("export", f"HKCU\\{BASE}", winpath(exported), "/y")
        self.assertTrue('\n"empty"=""\r\n' in exported.read_bytes().decode("utf-16"), "no empty value exported")

        self.assertEqual((r["number"], r["number.errors"]), ("<16>", "0"))
        self.assertEqual((r["empty_value"], r["empty_value.errors"]), ("<>", "0"))
        self.assertEqual((r["dword_as_string"], r["dword_as_string.errors"]), ("<-1>", "1"))
        self.assertEqual((r["dword_as_number"], r["dword_as_number.errors"]), ("<-1>", "0"))
        self.assertEqual((r["string_as_number"], r["string_as_number.errors"]), ("<abc>", "1"))
        self.assertEqual((r["expand"], r["expand.errors"]), ("<%SystemRoot%\\x>", "0"))
        for case in ("binary", "too_long", "missing_value", "missing_key"):
            self.assertEqual((r[case], r[case + ".errors"]), ("<>", "1"), case)

        self.assertEqual(sorted([r["value0"], r["value1"]]), ["<v1>", "<v2>"])
        self.assertEqual(sorted([r["subkey0"], r["subkey1"]]), ["<k1>", "<k2>"])
        self.assertEqual((r["value0.errors"], r["subkey0.errors"]), ("0", "0"))
        self.assertEqual((r["value2"], r["value2.errors"]), ("<>", "1"))  # past the last value
        self.assertEqual((r["subkey2"], r["subkey2.errors"]), ("<>", "0"))  # past the last subkey

        self.assertEqual(r["delete_value.errors"], "0")
        self.assertNotIn("num", values)
        self.assertEqual(r["delete_kept.errors"], "1")
        self.assertIn("kept\\a\\b", cu)
        self.assertIn("kept\\c", cu)
        self.assertEqual(r["delete_gone.errors"], "0")
        self.assertFalse([key for key in cu if key.startswith("gone")])
        self.assertEqual(r["delete_again.errors"], "1")
        self.assertEqual(r["delete_empty.errors"], "1")
        self.assertIn("canary", cu)

        self.assertEqual(r["ini_write.errors"], "0")
        self.assertEqual(read_ini(ini), {"s": {"a": "1", "n": "!N~"}})
        self.assertEqual((r["ini_a"], r["ini_a.errors"]), ("<1>", "0"))
        for case in ("ini_deleted_key", "ini_deleted_section", "ini_marker_value"):
            self.assertEqual((r[case], r[case + ".errors"]), ("<>", "1"), case)


if __name__ == "__main__":
    unittest.main()
