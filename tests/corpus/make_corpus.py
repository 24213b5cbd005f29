#!/usr/bin/env python3
"""Makes the corpus of damaged setups: a few small setups built with
dist/mksetup, then damaged one way each (truncated at a structural boundary,
CRC wrong, header fields, blocks, language tables, operands, jump targets,
item lengths, LZMA properties, patch lists). Nothing binary is committed:
the corpus test runs this into a scratch directory.

    python3 tests/corpus/make_corpus.py OUT_DIR [--mksetup PATH] [--uninstaller]

--uninstaller makes the same files from a base whose payload header carries
PH_UNINSTALLER, for the uninstaller mode.

The name says what the runtime must do with a file, in every mode:
  bad-*          refused at load: the damaged-payload message, exit code 2
  bad-install-*  loads, then the installation fails cleanly: the script's
                 CB_INSTALL_FAILED sets exit code 8 (bad-install-data-* and
                 bad-install-stream-*: after the extraction's read-error box)
  good-*         loads and runs to its end: CB_INSTALL_SUCCESS sets exit code 7
Every file must end so, quickly, without a crash."""
import argparse
import json
import lzma
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "format"))
import satchel_format as fmt  # noqa: E402

C = fmt.CONST
PH_NO_CRC = C["PH_NO_CRC"]
MAGIC = fmt.MAGIC
PAYLOAD_HEADER = fmt.SIZE["PayloadHeader"]
LANG_FIXED = C["LANG_TABLE_FIXED"]
INSTRUCTION = fmt.SIZE["Instruction"]
# ScriptHeader and SectionRecord field offsets inside their records.
SH, SR = fmt.OFFSET["ScriptHeader"], fmt.OFFSET["SectionRecord"]
BLOCKS, LANG_TABLE_SIZE, CALLBACKS, REG_KEY = SH["blocks"], SH["langTableSize"], SH["callbacks"], SH["installDirRegKey"]
PAGES, SECTIONS, CODE, STRINGS, LANGTABLES, CTLCOLORS, BGFONT = (
    C[f"BLOCK_{n}"] for n in ("PAGES", "SECTIONS", "INSTRUCTIONS", "STRINGS", "LANGTABLES", "CTLCOLORS", "BGFONT"))
CODE_ENTRY = SR["codeEntry"]

OPS = fmt.OPCODES
NUMBERS = {number: (name, kinds) for name, (number, kinds) in OPS.items()}

