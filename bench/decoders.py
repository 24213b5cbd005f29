#!/usr/bin/env python3
"""Decoder benchmark: liblzma's raw LZMA1 decoder against 7-Zip's LzmaDec on
the same stream, inside one Wine process each, alternating round by round.

    python3 bench/decoders.py [--mb 64] [--rounds 5] [--flags=-Os,-O2]

Builds (once, cached in build/bench/) a stream of about MB megabytes of real
files with bench/make_payload_setup.py; compiles LzmaDec.c from the cache
(scripts/setup.sh keeps its source) once per optimisation level given; prints
per decoder the median and spread of its decode throughput, the ratio against
liblzma measured in the same process, and the bytes each decoder adds to a
stripped executable that only sets it up and runs it.
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
CC = "i686-w64-mingw32-gcc-posix"
CACHE = os.environ.get("SATCHEL_CACHE", os.path.join(ROOT, "build", "cache"))
LZMA = os.path.join(CACHE, "lzma-i686-w64-mingw32")
LZMADEC = os.path.join(CACHE, "lzmadec-i686-w64-mingw32")

PROBE_LIBLZMA = r"""
#include <windows.h>
#include <lzma.h>
static lzma_stream s;
void __stdcall Probe(void) {
  lzma_options_lzma o = {0};
  o.dict_size = 1 << 16; o.lc = 3; o.pb = 2;
  lzma_filter f[2] = {{LZMA_FILTER_LZMA1, &o}, {LZMA_VLI_UNKNOWN, 0}};
  static unsigned char in[16], out[16];
  s.next_in = in; s.avail_in = sizeof in; s.next_out = out; s.avail_out = sizeof out;
  ExitProcess(lzma_raw_decoder(&s, f) + lzma_code(&s, LZMA_RUN));
}
"""
PROBE_LZMADEC = r"""
#include <windows.h>
#include "LzmaDec.h"
static void *A(ISzAllocPtr p, size_t n) { return GlobalAlloc(0, n); }
static void F(ISzAllocPtr p, void *a) { GlobalFree(a); }
static const ISzAlloc kAlloc = {A, F};
static CLzmaDec d;
void __stdcall Probe(void) {
  static unsigned char props[5] = {0x5D, 0, 0, 1, 0}, in[16];
  SizeT n = sizeof in; ELzmaStatus st;
  int r = LzmaDec_Allocate(&d, props, 5, &kAlloc);
  LzmaDec_Init(&d);
  ExitProcess(r + LzmaDec_DecodeToDic(&d, d.dicBufSize, in, &n, LZMA_FINISH_ANY, &st));
}
"""
PROBE_NONE = r"""
#include <windows.h>
void __stdcall Probe(void) { ExitProcess(GetTickCount()); }
"""


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def probe_size(out, name, source, extra):
    src = os.path.join(out, name + ".c")
    with open(src, "w") as f:
        f.write(source)
    exe = os.path.join(out, name + ".exe")
    run([CC, "-Os", "-s", "-nostartfiles", "-Wl,-e,_Probe@0", "-Wl,--gc-sections", "-DLZMA_API_STATIC", src]
        + extra + ["-o", exe])
    return os.path.getsize(exe)


def lzmadec_lib(out, flags):
    tag = flags.replace("-", "").replace(" ", "_")
    obj, lib = os.path.join(out, "LzmaDec-%s.o" % tag), os.path.join(out, "liblzmadec-%s.a" % tag)
    # "clang -O2" builds with clang for the same target instead of gcc.
    words = flags.split()
    cc = [CC]
    if words and words[0] == "clang":
        cc, words = ["clang", "--target=i686-w64-mingw32"], words[1:]
    run(cc + words + ["-fno-asynchronous-unwind-tables", "-ffunction-sections", "-fdata-sections", "-c",
                                os.path.join(LZMADEC, "src", "LzmaDec.c"), "-o", obj])
    if os.path.exists(lib):
        os.unlink(lib)
    run(["i686-w64-mingw32-ar", "rcs", lib, obj])
    return tag, lib


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=64)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--flags", default="-Os,-O2",
                    help="compiler flags per LzmaDec build, builds separated by commas; a build that starts "
                         "with clang is compiled by clang: --flags='-Os,-O2,clang -O2'")
    args = ap.parse_args()
    args.flags = args.flags.split(",")
    data_dir = os.path.join(ROOT, "build", "bench", "payload-%d" % args.mb)
    if not os.path.exists(os.path.join(data_dir, "stream.raw")):
        print("making a %d MB stream in %s ..." % (args.mb, data_dir), flush=True)
        run([sys.executable, os.path.join(ROOT, "bench", "make_payload_setup.py"), data_dir, str(args.mb)])
    opts = dict(x.split("=") for x in open(os.path.join(data_dir, "stream.opts")).read().strip().split(","))
    stream = os.path.join(data_dir, "stream.lzma")
    if not os.path.exists(stream):
        props = (int(opts["pb"]) * 5 + int(opts["lp"])) * 9 + int(opts["lc"])
        with open(stream, "wb") as f, open(os.path.join(data_dir, "stream.raw"), "rb") as raw:
            f.write(struct.pack("<BI", props, int(opts["dict"])) + raw.read())
    out = os.path.join(ROOT, "build", "bench", "decoders")
    os.makedirs(out, exist_ok=True)

    none = probe_size(out, "probe-none", PROBE_NONE, [])
    sizes = {"liblzma (setup.sh build)": probe_size(out, "probe-liblzma", PROBE_LIBLZMA,
                                                    ["-I", os.path.join(LZMA, "include"),
                                                     os.path.join(LZMA, "lib", "liblzma.a")]) - none}
    exes = []
    for flags in args.flags:
        tag, lib = lzmadec_lib(out, flags)
        exe = os.path.join(out, "decoder_bench-%s.exe" % tag)
        run([CC, "-O2", "-static", "-s", "-DLZMA_API_STATIC", "-I", os.path.join(LZMA, "include"),
             "-I", os.path.join(LZMADEC, "include"), os.path.join(ROOT, "bench", "decoder_bench.c"), lib,
             os.path.join(LZMA, "lib", "liblzma.a"), "-o", exe])
        sizes["LzmaDec " + flags] = probe_size(out, "probe-lzmadec-" + tag, PROBE_LZMADEC,
                                               ["-I", os.path.join(LZMADEC, "include"), lib]) - none
        exes.append((flags, exe))

    size_in = os.path.getsize(stream)
    times = {}
    plain = None
    # Interleaved: every executable runs one round in turn, so that a burst of
    # load from elsewhere falls on all of them alike.
    for r in range(args.rounds):
        for flags, exe in exes:
            p = run([os.path.join(ROOT, "scripts", "wine-run"), exe, win_path(stream), "1"], capture_output=True,
                    text=True)
            for line in p.stdout.splitlines():
                name, _, seconds, produced = line.split()
                key = "liblzma" if name == "liblzma" else "LzmaDec " + flags
                times.setdefault(key, []).append(float(seconds))
                if plain is None:
                    plain = int(produced)
                elif int(produced) != plain:
                    raise SystemExit("%s produced %s bytes, expected %d" % (key, produced, plain))
    print("stream: %.1f MB -> %.1f MB (lc=%s lp=%s pb=%s dict=%d MiB), %d rounds, load average %s" %
          (size_in / 1e6, plain / 1e6, opts["lc"], opts["lp"], opts["pb"], int(opts["dict"]) >> 20, args.rounds,
           " ".join(open("/proc/loadavg").read().split()[:3])))
    base = statistics.median(times["liblzma"])
    print("%-26s %9s %9s %9s %8s %12s" % ("decoder", "median", "best", "worst", "ratio", "code bytes"))
    for key in ["liblzma"] + ["LzmaDec " + f for f in args.flags]:
        t = times[key]
        size = sizes["liblzma (setup.sh build)" if key == "liblzma" else key]
        print("%-26s %6.1f MB/s %5.1f MB/s %5.1f MB/s %7.2fx %12d" %
              (key, plain / statistics.median(t) / 1e6, plain / min(t) / 1e6, plain / max(t) / 1e6,
               base / statistics.median(t), size))
    print("ratio: liblzma's median time / the decoder's median time (above 1: faster than liblzma)")


main()
