#!/usr/bin/env python3
"""seeds.py MKSETUP OUT_DIR: seed corpora for the fuzz drivers.

OUT_DIR/descriptions: the example descriptions and a few small ones;
OUT_DIR/setups: those built with a 512-byte stand-in runtime (the tools never
look inside the prefix); OUT_DIR/streams: their decompressed payload streams.
"""
import json
import lzma
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "format"))
import satchel_format as fmt  # noqa: E402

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
    found = fmt.find_payload(setup)
    if found is None:
        return None
    at, flags, _, total = found
    start, end = fmt.stream_range(at, flags, total)
    stream = setup[start:end]
    f = [{"id": lzma.FILTER_LZMA1, **fmt.lzma_props(stream)}]
    return lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=f).decompress(stream[fmt.PROPS_SIZE:])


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