# The base: an install page that closes itself (the interactive run needs no
# clicks), success and failure callbacks that set the exit code, a data item
# to extract, and a run of probe instructions of every operand kind that the
# operand cases damage (the code before "probe" stays intact).
BASE = {
    "encoding": "GBK",
    "flags": ["SH_AUTO_CLOSE"],
    "compression": {"preset": 0},
    "defaultInstallDir": "${TEMP}\\corpus-default",
    "callbacks": {"CB_INSTALL_SUCCESS": "done", "CB_INSTALL_FAILED": "failed"},
    "languages": [{"id": 2052, "strings": {"1": "损坏测试 $[2]", "2": "二", "3": "seven..",
                                                 "17": "读取失败: ", "22": "无法写入: "}}],
    "pages": [{"kind": "PAGE_INSTFILES", "flags": 0}, {"kind": "PAGE_COMPLETED", "flags": ["PF_NEXT_ENABLED"]}],
    "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
    "controlColors": [{"textColor": 1}],
    "code": [
        {"label": "main"},
        ["OP_CREATE_DIR", "${INSTDIR}", 1],
        ["OP_EXTRACT_FILE", 0, "a.txt", {"text": "the corpus file, " * 40}, -1, -1, 0],
        {"label": "probe"},
        ["OP_STR_COPY", 0, "$[1] ${INSTDIR} $<'&','&'>", "0", "0"],
        ["OP_INT_OP", 1, "${0}", "3", "INTOP_ADD"],
        ["OP_INT_FMT", 2, "%d", "${1}"],
        ["OP_INT_CMP", "${1}", "5", "next", "next", "next"],
        {"label": "next"},
        ["OP_STR_CMP", "${0}", "x", "sub2", "sub2", 0],
        {"label": "sub2"},
        ["OP_CALL", "sub"],
        ["OP_IF_FLAG", "after", "after", "RF_ERROR", 0],
        {"label": "after"},
        ["OP_GET_FLAG", 3, "RF_SILENT"],
        ["OP_STACK", "pushed", 0, 0],
        ["OP_STACK", 4, 1, 0],
        ["OP_STR_LEN", 5, "${4}"],
        ["OP_ENV_STR", 6, "%TEMP%", 1],
        ["OP_FULL_PATH", "${INSTDIR}\\a.txt", 7, 0],
        ["OP_IF_FILE_EXISTS", "${INSTDIR}\\a.txt", "exists", 0],
        {"label": "exists"},
        ["OP_SECTION_PROP", "0", "${8}", 1, 0, ""],
        ["OP_CONTROL_COLORS", "0", {"colors": 0}],
        ["OP_FILE_TIME", 9, 10, "${INSTDIR}\\a.txt"],
        ["OP_JUMP", "end"],
        {"label": "end"},
        ["OP_RETURN"],
        {"label": "sub"},
        ["OP_STR_LEN", 11, "abc"],
        ["OP_RETURN"],
        {"label": "done"},
        ["OP_SET_FLAG", "RF_EXIT_CODE", "7"],
        ["OP_RETURN"],
        {"label": "failed"},
        ["OP_SET_FLAG", "RF_EXIT_CODE", "8"],
        ["OP_RETURN"],
    ],
}


def le32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def put32(b, at, v):
    struct.pack_into("<I", b, at, v & 0xFFFFFFFF)


class Setup:
    """A built setup taken apart: prefix, payload flags, stream properties and
    the decompressed stream (the header item starts at 4)."""

    def __init__(self, data):
        h, self.flags, self.header_size, total = fmt.find_payload(data)
        self.prefix = bytes(data[:h])
        start, end = fmt.stream_range(h, self.flags, total)
        stream = data[start:end]
        self.props = stream[:fmt.PROPS_SIZE]
        self.file = bytes(data)
        self.h = h
        self.plain = bytearray(lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[self.filter()]).decompress(
            stream[fmt.PROPS_SIZE:]))

    def filter(self):
        return {"id": lzma.FILTER_LZMA1, **fmt.lzma_props(self.props)}

    def block(self, i):
        return le32(self.plain, 4 + BLOCKS + 8 * i), le32(self.plain, 8 + BLOCKS + 8 * i)

    def instructions(self):
        """(plain offset, opcode name, kinds) of every instruction."""
        start, _ = self.block(CODE)
        end = 4 + le32(self.plain, 0)
        out = []
        for at in range(4 + start, end - INSTRUCTION + 1, INSTRUCTION):
            name, kinds = NUMBERS.get(le32(self.plain, at), ("?", "------"))
            out.append((at, name, kinds))
        return out

    def probes(self):
        """The instructions from the first OP_STR_COPY to the end of main."""
        code = self.instructions()
        first = next(i for i, c in enumerate(code) if c[1] == "OP_STR_COPY")
        last = next(i for i in range(first, len(code)) if code[i][1] == "OP_RETURN")
        return code[first:last]

    def frame(self, plain=None, flags=None, header_size=None, stream=None, crc=True):
        if stream is None:
            stream = self.props + lzma.compress(
                bytes(self.plain if plain is None else plain), format=lzma.FORMAT_RAW, filters=[self.filter()])
        flags = self.flags if flags is None else flags
        has_crc = not flags & PH_NO_CRC
        body = self.prefix + struct.pack("<I", flags) + MAGIC + struct.pack(
            "<II", self.header_size if header_size is None else header_size,
            PAYLOAD_HEADER + len(stream) + 4 * has_crc) + stream
        if has_crc:
            crc_value = zlib.crc32(body[fmt.crc_start(len(self.prefix)):])
            body += struct.pack("<I", crc_value if crc else crc_value ^ 0x5A5A5A5A)
        return body


