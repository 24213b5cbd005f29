#!/usr/bin/env python3
"""Runs the runtime's fuzz driver (tests/fuzz/runtime) for a given number of mutations and
prints executions per second and findings.

    python3 scripts/fuzz.py COUNT [--seed S] [--start N] [--chunk N] [--core C]

The driver runs niced on one core in a Wine prefix of its own
(build/fuzz-runtime/prefix, made on first use, without the Z: drive, so no path a
mutated script makes can reach the host's files; the driver's sandbox also
keeps every write inside its work directory), with the work directory on a
tmpfs where mounting is permitted (file creation and deletion there cost
half as much). It is restarted every CHUNK
iterations (leaked fonts and windows of hostile scripts stay bounded) and
after each finding, at the iteration after the one that crashed or hung.
Findings are saved under build/fuzz-runtime/prefix/drive_c/fuzz/findings; replay one with
--start ITERATION --count 1. Not part of CI."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
OUT = ROOT / "build" / "fuzz-runtime"
PREFIX = OUT / "prefix"
DRIVE = PREFIX / "drive_c" / "fuzz"
BASES = [("base.exe", ROOT / "tests" / "fuzz" / "runtime" / "base.json", []),
         ("base-preset0.exe", ROOT / "tests" / "fuzz" / "runtime" / "base.json", ["--preset", "0"]),
         ("install.exe", ROOT / "examples" / "install.json", []),
         ("demo.exe", ROOT / "examples" / "demo.json", [])]


def env():
    e = dict(os.environ)
    e.update(WINEPREFIX=str(PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return e


def prepare():
    subprocess.run(["cmake", "--build", str(ROOT / "build" / "win"), "--target", "fuzz_driver"], check=True,
                   stdout=subprocess.DEVNULL)
    if not (PREFIX / "system.reg").exists():
        print("fuzz: making the Wine prefix", flush=True)
        PREFIX.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env())
    z = PREFIX / "dosdevices" / "z:"
    if z.is_symlink() or z.exists():
        z.unlink()
    (DRIVE / "bases").mkdir(parents=True, exist_ok=True)
    # examples/install.json names its uninstaller's icon, which is generated.
    icon = ROOT / "examples" / "uninstall.ico"
    if not icon.exists():
        subprocess.run([sys.executable, str(ROOT / "scripts" / "make_icon.py"), str(icon), "--uninstaller"], check=True)
    shutil.copy(ROOT / "build" / "win" / "tests" / "fuzz" / "runtime" / "fuzz_driver.exe", DRIVE / "fuzz_driver.exe")
    for name, desc, args in BASES:
        subprocess.run([str(ROOT / "dist" / "mksetup"), str(desc), "-o", str(DRIVE / "bases" / name), *args],
                       check=True, stdout=subprocess.DEVNULL)


def work_on_tmpfs():
    work = DRIVE / "work"
    work.mkdir(parents=True, exist_ok=True)
    if os.path.ismount(work):
        return True
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "tmpfs", str(work)], capture_output=True)
    return r.returncode == 0


def run_chunk(seed, start, count, budget, core, log):
    argv = ["nice", "-n", "19", "taskset", "-c", str(core), "wine", "C:\\fuzz\\fuzz_driver.exe",
            "--work", "C:\\fuzz\\work", "--findings", "C:\\fuzz\\findings", "--seed", str(seed),
            "--start", str(start), "--count", str(count), "--budget", str(budget)]
    for name, _, _ in BASES:
        argv += ["--base", f"C:\\fuzz\\bases\\{name}"]
    # Output through a file: Wine's service processes would hold a pipe open.
    with open(log, "w") as out:
        p = subprocess.run(argv, env=env(), stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    return p.returncode, Path(log).read_text(errors="replace")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("count", type=int)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--start", type=int, default=0)
    ap.add_argument("--chunk", type=int, default=20000)
    ap.add_argument("--budget", type=int, default=20000, help="instructions per run")
    ap.add_argument("--core", type=int, default=1)
    args = ap.parse_args()
    prepare()
    tmpfs = work_on_tmpfs()
    print(f"fuzz: work directory on {'a tmpfs' if tmpfs else 'the disk (mount not permitted)'}", flush=True)
    subprocess.Popen(["wineserver", "-p"], env=env()).wait()
    findings, outcomes = [], {}
    done, i, end = 0, args.start, args.start + args.count
    began = time.monotonic()
    log = OUT / "chunk.log"
    while i < end:
        n = min(args.chunk, end - i)
        code, text = run_chunk(args.seed, i, n, args.budget, args.core, log)
        progress = [l.split("\t") for l in text.splitlines() if l.startswith("PROGRESS\t")]
        found = [l.split("\t") for l in text.splitlines() if l.startswith("FINDING\t")]
        if progress:
            for field in progress[-1][4:]:
                if field.startswith("ms:"):
                    continue
                k, v = field.split("=")
                outcomes[k] = outcomes.get(k, 0) + int(v)
        if found:
            kind, at = found[-1][1], int(found[-1][2])
            if at < i:  # never go back: the finding is about this chunk
                at = int(re.search(r"-(\d+)\.exe$", found[-1][3]).group(1))
            findings.append((kind, at, found[-1][3], found[-1][4] if len(found[-1]) > 4 else ""))
            print(f"FINDING {kind} at iteration {at}: {found[-1][3]} {findings[-1][3]}", flush=True)
            # Iterations before it that ran in this process are not in a PROGRESS line yet.
            last = int(progress[-1][1]) if progress else i
            outcomes["unreported"] = outcomes.get("unreported", 0) + max(0, at - last)
            done += at + 1 - i
            i = at + 1
        elif code == 0 and progress and int(progress[-1][1]) == i + n:
            done += n
            i += n
        else:
            sys.exit(f"fuzz: the driver ended with {code}:\n{text[-2000:]}")
        elapsed = time.monotonic() - began
        print(f"fuzz: {done} executions in {elapsed:.0f} s, {done / elapsed:.1f}/s, findings {len(findings)}, "
              f"next iteration {i}, {outcomes}", flush=True)
    elapsed = time.monotonic() - began
    subprocess.run(["wineserver", "-k"], env=env())
    if tmpfs:
        subprocess.run(["umount", str(DRIVE / "work")])
    print(f"executions: {done}\nseconds: {elapsed:.0f}\nexecutions per second: {done / elapsed:.1f}\n"
          f"outcomes: {outcomes}\nfindings: {len(findings)}")
    for kind, at, path, detail in findings:
        print(f"  {kind} iteration {at} {path} {detail}")


if __name__ == "__main__":
    main()
