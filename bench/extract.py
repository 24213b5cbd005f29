#!/usr/bin/env python3
"""Extraction benchmark: a silent install of about 200 MB of real files
gathered now from /usr/share and /usr/lib, against native xz decoding the same
LZMA stream in the same run; the runtime's peak memory against an empty
setup's; and where the bytes of dist/runtime.exe go.

    python3 bench/extract.py [--mb 200] [--preset 6] [--keep]

Needs the Windows build (dist/runtime.exe), the native tools (dist/mksetup)
and Wine; uses the project's prefix (build/wineprefix)."""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "format"))
from harness import DIST, DRIVE_C, build_setup, run, scratch, winpath  # noqa: E402
import satchel_format as fmt  # noqa: E402

RESERVED = {"con", "prn", "aux", "nul", *(f"com{i}" for i in range(10)), *(f"lpt{i}" for i in range(10))}
BAD_CHARS = set('*?|<>/":\\')


def usable_name(name):
    """A name that reaches Windows unchanged: ASCII, nothing the path cleaner
    drops, no reserved device name, no trailing dot or space."""
    return (name.isascii() and name.isprintable() and not BAD_CHARS & set(name)
            and name.split(".")[0].lower() not in RESERVED and name[-1] not in ". ")


def pick_files(limit_bytes, min_bytes, max_bytes, tops=("/usr/share", "/usr/lib")):
    """Regular files of min_bytes to max_bytes from tops, in a stable order,
    up to limit_bytes. Returns [(source, relative name)], total."""
    picked, total, seen = [], 0, set()
    for top in map(Path, tops):
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames if usable_name(d))
            for name in sorted(filenames):
                path = Path(dirpath) / name
                if not usable_name(name) or path.is_symlink() or not path.is_file():
                    continue
                size = path.stat().st_size
                rel = path.relative_to("/usr").as_posix()
                if not min_bytes <= size <= max_bytes or len(rel) > 180 or rel.lower() in seen \
                        or not os.access(path, os.R_OK):
                    continue
                seen.add(rel.lower())
                picked.append((path, rel))
                total += size
                if total >= limit_bytes:
                    return picked, total
    return picked, total


def gather(limit_bytes, min_bytes=1):
    """Files from /usr/share, then /usr/lib, each from min_bytes to 16 MB."""
    return pick_files(limit_bytes, min_bytes, 16 << 20)


def gather_tree(limit_bytes, max_bytes=256 << 10, tops=("/usr/share", "/usr/lib")):
    """An application-like tree: every usable regular file up to max_bytes
    from tops (thousands of small files in many folders)."""
    return pick_files(limit_bytes, 0, max_bytes, tops)


def description(files):
    code, current = [{"label": "main"}], None
    for source, rel in files:
        directory = rel.rsplit("/", 1)[0]
        if directory != current:
            code.append(["OP_CREATE_DIR", "${INSTDIR}\\" + directory.replace("/", "\\"), 1])
            current = directory
        code.append(["OP_EXTRACT_FILE", 0, rel.rsplit("/", 1)[1], {"file": str(source)}, -1, -1, 0])
    code.append(["OP_GET_FLAG", 0, "RF_ERROR"])
    code.append(["OP_SET_FLAG", "RF_EXIT_CODE", "${0}"])
    code.append(["OP_RETURN"])
    return {"languages": [{"id": 1033, "strings": {"1": "Bench"}}],
            "sections": [{"name": "all", "flags": ["SF_SELECTED"], "code": "main"}], "code": code}


def raw_stream(setup):
    """The payload's LZMA stream (properties first) and its properties."""
    data = setup.read_bytes()
    found = fmt.find_payload(data)
    if found is None:
        raise SystemExit("no payload header found")
    at, flags, _, total = found
    start, end = fmt.stream_range(at, flags, total)
    stream = data[start:end]
    props = fmt.lzma_props(stream)
    return stream, dict(lc=props["lc"], lp=props["lp"], pb=props["pb"], dict=props["dict_size"])


