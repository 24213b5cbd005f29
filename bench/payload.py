#!/usr/bin/env python3
"""Payload benchmark: verification and decompression throughput of the
runtime's payload layer against native baselines measured in the same run.

  bench/payload.py [--mb 256] [--lzma DIR ...]

Builds (once, cached in build/bench/) a setup image of about MB megabytes of
real files, then prints
  - CRC-32 throughput in memory (the path this processor takes, and the
    portable and folding paths alone), and LoadPayloadFrom's verification of
    the whole image against `cat` of the same file and against the same read
    loop without the CRC;
  - reading every item (LZMA decode into the stream file, copy out) against
    native `xz --format=raw -d` and python3's lzma on the same stream;
  - per liblzma build given with --lzma: decode throughput and the bytes the
    decoder adds to a stripped executable.
The runtime side runs under Wine; ratios are runtime / baseline throughput.
"""
import argparse
import os
import subprocess
import sys
import time
import lzma

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
CXX = "i686-w64-mingw32-g++-posix"
CC = "i686-w64-mingw32-gcc-posix"
LIBS = ["-lcomctl32", "-lole32", "-lshell32", "-luser32", "-lgdi32", "-ladvapi32", "-lversion", "-luuid"]

PROBE = r"""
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


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def timed(cmd, repeat=2, **kw):
    best = None
    for _ in range(repeat):
        t = time.perf_counter()
        run(cmd, **kw)
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    return best


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def build_bench(out, lzma_dir, build):
    exe = os.path.join(out, "payload_bench-%s.exe" % os.path.basename(lzma_dir.rstrip("/")))
    run([CXX, "-O2", "-static", "-s", "-DLZMA_API_STATIC", "-DWINVER=0x0501", "-D_WIN32_WINNT=0x0501",
         "-D_WIN32_IE=0x0600", "-I", os.path.join(ROOT, "runtime"), "-I", ROOT,
         "-I", os.path.join(lzma_dir, "include"), os.path.join(ROOT, "bench", "payload_bench.cpp"),
         os.path.join(build, "runtime", "libsatchel_rt.a"), os.path.join(lzma_dir, "lib", "liblzma.a")]
        + LIBS + ["-o", exe])
    return exe


def decoder_bytes(out, lzma_dir):
    """Stripped size of an executable that only sets up and runs the decoder:
    what liblzma costs the runtime, give or take the PE headers."""
    src = os.path.join(out, "probe.c")
    with open(src, "w") as f:
        f.write(PROBE)
    flags = ["-Os", "-s", "-nostartfiles", "-Wl,-e,_Probe@0", "-Wl,--gc-sections", "-DLZMA_API_STATIC",
             "-I", os.path.join(lzma_dir, "include")]
    exe = os.path.join(out, "probe.exe")
    run([CC] + flags + [src, os.path.join(lzma_dir, "lib", "liblzma.a"), "-o", exe])
    return os.path.getsize(exe)


def run_bench(exe, setup):
    env = dict(os.environ)
    p = run([os.path.join(ROOT, "scripts", "wine-run"), exe, win_path(setup)], capture_output=True, text=True,
            env=env)
    result = {}
    for line in p.stdout.splitlines():
        parts = line.split()
        if parts[0] in ("crc", "crc-portable", "crc-folding", "read", "verify", "decode"):
            result[parts[0]] = (float(parts[1]), int(parts[2]))
    return result


def mbps(pair):
    seconds, size = pair
    return size / seconds / 1e6


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=256)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "payload-win"))
    ap.add_argument("--lzma", nargs="*", default=[os.path.join(ROOT, "build", "cache", "lzma-i686-w64-mingw32")])
    args = ap.parse_args()
    out = os.path.join(ROOT, "build", "bench", "payload-%d" % args.mb)
    setup = os.path.join(out, "setup.exe")
    if not os.path.exists(setup):
        print("making a %d MB setup image in %s ..." % (args.mb, out), flush=True)
        run([sys.executable, os.path.join(ROOT, "bench", "make_payload_setup.py"), out, str(args.mb)])
    run(["cmake", "--build", args.build, "--target", "satchel_rt"], stdout=subprocess.DEVNULL)
    size = os.path.getsize(setup)
    raw = os.path.join(out, "stream.raw")
    opts = open(os.path.join(out, "stream.opts")).read().strip()

    # Native baselines, warm cache.
    cat = timed(["cat", setup], stdout=subprocess.DEVNULL)
    xz = timed(["xz", "--format=raw", "--lzma1=" + opts, "-dc", raw], stdout=subprocess.DEVNULL)
    kv = dict(x.split("=") for x in opts.split(","))
    filters = [{"id": lzma.FILTER_LZMA1, "lc": int(kv["lc"]), "lp": int(kv["lp"]), "pb": int(kv["pb"]),
                "dict_size": int(kv["dict"])}]
    t = time.perf_counter()
    d = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters)
    plain = 0
    with open(raw, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            plain += len(d.decompress(chunk))
    py = time.perf_counter() - t

    print("setup image: %.1f MB (stream %.1f MB, %.1f MB decompressed)" % (size / 1e6, os.path.getsize(raw) / 1e6,
                                                                          plain / 1e6))
    print("baselines: cat %.0f MB/s; xz -d %.1f MB/s; python lzma %.1f MB/s (decompressed bytes)" %
          (size / cat / 1e6, plain / xz / 1e6, plain / py / 1e6))
    for lzma_dir in args.lzma:
        exe = build_bench(out, lzma_dir, args.build)
        r = run_bench(exe, setup)
        name = os.path.basename(lzma_dir.rstrip("/"))
        print("[%s] decoder-only probe executable: %d bytes" % (name, decoder_bytes(out, lzma_dir)))
        print("[%s] Crc32Update in memory: %.0f MB/s (portable %.0f, folding %s)" %
              (name, mbps(r["crc"]), mbps(r["crc-portable"]),
               "%.0f" % mbps(r["crc-folding"]) if "crc-folding" in r else "not on this processor"))
        print("[%s] verification (LoadPayloadFrom): %.0f MB/s = %.2f x cat, %.2f x the same read loop without CRC" %
              (name, mbps(r["verify"]), mbps(r["verify"]) / (size / cat / 1e6), mbps(r["verify"]) / mbps(r["read"])))
        print("[%s] item reading (decode + stream file + copy): %.1f MB/s = %.2f x xz -d, %.2f x python lzma" %
              (name, mbps(r["decode"]), mbps(r["decode"]) / (plain / xz / 1e6), mbps(r["decode"]) / (plain / py / 1e6)))


main()
