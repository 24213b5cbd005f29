#!/usr/bin/env python3
"""make_payload_setup.py OUT_DIR MEGABYTES: a setup image for the payload benchmark.

Items are real files (the system's libraries and shared data, in a fixed order)
so that the stream mixes code, text and already-compressed data as installers
do. Writes OUT_DIR/setup.exe (512-byte prefix, PayloadHeader, stream, CRC) and
OUT_DIR/stream.raw (the LZMA data without its properties header) with
OUT_DIR/stream.opts (the xz --lzma1 option string) for the native baseline.
The header item and the framing come from the native build's make_fixtures
(the builder's own image and assembly); xz only compresses.
"""
import os
import struct
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MAKE_FIXTURES = os.path.join(ROOT, "build", "native", "tests", "native", "make_fixtures")
LC, LP, PB, DICT, PRESET = 3, 0, 2, 8 << 20, 6


def item(payload):
    """A data item: its 32-bit length, then its bytes."""
    return struct.pack("<i", len(payload)) + payload


def files(limit):
    total = 0
    for root in ("/usr/lib/x86_64-linux-gnu", "/usr/share", "/usr/lib", "/usr/bin"):
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, "rb") as f:
                        data = f.read(limit - total)
                except OSError:
                    continue
                yield data
                total += len(data)
                if total >= limit:
                    return


def main():
    out_dir, megabytes = sys.argv[1], int(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    opts = "preset=%d,lc=%d,lp=%d,pb=%d,dict=%d" % (PRESET, LC, LP, PB, DICT)
    xz = subprocess.Popen(["xz", "--format=raw", "--lzma1=" + opts, "-T1", "-c"],
                          stdin=subprocess.PIPE, stdout=open(os.path.join(out_dir, "stream.raw"), "wb"))
    header_path = os.path.join(out_dir, "header.bin")
    subprocess.run([MAKE_FIXTURES, "header-item", header_path], check=True)
    header = open(header_path, "rb").read()
    xz.stdin.write(item(header))
    for data in files(megabytes << 20):
        xz.stdin.write(item(data))
    xz.stdin.close()
    if xz.wait():
        sys.exit("xz failed")
    with open(os.path.join(out_dir, "stream.opts"), "w") as f:
        f.write("lc=%d,lp=%d,pb=%d,dict=%d\n" % (LC, LP, PB, DICT))
    raw = open(os.path.join(out_dir, "stream.raw"), "rb").read()
    stream = struct.pack("<BI", (PB * 5 + LP) * 9 + LC, DICT) + raw
    stream_path = os.path.join(out_dir, "stream.lzma")
    with open(stream_path, "wb") as f:
        f.write(stream)
    subprocess.run([MAKE_FIXTURES, "frame", stream_path, str(len(header)), os.path.join(out_dir, "setup.exe")],
                   check=True)
    os.unlink(stream_path)


main()
