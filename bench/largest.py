#!/usr/bin/env python3
"""The largest setups: build, inspect, install (silently and through the
wizard), compare and uninstall setups of about 100 MB, 1 GB and the largest
the format holds (a decompressed stream of exactly 2147483647 bytes, the
signed 32-bit limit), and check that the builder refuses one byte more.
Not part of the tests: it takes a while and several GB of disk.

    python3 bench/largest.py [--sizes 100,1024,max] [--preset 1] [--keep] [--nice 10]

Each payload is generated (real files from /usr/lib and /usr/share back to
back, compressing as such files do) as files of 64 MiB in folders of four, under
build/bench-largest/ (removed at the end unless --keep). The setup extracts
them and writes an uninstaller that removes the tree. For each size it
prints, with the per-MB figures:
  - mksetup: wall and processor time, peak memory (/usr/bin/time -v);
  - setupinfo on the setup: time, peak memory, its verdict;
  - the silent install (/S) and the install through the wizard (the test
    driver clicks Finish), each: wall time and the setup's peak memory
    (VmHWM), whether the verification dialog was shown (the driver reports
    every dialog), and a byte comparison of every installed file with its
    source;
  - the silent uninstall: exit code and what is left.
For "max" the decompressed stream is made exactly 2147483647 bytes (the
script header's size is measured on a small build of the same layout) and
one byte more is refused before anything is compressed.

The end user's disk needs the stream file (the decompressed stream, in the
temporary folder, while the setup runs) plus the installed files: about
twice the payload.
"""
import argparse
import filecmp
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
import extract  # noqa: E402
from harness import DIST, DRIVE_C, FINISH, PREFIX, run, winpath, wine_env  # noqa: E402
from uninstaller_support import installer  # noqa: E402

WORK = ROOT / "build" / "bench-largest"
LIMIT = 0x7FFFFFFF
PIECE = 64 << 20


def source_pool(limit=256 << 20):
    """Real files from /usr/lib and /usr/share, up to limit bytes: the
    payload cycles through them. Repeats lie further apart than the 8 MiB
    dictionary reaches, so they compress like new data."""
    pool, total = [], 0
    for top in ("/usr/lib", "/usr/share"):
        for dirpath, _, names in os.walk(top):
            for name in sorted(names):
                p = Path(dirpath) / name
                try:
                    if p.is_symlink() or not p.is_file() or not 4096 <= p.stat().st_size <= 8 << 20:
                        continue
                    pool.append(p)
                    total += p.stat().st_size
                except OSError:
                    continue
                if total >= limit:
                    return pool
    return pool


POOL = []


def generate(path, size):
    """size bytes of real files back to back, each file headed by its own
    running number (no two generated files alike)."""
    if not POOL:
        POOL.extend(source_pool())
    with open(path, "wb") as f:
        left, i = size, 0
        while left > 0:
            src = POOL[(hash(str(path)) + i) % len(POOL)]
            try:
                data = b"%d %s\n" % (i, str(path).encode()) + src.read_bytes()
            except OSError:
                data = b"%d\n" % i
            piece = data[:left]
            f.write(piece)
            left -= len(piece)
            i += 1


def layout(total):
    """[(relative name, size)] of files of PIECE bytes, the last one smaller."""
    files, left, i = [], total, 0
    while left > 0:
        size = min(PIECE, left)
        files.append((f"d{i // 4}/f{i}.bin", size))
        left -= size
        i += 1
    return files


def description(src, files):
    """Each folder made (and made the output folder), its files extracted;
    then the uninstaller, written in the install folder, removes the tree."""
    code, current = [], None
    for rel, _ in files:
        folder = rel.rsplit("/", 1)[0]
        if folder != current:
            code.append(["OP_CREATE_DIR", "${INSTDIR}\\" + folder, 1])
            current = folder
        code.append(["OP_EXTRACT_FILE", 0, rel.rsplit("/", 1)[1], {"file": str(src / rel)}, -1, -1, 0])
    code.append(["OP_CREATE_DIR", "${INSTDIR}", 1])
    d = installer()
    at = next(i for i, op in enumerate(d["code"]) if isinstance(op, list) and op[0] == "OP_EMIT_UNINSTALLER")
    d["code"] = d["code"][:at] + code + d["code"][at:]
    return d


NICE = 10


def time_v(argv):
    r = subprocess.run(["/usr/bin/time", "-v", "nice", "-n", str(NICE)] + argv, capture_output=True, text=True)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", r.stderr).group(1)
    seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall.split(":"))))
    cpu = float(re.search(r"User time \(seconds\): (\S+)", r.stderr).group(1)) + \
        float(re.search(r"System time \(seconds\): (\S+)", r.stderr).group(1))
    return r.returncode, seconds, cpu, rss / 1024, r.stdout, r.stderr


def mksetup(desc, out, preset):
    return time_v([str(DIST / "mksetup"), str(desc), "-o", str(out), "--preset", str(preset),
                   "--dict-size", str(8 << 20)])


def in_prefix(entry):
    try:
        return ("WINEPREFIX=" + str(PREFIX)).encode() in (entry / "environ").read_bytes().split(b"\0")
    except OSError:
        return False


