"""The stored format for the Python scripts (the corpus, the fuzz seeds, the
benchmarks), read from the C headers beside this file, so that no script
declares a number of the format again.

    import sys; sys.path.insert(0, str(ROOT / "format"))
    import satchel_format as fmt
    fmt.CONST["PH_NO_CRC"], fmt.SIZE["ScriptHeader"], fmt.OFFSET["ScriptHeader"]["callbacks"]
    fmt.OPCODES["OP_RETURN"] == (21, "------")

Every name is the header's own: X-list entries X(NAME, value, ...), enum
members with a literal value, #defines of ui_ids.h. Record layouts are
computed from the packed structs of records.h and checked against its
static_asserts."""
import re
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
HEADERS = ("records.h", "numbers.h", "layout.h", "lzma_props.h", "patches.h", "opcodes.h", "ui_ids.h")

_NUMBER = r"(0x[0-9A-Fa-f]+|\d+)u?"


def _number(text):
    return int(text.rstrip("uU"), 0)


def _read():
    return {name: (HERE / name).read_text() for name in HEADERS}


def _constants(texts):
    found = {}
    for text in texts.values():
        for m in re.finditer(r"\bX\((\w+),\s*" + _NUMBER + r"\s*[,)]", text):
            found[m[1]] = _number(m[2])
        # enum members with a literal value (a shift allowed)
        for body in re.findall(r"\benum\b[^{;]*\{(.*?)\}", text, re.S):
            for m in re.finditer(r"\b(\w+)\s*=\s*" + _NUMBER + r"(?:\s*<<\s*(\d+))?\s*(?=,|$|//)", body, re.M):
                found[m[1]] = _number(m[2]) << int(m[3] or 0)
        for m in re.finditer(r"^#define\s+(\w+)\s+" + _NUMBER + r"\b", text, re.M):
            found[m[1]] = _number(m[2])
    return found


_TYPES = {"uint8_t": 1, "char": 1, "uint16_t": 2, "uint32_t": 4, "int32_t": 4}


def _layouts(text, const):
    """{struct: (size, {field: offset})} of the packed structs of records.h."""
    sizes, offsets = {}, {}
    for m in re.finditer(r"^struct (\w+) \{\n(.*?)^\};", text, re.M | re.S):
        at, fields = 0, {}
        for f in re.finditer(r"^\s*(\w+) (\w+)(?:\[(\w+)\])?;", m[2], re.M):
            kind, name, count = f[1], f[2], f[3]
            width = _TYPES[kind] if kind in _TYPES else sizes[kind]
            n = 1 if count is None else (int(count) if count.isdigit() else const[count])
            fields[name] = at
            at += width * n
        sizes[m[1]], offsets[m[1]] = at, fields
    for m in re.finditer(r"static_assert\(sizeof\((\w+)\) == (\d+)", text):
        if sizes.get(m[1]) != int(m[2]):
            raise AssertionError(f"satchel_format: {m[1]} read as {sizes.get(m[1])} bytes, the header says {m[2]}")
    return sizes, offsets


def _opcodes(text):
    """name -> (number, operand kinds)."""
    return {m[2]: (int(m[1]), m[3]) for m in re.finditer(r'X\((\d+), (OP_\w+), \w+, "([^"]*)"\)', text)}


_TEXTS = _read()
CONST = _constants(_TEXTS)
SIZE, OFFSET = _layouts(_TEXTS["records.h"], CONST)
OPCODES = _opcodes(_TEXTS["opcodes.h"])

MAGIC = struct.pack("<4I", *(CONST[f"PH_MAGIC{i}"] for i in range(1, 5)))
PAYLOAD_ALIGN = CONST["PAYLOAD_ALIGN"]
PROPS_SIZE = CONST["LZMA_PROPS_SIZE"]


def find_payload(data):
    """(H, flags, scriptHeaderSize, totalLength) of the first PayloadHeader at
    a multiple of 512, as the runtime scans; None when there is none."""
    for at in range(0, len(data) - SIZE["PayloadHeader"] + 1, PAYLOAD_ALIGN):
        flags, *magic, size, total = struct.unpack_from("<7I", data, at)
        if not flags & ~CONST["PH_VALID_MASK"] and data[at + 4:at + 20] == MAGIC:
            return at, flags, size, total
    return None


def stream_range(at, flags, total):
    """[start, end) of the compressed stream of the payload at H = at."""
    return at + SIZE["PayloadHeader"], at + total - (0 if flags & CONST["PH_NO_CRC"] else 4)


def crc_start(at):
    """Where the CRC's range begins for a header at H = at (PayloadCrcStart)."""
    return at if at < PAYLOAD_ALIGN else PAYLOAD_ALIGN


def lzma_props(stream):
    """lc, lp, pb and the dictionary size of the properties bytes at the
    stream's start, as a dict with those four keys."""
    d, dict_size = stream[0], struct.unpack_from("<I", stream, 1)[0]
    return {"lc": d % 9, "lp": d // 9 % 5, "pb": d // 45, "dict_size": dict_size}


def encode_lzma_props(lc, lp, pb, dict_size):
    """The five properties bytes (unchecked: the corpus writes bad ones on purpose)."""
    return bytes([lc + 9 * (lp + 5 * pb)]) + struct.pack("<I", dict_size)
