#!/usr/bin/env python3
"""mksetup's peak memory at three payload sizes: it streams its files into
the encoder, so the peak is the encoder's need plus a little per file,
whatever the payload's size.

    python3 bench/memory.py [--sizes 32,128,512] [--preset 6] [--dict-mib 8] [--files 8]

Each payload is --files files of generated data
(words of random letters, in build/bench-memory/, removed afterwards), built with
`/usr/bin/time -v dist/mksetup ... --preset P --dict-size D` at nice 10;
prints the maximum resident set size, the time and the per-MB figures, and
the same for the smallest payload with --mksetup OTHER (e.g. main's, to
show what holding the payload cost).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from extract import description  # noqa: E402

WORK = ROOT / "build" / "bench-memory"


def generate(path, size, vocabulary):
    """Runs of 256-byte words drawn at random from a vocabulary of random
    letters: long matches, so it compresses quickly and well, and no two
    files alike."""
    rng = __import__("random").Random(str(path))
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = b"".join(rng.choices(vocabulary, k=4096))[:left]
            f.write(piece)
            left -= len(piece)


def time_v(argv):
    r = subprocess.run(["/usr/bin/time", "-v", "nice", "-n", "10"] + argv, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"{argv[0]} failed: {r.stderr[-2000:]}")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", r.stderr).group(1)
    seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall.split(":"))))
    user = float(re.search(r"User time \(seconds\): (\S+)", r.stderr).group(1))
    system = float(re.search(r"System time \(seconds\): (\S+)", r.stderr).group(1))
    return rss / 1024, seconds, user + system


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="32,128,512", help="MiB of each payload")
    ap.add_argument("--preset", type=int, default=6)
    ap.add_argument("--dict-mib", type=int, default=8)
    ap.add_argument("--files", type=int, default=8)
    ap.add_argument("--mksetup", help="another mksetup, run on the smallest payload too")
    args = ap.parse_args()
    if not Path("/usr/bin/time").exists():
        raise SystemExit("needs /usr/bin/time (Debian package time)")
    print(flush=True)
    print(f"date: {time.strftime('%Y-%m-%d %H:%M %Z')}; {os.cpu_count()} cores; load average "
          f"{os.getloadavg()[0]:.1f}; mksetup at nice 10, --preset {args.preset} --dict-size {args.dict_mib} MiB")
    print()
    print("| payload (MiB) | files | mksetup | peak RSS (MiB) | wall (s) | CPU (s) | CPU s per MB | output (MB) |")
    print("|---|---|---|---|---|---|---|---|")
    sizes = [int(s) for s in args.sizes.split(",")]
    for n, mib in enumerate(sizes):
        shutil.rmtree(WORK, ignore_errors=True)
        WORK.mkdir(parents=True)
        files = []
        table = bytes(b"abcdefghijklmnop"[i % 16] for i in range(256))
        vocabulary = [os.urandom(256).translate(table) for _ in range(1 << 14)]
        for i in range(args.files):
            path = WORK / f"part{i}.bin"
            generate(path, (mib << 20) // args.files, vocabulary)
            files.append((path, f"data/part{i}.bin"))
        desc = WORK / "setup.json"
        desc.write_text(json.dumps(description(files)))
        tools = [("dist/mksetup", ROOT / "dist" / "mksetup")]
        if args.mksetup and n == 0:
            tools.append((args.mksetup, Path(args.mksetup)))
        for label, tool in tools:
            out = WORK / "setup.exe"
            rss, wall, cpu = time_v([str(tool), str(desc), "-o", str(out), "--preset", str(args.preset),
                                     "--dict-size", str(args.dict_mib << 20)])
            print(f"| {mib} | {args.files} | {label} | {rss:.0f} | {wall:.1f} | {cpu:.1f} | "
                  f"{cpu / (mib * 1.048576):.3f} | {out.stat().st_size / 1e6:.1f} |", flush=True)
        shutil.rmtree(WORK, ignore_errors=True)


main()