def native_decode(stream, props, work):
    """Native xz decoding the raw stream into a file: the baseline."""
    path, out = work / "stream.lzma", work / "stream.out"
    path.write_bytes(stream[fmt.PROPS_SIZE:])
    option = f"lc={props['lc']},lp={props['lp']},pb={props['pb']},dict={props['dict']}"
    best = None
    for _ in range(3):  # the best of three, as for the installs
        start = time.perf_counter()
        with open(path, "rb") as i, open(out, "wb") as o:
            subprocess.run(["xz", "--format=raw", f"--lzma1={option}", "-d", "-c"], stdin=i, stdout=o,
                           check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    size = out.stat().st_size
    path.unlink()
    out.unlink()
    return best, size


def wine_pids(marker):
    """Host processes whose command line names marker (the Windows program)."""
    pids = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if marker.encode() in (entry / "cmdline").read_bytes():
                    pids.append(entry)
            except OSError:
                pass
    return pids


def run_measured(exe, args, timeout=600, keep=None, interval=0.005, **kw):
    """Runs exe under Wine (harness.run, with **kw); returns (Run, seconds,
    peak resident KB). The peak is VmHWM (a high-water mark) of the Windows
    process's host processes, those that keep(entry) accepts when given. The
    sampler looks the process up rarely and reads one status file per tick,
    so that it takes next to no processor time from the run it measures."""
    peak = [0]
    done = threading.Event()

    def sample():
        pids, looked = [], 0.0
        while not done.is_set():
            now = time.perf_counter()
            if not pids or now - looked > 0.5:
                pids, looked = [p for p in wine_pids(exe.name) if not keep or keep(p)], now
            for entry in pids:
                try:
                    for line in (entry / "status").read_text().splitlines():
                        if line.startswith("VmHWM:"):
                            peak[0] = max(peak[0], int(line.split()[1]))
                except OSError:
                    pass
            time.sleep(interval)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    start = time.perf_counter()
    result = run(exe, args, timeout=timeout, **kw)
    elapsed = time.perf_counter() - start
    done.set()
    sampler.join()
    return result, elapsed, peak[0]


def object_sizes():
    """(object, text bytes) of the runtime library and liblzma, largest first."""
    rows = []
    libs = sorted(ROOT.glob("build/*/runtime/libsatchel_rt.a"), key=lambda p: p.stat().st_mtime)
    for lib in [libs[-1]] if libs else []:
        out = subprocess.run(["i686-w64-mingw32-size", str(lib)], capture_output=True, text=True).stdout
        for line in out.splitlines()[1:]:
            parts = line.split()
            if len(parts) >= 6:
                rows.append((parts[5].split("(")[0].replace(".cpp.obj", ""), int(parts[0])))
    return sorted(rows, key=lambda r: -r[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=int, default=200)
    parser.add_argument("--preset", type=int, default=6)
    parser.add_argument("--min-kb", type=int, default=64,
                        help="skip smaller files: under Wine each file costs about 0.5 ms of its own")
    parser.add_argument("--keep", action="store_true", help="keep the installed tree")
    parser.add_argument("--runs", type=int, default=3, help="installs timed; the best counts, as for xz")
    args = parser.parse_args()

    work = scratch("bench-extract")
    files, total = gather(args.mb << 20, max(1, args.min_kb << 10))
    print(f"payload: {len(files)} files, {total / 2**20:.1f} MB from /usr/share and /usr/lib")

    start = time.perf_counter()
    setup = build_setup(description(files), work / "bench-setup.exe", extra_args=["--preset", str(args.preset)])
    print(f"mksetup --preset {args.preset}: {time.perf_counter() - start:.1f} s, "
          f"setup {setup.stat().st_size / 2**20:.1f} MB")
    empty = build_setup(description([]), work / "bench-empty.exe")

    stream, props = raw_stream(setup)
    native, decoded = native_decode(stream, props, work)
    print(f"LZMA stream: {len(stream) / 2**20:.1f} MB -> {decoded / 2**20:.1f} MB, "
          f"lc={props['lc']} lp={props['lp']} pb={props['pb']} dict={props['dict'] / 2**20:.1f} MB")

    base_time, base_peak = min((run_measured(empty, "/S")[1:] for _ in range(args.runs)))
    target = work / "installed"
    times, peak = [], 0
    for _ in range(args.runs):
        shutil.rmtree(target, ignore_errors=True)
        result, elapsed, run_peak = run_measured(setup, f"/S /D={winpath(target)}")
        if result.code != 0 or result.timed_out:
            raise SystemExit(f"install failed: {result}")
        times.append(elapsed)
        peak = max(peak, run_peak)
    elapsed = min(times)
    installed = sum(p.stat().st_size for p in target.rglob("*") if p.is_file())
    sample = files[:: max(1, len(files) // 50)]
    for source, rel in sample:
        if hashlib.sha256((target / rel.replace("/", os.sep)).read_bytes()).digest() != \
                hashlib.sha256(source.read_bytes()).digest():
            raise SystemExit(f"installed file differs: {rel}")
    if installed != total:
        raise SystemExit(f"installed {installed} bytes, expected {total}")

    print("\n== time (wall clock; Wine start-up included in the runtime's numbers)")
    print(f"native xz -d of the stream     {native:7.2f} s")
    print(f"empty setup under Wine         {base_time:7.2f} s")
    print(f"silent install under Wine      {elapsed:7.2f} s  ({len(files)} files, {installed / 2**20:.1f} MB;"
          f" best of {len(times)}: {', '.join(f'{t:.2f}' for t in times)})")
    print(f"ratio install / native         {elapsed / native:7.2f} x")
    print(f"ratio (install - empty) / native {(elapsed - base_time) / native:5.2f} x   (target <= 1.5)")

    print("\n== peak memory (VmHWM of the Wine process, resident)")
    print(f"empty setup                    {base_peak / 1024:7.1f} MB")
    print(f"silent install                 {peak / 1024:7.1f} MB")
    print(f"difference                     {(peak - base_peak) / 1024:7.1f} MB  "
          f"(dictionary {props['dict'] / 2**20:.1f} MB; target: dictionary + < 2 MB)")

    exe_size = (DIST / "runtime.exe").stat().st_size
    print(f"\n== dist/runtime.exe: {exe_size} bytes")
    out = subprocess.run(["i686-w64-mingw32-size", "-A", str(DIST / "runtime.exe")], capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        if line.startswith("."):
            name, size = line.split()[:2]
            print(f"  section {name:10} {int(size):7d}")
    rows = object_sizes()
    print("  .text per object of the runtime library (before --gc-sections), largest first:")
    for name, size in rows[:15]:
        print(f"    {size:7d}  {name}")
    print(f"    {sum(s for _, s in rows[15:]):7d}  ({len(rows) - 15} others)")

    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
