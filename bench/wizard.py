#!/usr/bin/env python3
"""Wizard benchmark: the same ~200 MB setup (the files of bench/extract.py)
installed through the wizard and silently, in the same run. The wizard's
install page runs the sections on its worker thread, which queues each
file's line for the detail log and counts progress; the interface thread
shows both on its timer. This measures what the wizard costs beyond the work.

    python3 bench/wizard.py [--mb 200] [--preset 6] [--runs 3]

The wizard setup has one install page and auto-close, so it runs from start
to end without a click; the silent run is the same setup with /S. Each is
timed best of --runs; the ratio wizard / silent of the best times is printed
(target <= 1.05), and the median of each round's ratio.
Needs dist/ (runtime, mksetup), the test driver and Wine (build/wineprefix)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
from extract import description, gather, wine_pids  # noqa: E402
from harness import build_setup, scratch, wine_env, winpath  # noqa: E402


def wineserver_ticks():
    """(user, system) CPU ticks of the prefix's persistent wineserver:
    messages between the worker and the interface thread go through it
    (other programs using the same prefix at the time count too). Its socket
    directory is named after the prefix's device and inode."""
    st = os.stat(os.environ.get("WINEPREFIX", ROOT / "build" / "wineprefix"))
    name = f"server-{st.st_dev:x}-{st.st_ino:x}"
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if (entry / "comm").read_text().startswith("wineserver") and os.readlink(entry / "cwd").endswith(name):
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                return int(fields[11]), int(fields[12])
        except OSError:
            pass
    return 0, 0


def process_ticks(marker, stop, result):
    """Samples the (user, system) CPU ticks of every thread of the Windows
    program's host process until stop is set; the last sample of each
    thread stands. Keys: (pid, tid); the thread whose id is the process's
    is the program's first thread (the interface thread of a wizard)."""
    pids, looked = [], 0.0
    while not stop.is_set():
        now = time.perf_counter()
        if not pids or now - looked > 0.5:
            pids, looked = wine_pids(marker), now
        for entry in pids:
            try:
                tasks = list((entry / "task").iterdir())
            except OSError:
                continue
            for task in tasks:
                try:
                    fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
                    result[(entry.name, task.name)] = (int(fields[11]), int(fields[12]))
                except OSError:
                    pass
        time.sleep(0.02)


def timed(exe, args, target):
    """(wall seconds, CPU seconds of the setup process and the wineserver,
    the CPU seconds by part). The machine is shared: CPU time is the
    steadier figure."""
    shutil.rmtree(target, ignore_errors=True)
    ticks, stop = {}, threading.Event()
    sampler = threading.Thread(target=process_ticks, args=(exe.name, stop, ticks), daemon=True)
    server = wineserver_ticks()
    sampler.start()
    start = time.perf_counter()
    # Started by Wine itself, not through the test driver: the driver polls
    # the program's windows every 50 ms, requests the wineserver would
    # count against the wizard alone.
    result = subprocess.run(["wine", str(exe), *args.split(), f"/D={winpath(target)}"], env=wine_env(),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=900)
    elapsed = time.perf_counter() - start
    stop.set()
    sampler.join()
    server = [after - before for after, before in zip(wineserver_ticks(), server)]
    if result.returncode != 0:
        raise SystemExit(f"install failed ({result.returncode})")
    hz = os.sysconf("SC_CLK_TCK")
    first = [t for (pid, tid), t in ticks.items() if pid == tid]
    others = [t for (pid, tid), t in ticks.items() if pid != tid]
    parts = {"first thread user": sum(t[0] for t in first), "first thread sys": sum(t[1] for t in first),
             "other threads user": sum(t[0] for t in others), "other threads sys": sum(t[1] for t in others),
             "wineserver user": server[0], "wineserver sys": server[1]}
    parts = {k: v / hz for k, v in parts.items()}
    return elapsed, sum(parts.values()), parts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=int, default=200)
    parser.add_argument("--preset", type=int, default=6)
    parser.add_argument("--min-kb", type=int, default=64)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--runtime", action="append", default=[],
                        help="NAME=PATH: the same setup on another runtime too, e.g. main's")
    parser.add_argument("--pin", type=int, metavar="CPU",
                        help="run the wineserver and the setups on this one processor")
    args = parser.parse_args()
    if args.pin is not None:
        # The server is started anew, so that it runs on that processor too.
        os.sched_setaffinity(0, {args.pin})
        subprocess.run(["wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine_env(), stderr=subprocess.DEVNULL)
    # A persistent server, so that its ticks before and after a run are the
    # same process's.
    subprocess.run(["wineserver", "-p"], env=wine_env(), stderr=subprocess.DEVNULL)

    work = scratch("bench-wizard")
    files, total = gather(args.mb << 20, max(1, args.min_kb << 10))
    d = description(files)
    d["flags"] = ["SH_AUTO_CLOSE", "SH_DETAILS_SHOWN"]  # the log list visible, as a user would watch it
    d["languages"][0]["strings"].update({"21": "Extract: ", "10": "Create folder: "})
    d["pages"] = [{"kind": "PAGE_INSTFILES", "flags": 0, "params": ["Details", "Completed"]},
                  {"kind": "PAGE_COMPLETED", "flags": ["PF_NEXT_ENABLED"]}]
    runtimes = [("dist", None)] + [tuple(spec.split("=", 1)) for spec in args.runtime]
    setups = {}
    for name, runtime in runtimes:
        extra = ["--preset", str(args.preset)] + (["--runtime", str(Path(runtime).resolve())] if runtime else [])
        setups[name] = build_setup(d, work / f"bench-wizard-{name}.exe", extra_args=extra)
    instructions = sum(1 for c in d["code"] if isinstance(c, list))
    print(f"payload: {len(files)} files, {total / 2**20:.1f} MB; {instructions} instructions; "
          f"setup {setups['dist'].stat().st_size / 2**20:.1f} MB; "
          f"{'one processor (' + str(args.pin) + ')' if args.pin is not None else 'both processors'}")

    target = work / "installed"
    times = {name: ([], []) for name in setups}
    for _ in range(args.runs):  # interleaved, so that all see the same machine
        for name, setup in setups.items():
            silent, wizard = times[name]
            silent.append(timed(setup, "/S ", target))
            wizard.append(timed(setup, "", target))
    for name, (silent, wizard) in times.items():
        for i, what in enumerate(("wall", "CPU")):
            best_silent, best_wizard = min(t[i] for t in silent), min(t[i] for t in wizard)
            print(f"{name:5} {what:4} silent install        {best_silent:7.2f} s  "
                  f"({', '.join(f'{t[i]:.2f}' for t in silent)})")
            print(f"{name:5} {what:4} wizard install        {best_wizard:7.2f} s  "
                  f"({', '.join(f'{t[i]:.2f}' for t in wizard)})")
            print(f"{name:5} {what:4} ratio wizard / silent {best_wizard / best_silent:7.3f} x   (target <= 1.05)")
            # Each round's pair ran back to back on the same machine: the
            # median of their ratios is the figure least moved by a busy moment.
            median = statistics.median(w[i] / s[i] for s, w in zip(silent, wizard))
            print(f"{name:5} {what:4} median of the rounds' ratios {median:7.3f} x")
        # Where the CPU goes: the mean of each part over the runs.
        print(f"{name:5} CPU by part, mean s    silent  wizard")
        for part in silent[0][2]:
            means = [sum(t[2][part] for t in runs) / len(runs) for runs in (silent, wizard)]
            print(f"{name:5}   {part:20} {means[0]:7.2f} {means[1]:7.2f}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
