"""The integrity check on a real setup: a damaged CRC dword fails unless
/NCRC skips the check, which PH_FORCE_CRC overrides; bytes appended after
the payload are ignored; a header-level PH_SILENT makes the run silent."""
import unittest

from harness import IDOK, WineTestCase, build_setup, one_section, run, with_wizard

DAMAGED = "注意：安装包程序下载不完整或者已被破坏。"


def description(payload_flags=(), box=False):
    code = [["OP_MESSAGE_BOX", "0x200000", "shown", 0, 0, 0, 0]] if box else []
    return with_wizard(one_section({"id": 2052, "strings": {"1": "校验测试"}},
                                   [*code, ["OP_SET_FLAG", "RF_EXIT_CODE", "7"]], payloadFlags=list(payload_flags)))


class IntegrityCheck(WineTestCase):
    def build(self, name, **kw):
        return build_setup(description(**kw), self.dir / name)

    def damage_crc(self, exe):
        data = bytearray(exe.read_bytes())
        data[-1] ^= 0x5A  # the stored CRC is the last dword
        exe.write_bytes(bytes(data))

    def test_crc_damage_and_ncrc(self):
        exe = self.build("setup.exe")
        self.assertRan(run(exe, "/S"), 7)
        self.damage_crc(exe)
        for args, code in [("/S", 2), ("/NCRC /S", 7), ("/S /NCRC", 7), ("/ncrc /S", 2)]:
            with self.subTest(args=args):
                r = run(exe, args)
                self.assertRan(r, code)
                if code == 2:
                    self.assertTrue(r.boxes and r.boxes[0].text.startswith(DAMAGED), r.output)

    def test_force_crc_wins_over_ncrc(self):
        exe = self.build("setup.exe", payload_flags=["PH_FORCE_CRC"])
        self.damage_crc(exe)
        self.assertRan(run(exe, "/NCRC /S"), 2)

    def test_trailing_bytes_are_ignored(self):
        exe = self.build("setup.exe")
        with open(exe, "ab") as f:
            f.write(b"\xA5" * 4096)
        self.assertRan(run(exe, "/S"), 7)

    def test_silent_from_the_payload_header(self):
        # The box's silent answer (bits 21..31 = 1) is taken without showing it.
        exe = self.build("silent.exe", payload_flags=["PH_SILENT"], box=True)
        r = run(exe, "")
        self.assertRan(r, 7)
        self.assertEqual(r.boxes, [])
        loud = self.build("loud.exe", box=True)
        r = run(loud, "", answers=[IDOK])
        self.assertRan(r, 7)
        self.assertEqual([b.text for b in r.boxes], ["shown"])


if __name__ == "__main__":
    unittest.main()