def run_measured(exe, args, **kw):
    """harness.run with the peak VmHWM (MiB) of the setup's host processes in
    this prefix only: other programs of the same name may run in other
    prefixes meanwhile."""
    result, elapsed, peak = extract.run_measured(exe, args, timeout=3600, keep=in_prefix, interval=0.02, **kw)
    return result, elapsed, peak / 1024


def compare(src, target, files):
    bad = [rel for rel, _ in files if not filecmp.cmp(src / rel, target / rel, shallow=False)]
    return "identical" if not bad else f"{len(bad)} differ: {bad[:3]}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="100,1024,max", help="MB (10^6 bytes) of each payload, or max")
    ap.add_argument("--preset", type=int, default=1)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--nice", type=int, default=10,
                    help="niceness of mksetup and setupinfo (10 leaves the machine to others; 0 when it is crowded)")
    args = ap.parse_args()
    global NICE
    NICE = args.nice
    subprocess.run(["wineserver", "-p"], env=wine_env({}))
    print(f"date: {time.strftime('%Y-%m-%d %H:%M %Z')}; {os.cpu_count()} cores; load average "
          f"{os.getloadavg()[0]:.1f}; mksetup --preset {args.preset} --dict-size 8 MiB at nice {NICE}")
    rows = []
    for size in args.sizes.split(","):
        shutil.rmtree(WORK, ignore_errors=True)
        src = WORK / "src"
        total = LIMIT if size == "max" else int(size) * 10**6
        files = layout(total)
        if size == "max":
            # Measure the stream's overhead (length words, script header) on
            # the same layout at one byte a file, then size the last file.
            for i, (rel, _) in enumerate(files):
                (src / rel).parent.mkdir(parents=True, exist_ok=True)
                (src / rel).write_bytes(bytes([i % 256]))  # all different: none shared
            desc = WORK / "probe.json"
            desc.write_text(json.dumps(description(src, files)))
            code, *_ , out, err = mksetup(desc, WORK / "probe.exe", args.preset)
            info = subprocess.run([str(DIST / "setupinfo"), str(WORK / "probe.exe")], capture_output=True, text=True)
            decompressed = int(re.search(r"(\d+) decompressed", info.stdout).group(1))
            overhead = decompressed - len(files)
            payload = LIMIT - overhead
            files = layout(payload)
            assert len(files) == len(layout(total)), "the layout changed with the size"
        for rel, n in files:
            (src / rel).parent.mkdir(parents=True, exist_ok=True)
            generate(src / rel, n)
        payload = sum(n for _, n in files)
        mb = payload / 1e6
        desc = WORK / "setup.json"
        desc.write_text(json.dumps(description(src, files)))
        setup = WORK / "setup.exe"
        code, wall, cpu, rss, out, err = mksetup(desc, setup, args.preset)
        if code != 0:
            raise SystemExit(f"mksetup failed: {err[-2000:]}")
        info = subprocess.run([str(DIST / "setupinfo"), str(setup)], capture_output=True, text=True)
        decompressed = int(re.search(r"(\d+) decompressed", info.stdout).group(1))
        print(f"\n{size}: {len(files)} files, {mb:.1f} MB; stream {decompressed} bytes decompressed; "
              f"setup {setup.stat().st_size / 1e6:.1f} MB")
        print(f"  mksetup: {wall:.1f} s wall, {cpu:.1f} s CPU ({cpu / mb * 1000:.1f} ms/MB), peak {rss:.0f} MiB")
        if size == "max":
            last = src / files[-1][0]
            with open(last, "ab") as f:
                f.write(b"y")
            code, wall2, _, rss2, _, err2 = mksetup(desc, WORK / "refused.exe", args.preset)
            said = next((l for l in err2.splitlines() if l.startswith("mksetup:")), err2.strip()[:500])
            print(f"  one byte more: exit {code} after {wall2:.1f} s, peak {rss2:.0f} MiB: {said}")
            os.truncate(last, files[-1][1])
        code, wall, cpu, rss, out, err = time_v([str(DIST / "setupinfo"), str(setup)])
        problems = [l for l in out.splitlines() if l.startswith(("error:", "warning:"))]
        verdict = "; ".join(problems[:3]) or ("status: ok" if "status: ok" in out else out[-200:])
        print(f"  setupinfo: exit {code}, {wall:.1f} s wall, {cpu:.1f} s CPU ({cpu / mb * 1000:.1f} ms/MB), "
              f"peak {rss:.0f} MiB; {verdict}")
        for mode, extra, kw in (("silent", "/S ", {}), ("wizard", "", {"steps": FINISH})):
            target = DRIVE_C / "largest"
            shutil.rmtree(target, ignore_errors=True)
            r, seconds, peak = run_measured(setup, f"{extra}/D={winpath(target)}", **kw)
            dialogs = [d for d in r.dialogs if d]
            print(f"  {mode} install: exit {r.code}, {seconds:.1f} s ({seconds / mb * 1000:.1f} ms/MB), "
                  f"setup peak {peak:.0f} MiB; dialogs {dialogs or 'none'}; files {compare(src, target, files)}")
            u, useconds, _ = run_measured(target / "uninst.exe", "/S", family=True)
            left = sum(1 for _ in target.rglob("*")) if target.exists() else 0
            print(f"  silent uninstall: exit {u.code}, {useconds:.1f} s; {left} entries left under the folder")
            shutil.rmtree(target, ignore_errors=True)
        rows.append(size)
        if not args.keep:
            shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