def damaged_plain(base, change):
    plain = bytearray(base.plain)
    change(plain)
    return base.frame(plain)


def cases(base):
    """name -> file bytes."""
    out = {}
    f, h = base.file, base.h
    item = le32(base.plain, 0)
    out["good-baseline"] = base.frame()

    # Truncation of the file at each structural boundary.
    end = len(f)
    # (A file cut inside the runtime's own image is no program the system starts.)
    after = h + PAYLOAD_HEADER
    for name, at in [("at-payload-header", h), ("in-payload-header", after - 1),
                     ("after-payload-header", after), ("in-properties", after + 3),
                     ("after-properties", after + fmt.PROPS_SIZE),
                     ("mid-stream", (after + fmt.PROPS_SIZE + end) // 2), ("before-crc", end - 4), ("in-crc", end - 1)]:
        out[f"bad-truncated-{name}"] = f[:at]
    # CRC and payload header fields.
    out["bad-crc-wrong"] = base.frame(crc=False)
    flipped = bytearray(f)
    flipped[(h + 40 + end) // 2] ^= 0x10
    out["bad-crc-stream-byte-changed"] = bytes(flipped)
    for name, total in [("total-past-file", len(f) - h + 1), ("total-below-minimum", 32), ("total-huge", 0xFFFFFFFF)]:
        g = bytearray(f)
        put32(g, h + 24, total)
        out[f"bad-payload-{name}"] = bytes(g)
    for name, size in [("zero", 0), ("one-more-than-item", item + 1), ("2gb", 0x80000000), ("max", 0xFFFFFFFF)]:
        out[f"bad-header-size-{name}"] = base.frame(header_size=size)
    short = struct.pack("<I", 100) + base.plain[4:104] + base.plain[4 + item:]
    out["bad-header-item-below-fixed-part"] = base.frame(short, header_size=100)
    # The decompressed stream cut inside the header item, or right after it
    # (then the data item to extract is missing).
    for name, at in [("in-length-word", 2), ("in-fixed-part", 4 + 150), ("in-blocks", 4 + item - 3)]:
        out[f"bad-stream-ends-{name}"] = base.frame(base.plain[:at])
    out["bad-install-stream-ends-after-header-item"] = base.frame(base.plain[:4 + item])
    out["bad-install-stream-ends-in-data-item"] = base.frame(base.plain[:4 + item + 20])

    # Blocks.
    def set_block(i, offset=None, count=None):
        def change(p):
            if offset is not None:
                put32(p, 4 + BLOCKS + 8 * i, offset)
            if count is not None:
                put32(p, 8 + BLOCKS + 8 * i, count)
        return change

    for bname, i in [("pages", PAGES), ("sections", SECTIONS), ("strings", STRINGS), ("langtables", LANGTABLES)]:
        out[f"bad-block-{bname}-outside-item"] = damaged_plain(base, set_block(i, offset=item + 16))
        out[f"bad-block-{bname}-offset-max"] = damaged_plain(base, set_block(i, offset=0xFFFFFFF0))
    for bname, i in [("pages", PAGES), ("sections", SECTIONS), ("langtables", LANGTABLES)]:
        out[f"bad-block-{bname}-records-past-item"] = damaged_plain(base, set_block(i, count=0x01000000))
    out["bad-no-language-table"] = damaged_plain(base, set_block(LANGTABLES, count=0))
    out["bad-language-stride-below-fixed-part"] = damaged_plain(base, lambda p: put32(p, 4 + LANG_TABLE_SIZE, 9))
    # Blocks that only overlap, or reach to the item's end, still load: the
    # readers check every index and offset where they use it.
    code_start, _ = base.block(CODE)
    strings_start, _ = base.block(STRINGS)
    out["bad-block-ctlcolors-outside-item"] = damaged_plain(base, set_block(CTLCOLORS, offset=item + 100))
    out["good-blocks-ctlcolors-overlap-code"] = damaged_plain(base, set_block(CTLCOLORS, offset=code_start + 3))
    out["good-blocks-bgfont-overlaps-strings"] = damaged_plain(base, set_block(BGFONT, offset=strings_start))
    out["good-block-bgfont-at-item-end"] = damaged_plain(base, set_block(BGFONT, offset=item - 4))
    out["good-block-code-count-beyond"] = damaged_plain(base, set_block(CODE, count=0x7FFFFFFF))
    # Language tables short: a stride with no string entries, or entries
    # pointing past the strings block.
    out["good-language-table-without-strings"] = damaged_plain(base, lambda p: put32(p, 4 + LANG_TABLE_SIZE, LANG_FIXED))

    def lang_offsets_outside(p):
        start, _ = base.block(LANGTABLES)
        stride = le32(p, 4 + LANG_TABLE_SIZE)
        for k in range((stride - LANG_FIXED) // 4):
            put32(p, 4 + start + LANG_FIXED + 4 * k, 0x7FFFFFF0 - k)
    out["good-language-strings-outside-strings-block"] = damaged_plain(base, lang_offsets_outside)

    def lang_self_reference(p):
        # Language string 2 is "二": make it "$[2]" by rewriting its bytes.
        start, _ = base.block(LANGTABLES)
        at = 4 + strings_start + le32(p, 4 + start + LANG_FIXED + 4 * 2)
        p[at:at + 3] = bytes([255, 0x82, 0x80])
    out["good-language-string-refers-to-itself"] = damaged_plain(base, lang_self_reference)
    # Header fields out of range.
    def header_fields(p):
        for k in range(10):
            put32(p, 4 + CALLBACKS + 4 * k, [0x7FFFFFF0, 0xFFFFFFFE][k % 2] if k not in (1, 2) else le32(p, 4 + CALLBACKS + 4 * k))
        put32(p, 4 + REG_KEY, 0x7FFFFFF0)
        put32(p, 4 + REG_KEY + 4, 0xFFFFFFF0)
        put32(p, 4 + SH["setupTypeNames"], 0x7FFFFFF0)  # setup type 0's name
    out["good-header-callbacks-and-strings-outside"] = damaged_plain(base, header_fields)
    def section_code_outside(p):
        start, _ = base.block(SECTIONS)
        put32(p, 4 + start + CODE_ENTRY, 0x7FFFFFF0)
    # The section's code never runs: nothing to fail, the success callback runs.
    out["good-section-code-outside"] = damaged_plain(base, section_code_outside)

    # Operands of every kind out of range in the probe instructions.
    def operands(kinds, value):
        def change(p):
            for at, _, k in base.probes():
                for n, kind in enumerate(k):
                    if kind in kinds:
                        put32(p, at + 4 + 4 * n, value)
        return change
    for name, kinds, value in [("strings-outside", "spnx", 0x7FFFFFF0), ("strings-negative-outside", "spnx", -100000),
                               ("language-strings-outside", "spnx", -1000),
                               ("variables-40", "v", 40), ("variables-negative", "v", -1),
                               ("variables-max", "v", 0x7FFFFFFF), ("jump-targets-outside", "t", 0x7FFFFFF0),
                               ("jump-targets-past-code", "t", 100000), ("jump-targets-bad-variable", "t", -41),
                               ("jump-targets-variable-max", "t", -0x7FFFFFFF)]:
        out[f"good-operands-{name}"] = damaged_plain(base, operands(kinds, value))

    # The section record laid over the fixed part, its text field on
    # langTableSize: naming the section (at language selection) writes the
    # expanded name, language string 3 (7 bytes and its zero, which stop
    # short of the callbacks), over the stride. The language tables must still
    # be walked with the stride checked at load, or the probes' language
    # string numbers (400 millions) read far past the item. (Found by the fuzz
    # driver.)
    def section_over_fixed_part(p):
        sections_start, _ = base.block(SECTIONS)
        entry = le32(p, 4 + sections_start + CODE_ENTRY)
        record = LANG_TABLE_SIZE - SR["text"]
        put32(p, 4 + BLOCKS + 8 * SECTIONS, record)
        put32(p, 4 + record + SR["name"], -4)  # name: language string 3
        put32(p, 4 + record + SR["flags"], C["SF_SELECTED"])
        put32(p, 4 + record + CODE_ENTRY, entry)
        operands("spnx", -400000000)(p)
    out["good-section-record-over-language-stride"] = damaged_plain(base, section_over_fixed_part)

    # Literal operands at their extremes make the string stack instruction
    # pop an empty stack, whose fatal box stops the script: a clean failure.
    for name, value in [("min", -0x80000000), ("max", 0x7FFFFFFF)]:
        out[f"bad-install-operands-literals-{name}"] = damaged_plain(base, operands("ix", value))

    def opcodes_out_of_range(p):
        for (at, _, _), op in zip(base.probes(), [0, 68, -1, 0x7FFFFFFF, 65, 66, 1000]):
            put32(p, at, op)
    out["good-opcodes-out-of-range"] = damaged_plain(base, opcodes_out_of_range)

    # Data items: a negative length is an empty item; an offset past the
    # stream or a length past it fails the extraction (-3).
    extract = next(c for c in base.instructions() if c[1] == "OP_EXTRACT_FILE")
    data_offset = le32(base.plain, extract[0] + 4 + 4 * 2)
    data_at = 4 + item + data_offset
    out["good-data-item-length-negative"] = damaged_plain(base, lambda p: put32(p, data_at, 0xFFFFFFFB))
    out["bad-install-data-item-length-past-stream"] = damaged_plain(base, lambda p: put32(p, data_at, 0x7FFFFFF0))
    out["bad-install-data-offset-past-stream"] = damaged_plain(base, lambda p: put32(p, extract[0] + 12, 0x00FFFFF0))

    # LZMA properties.
    stream_at = h + PAYLOAD_HEADER
    for name, props, dict_size in [("properties-byte-225", 225, None),
                                   ("lc-lp-above-4", fmt.encode_lzma_props(4, 1, 0, 0)[0], None),
                                   ("dictionary-4gb", None, 0xFFFFFFFF), ("dictionary-1gb", None, 1 << 30),
                                   ("dictionary-just-above-limit", None, C["LZMA_DICT_SIZE_MAX"] + 1)]:
        stream = bytearray(f[stream_at:end - 4])
        if props is not None:
            stream[0] = props
        if dict_size is not None:
            put32(stream, 1, dict_size)
        out[f"bad-lzma-{name}"] = base.frame(stream=bytes(stream))
    garbage = bytearray(f[stream_at:end - 4])
    for k in range(40, len(garbage), 7):
        garbage[k] ^= 0xA5
    out["bad-lzma-garbage-stream"] = base.frame(stream=bytes(garbage))
    return out


def build(mksetup, description, out):
    with tempfile.TemporaryDirectory() as d:
        desc = Path(d) / "base.json"
        desc.write_text(json.dumps(description, ensure_ascii=False), encoding="utf-8")
        subprocess.run([str(mksetup), str(desc), "-o", str(out)], check=True, capture_output=True)
    return out.read_bytes()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out", type=Path)
    ap.add_argument("--mksetup", type=Path, default=ROOT / "dist" / "mksetup")
    ap.add_argument("--uninstaller", action="store_true")
    args = ap.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    description = dict(BASE, payloadFlags=["PH_UNINSTALLER"]) if args.uninstaller else BASE
    base = Setup(build(args.mksetup, description, args.out / "base.tmp"))
    (args.out / "base.tmp").unlink()
    made = cases(base)
    for name, data in made.items():
        (args.out / f"{name}.exe").write_bytes(data)
    print(f"{len(made)} files in {args.out}")


if __name__ == "__main__":
    sys.exit(main())
