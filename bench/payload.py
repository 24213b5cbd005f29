#!/usr/bin/env python3
"""Payload benchmark: verification and decompression throughput of the
runtime's payload layer against native baselines measured in the same run.

  bench/payload.py [--mb 256] [--runs 5] [--build build/win]

Builds (once, cached in build/bench/) a setup image of about MB megabytes of
real files, then runs RUNS times, alternating with the native baselines:
  - CRC-32 throughput in memory (the path this processor takes, and the
    portable and folding paths alone, over 64 MB: memory-bound);
  - the verification loop (32 KB ReadFile blocks through Crc32Update)
    against the same read loop without the CRC, best of three each in turn;
  - LoadPayloadFrom as a whole (scan, CRC, stream file, the decoder's set-up
    and the script header) against `cat` of the same file and that read loop;
  - reading every item (LZMA decode into the stream file, copy out) against
    native `xz --format=raw -d` and python3's lzma on the same stream.
Each figure is printed as its median with the spread (min-max) over the
runs. The runtime side runs under Wine; ratios are runtime / baseline
throughput, medians of the per-run ratios. bench/decoders.py compares the
decoders themselves.
"""
import argparse
import os
import subprocess
import sys
import time
import lzma
import statistics

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
CXX = "i686-w64-mingw32-g++-posix"
CC = "i686-w64-mingw32-gcc-posix"
LZMADEC = os.path.join(os.environ.get("SATCHEL_CACHE", os.path.join(ROOT, "build", "cache")), "lzmadec-i686-w64-mingw32")
LIBS = ["-lcomctl32", "-lole32", "-lshell32", "-luser32", "-lgdi32", "-ladvapi32", "-lversion", "-luuid"]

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


def build_bench(out, build):
    exe = os.path.join(out, "payload_bench.exe")
    run([CXX, "-O2", "-static", "-s", "-DWINVER=0x0501", "-D_WIN32_WINNT=0x0501",
         "-D_WIN32_IE=0x0600", "-I", os.path.join(ROOT, "runtime"), "-I", ROOT,
         "-I", os.path.join(LZMADEC, "include"), os.path.join(ROOT, "bench", "payload_bench.cpp"),
         os.path.join(build, "runtime", "libsatchel_rt.a"), os.path.join(LZMADEC, "lib", "liblzmadec.a")]
        + LIBS + ["-o", exe])
    return exe


def run_bench(exe, setup):
    env = dict(os.environ)
    p = run([os.path.join(ROOT, "scripts", "wine-run"), exe, win_path(setup)], capture_output=True, text=True,
            env=env)
    result = {}
    for line in p.stdout.splitlines():
        parts = line.split()
        if parts[0] in ("crc", "crc-portable", "crc-folding", "read", "readcrc", "verify", "decode"):
            result[parts[0]] = (float(parts[1]), int(parts[2]))
    return result


def mbps(pair):
    seconds, size = pair
    return size / seconds / 1e6


def spread(values, fmt="%.0f"):
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=256)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "win"))
    args = ap.parse_args()
    out = os.path.join(ROOT, "build", "bench", "payload-%d" % args.mb)
    setup = os.path.join(out, "setup.exe")
    if not os.path.exists(setup):
        print("making a %d MB setup image in %s ..." % (args.mb, out), flush=True)
        run([sys.executable, os.path.join(ROOT, "bench", "make_payload_setup.py"), out, str(args.mb)])
    run(["cmake", "--build", args.build, "--target", "satchel_rt"], stdout=subprocess.DEVNULL)
    exe = build_bench(out, args.build)
    size = os.path.getsize(setup)
    raw = os.path.join(out, "stream.raw")
    opts = open(os.path.join(out, "stream.opts")).read().strip()
    kv = dict(x.split("=") for x in opts.split(","))
    filters = [{"id": lzma.FILTER_LZMA1, "lc": int(kv["lc"]), "lp": int(kv["lp"]), "pb": int(kv["pb"]),
                "dict_size": int(kv["dict"])}]

    f = {k: [] for k in ("cat", "xz", "py", "crc", "crc-portable", "crc-folding", "verify", "verify/cat",
                         "verify/read", "loop", "loop/read", "decode", "decode/xz", "decode/py")}
    plain = 0
    loads = [os.getloadavg()[0]]
    for _ in range(args.runs):
        # Native baselines, warm cache, then the runtime's side.
        cat = timed(["cat", setup], repeat=1, stdout=subprocess.DEVNULL)
        xz = timed(["xz", "--format=raw", "--lzma1=" + opts, "-dc", raw], repeat=1, stdout=subprocess.DEVNULL)
        t = time.perf_counter()
        d = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters)
        plain = 0
        with open(raw, "rb") as stream:
            while True:
                chunk = stream.read(1 << 20)
                if not chunk:
                    break
                plain += len(d.decompress(chunk))
        py = time.perf_counter() - t
        r = run_bench(exe, setup)
        f["cat"].append(size / cat / 1e6)
        f["xz"].append(plain / xz / 1e6)
        f["py"].append(plain / py / 1e6)
        for key in ("crc", "crc-portable", "crc-folding", "verify", "decode"):
            if key in r:
                f[key].append(mbps(r[key]))
        f["verify/cat"].append(mbps(r["verify"]) / (size / cat / 1e6))
        f["verify/read"].append(mbps(r["verify"]) / mbps(r["read"]))
        f["loop"].append(mbps(r["readcrc"]))
        f["loop/read"].append(mbps(r["readcrc"]) / mbps(r["read"]))
        f["decode/xz"].append(mbps(r["decode"]) / (plain / xz / 1e6))
        f["decode/py"].append(mbps(r["decode"]) / (plain / py / 1e6))
        loads.append(os.getloadavg()[0])

    print("setup image: %.1f MB (stream %.1f MB, %.1f MB decompressed); %d runs, median (min-max); "
          "load average %.1f to %.1f" % (size / 1e6, os.path.getsize(raw) / 1e6, plain / 1e6, args.runs,
                                         min(loads), max(loads)))
    print("baselines: cat %s MB/s; xz -d %s MB/s; python lzma %s MB/s (decompressed bytes)" %
          (spread(f["cat"]), spread(f["xz"], "%.1f"), spread(f["py"], "%.1f")))
    print("Crc32Update in memory: %s MB/s (portable %s, folding %s)" %
          (spread(f["crc"]), spread(f["crc-portable"]),
           spread(f["crc-folding"]) if f["crc-folding"] else "not on this processor"))
    print("verification loop (32 KB reads + Crc32Update): %s MB/s = %s x the same read loop without CRC" %
          (spread(f["loop"]), spread(f["loop/read"], "%.2f")))
    print("whole load (LoadPayloadFrom: scan, CRC, stream file, first decode, script header): %s MB/s = "
          "%s x cat, %s x the read loop" %
          (spread(f["verify"]), spread(f["verify/cat"], "%.2f"), spread(f["verify/read"], "%.2f")))
    print("item reading (decode + stream file + copy): %s MB/s = %s x xz -d, %s x python lzma" %
          (spread(f["decode"], "%.1f"), spread(f["decode/xz"], "%.2f"), spread(f["decode/py"], "%.2f")))


main()
