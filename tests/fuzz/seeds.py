#!/usr/bin/env python3
"""seeds.py MKSETUP OUT_DIR: seed corpora for the fuzz drivers.

OUT_DIR/descriptions: the example descriptions and a few small ones;
OUT_DIR/setups: those built with a 512-byte stand-in runtime (the tools never
look inside the prefix); OUT_DIR/streams: their decompressed payload streams.
"""
import json
import lzma
import pathlib
import struct
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAGIC = struct.pack("<4I", 0x5645515A, 0xC48BC033, 0x9304C083, 0x5B8BE38B)

SMALL = [
    {"languages": [{"id": 1033, "strings": {"1": "Seed"}}],
     "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
     "code": [{"label": "main"}, ["OP_EXTRACT_FILE", 0, "a.txt", {"text": "seed text"}, -1, -1, 0],
              ["OP_INT_OP", 0, "${0}", 3, "INTOP_MUL"], ["OP_RETURN"]]},
    {"languages": [{"id": 2052, "strings": {"1": "演示 ${INSTDIR}", "5": "$[1]"}}, {"id": 1033}],
     "pages": [{"kind": "PAGE_DIRECTORY", "params": ["a", {"lang": 3}, "c", "INSTDIR"]}, {"kind": "PAGE_INSTFILES"}],
     "controlColors": [{"textColor": 1, "flags": ["CC_TEXT"]}],
     "callbacks": {"CB_INIT": "init"},
     "code": [{"label": "init"}, ["OP_CONTROL_COLORS", "0", {"colors": 0}],
              ["OP_JUMP", {"var": 3}], ["OP_RETURN"]]},
]


def payload_stream(setup):
    for at in range(0, len(setup) - 27, 512):
        if setup[at + 4:at + 20] == MAGIC:
            flags, _, _, _, _, _, total = struct.unpack_from("<7I", setup, at)
            stream = setup[at + 28:at + total - (0 if flags & 4 else 4)]
            props, dict_size = stream[0], struct.unpack_from("<I", stream, 1)[0]
            lc, rest = props % 9, props // 9
            f = [{"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": lc, "lp": rest % 5, "pb": rest // 5}]
            return lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=f).decompress(stream[5:])
    return None


def main():
    mksetup, out = sys.argv[1], pathlib.Path(sys.argv[2])
    for kind in ("descriptions", "setups", "streams"):
        (out / kind).mkdir(parents=True, exist_ok=True)
    runtime = out / "runtime.bin"
    runtime.write_bytes(bytes(512))
    sources = sorted((ROOT / "examples").glob("*.json"))
    for i, d in enumerate(SMALL):
        path = out / f"small{i}.json"
        path.write_text(json.dumps(d, ensure_ascii=False))
        sources.append(path)
    for source in sources:
        name = source.stem
        (out / "descriptions" / f"{name}.json").write_bytes(source.read_bytes())
        setup = out / "setups" / f"{name}.exe"
        built = subprocess.run([mksetup, str(source), "-o", str(setup), "--runtime", str(runtime), "--preset", "0"],
                               capture_output=True)
        if built.returncode or setup.stat().st_size > 1 << 20:
            setup.unlink(missing_ok=True)
            continue
        stream = payload_stream(setup.read_bytes())
        if stream is not None:
            (out / "streams" / f"{name}.bin").write_bytes(stream)


main()
