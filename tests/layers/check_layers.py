#!/usr/bin/env python3
"""Fails when a lower layer of the runtime calls (or reads) a higher one.

Reads the runtime's object files with nm: every undefined symbol of a unit is
bound to the unit that defines it, and the two units' layers must not point
upwards. The order, from the bottom, is written once, here.

usage: check_layers.py RUNTIME_SOURCE_DIR WIN_BUILD_DIR [NM]
"""
import subprocess
import sys
from pathlib import Path

# From the bottom. A unit belongs to the layer of its folder.
LAYERS = ["base", "script", "payload", "startup", "interp", "ui", "entry"]


def layer_of(unit):
    return unit.split("/", 1)[0]


def read_symbols(nm, obj):
    out = subprocess.run([nm, "--defined-only", "-g", str(obj)], capture_output=True, text=True, check=True).stdout
    defined = {line.split()[-1] for line in out.splitlines() if len(line.split()) >= 3}
    out = subprocess.run([nm, "--undefined-only", "-g", str(obj)], capture_output=True, text=True, check=True).stdout
    undefined = {line.split()[-1] for line in out.splitlines() if line.split()}
    return defined, undefined


def check(sources, win_build, nm):
    # The units are the sources that exist now (object files of removed ones
    # may linger in the build tree).
    objects = Path(win_build) / "runtime/CMakeFiles"
    units = {}
    for source in sorted(Path(sources).glob("*/*.cpp")):
        unit = source.relative_to(sources).as_posix()
        # The entry units build the executable, the others the library.
        found = sorted(objects.glob("*.dir/" + unit + ".obj"))
        if len(found) != 1:
            return [f"{unit}: {len(found)} object files under {objects} (one expected)"]
        units[unit] = read_symbols(nm, found[0])
    unknown = sorted(u for u in units if layer_of(u) not in LAYERS)
    if unknown:
        return [f"{u}: in no layer (add its folder to LAYERS)" for u in unknown]
    owner = {}
    for unit, (defined, _) in units.items():
        for symbol in defined:
            owner[symbol] = unit
    faults = []
    for unit, (_, undefined) in sorted(units.items()):
        mine = LAYERS.index(layer_of(unit))
        for symbol in sorted(undefined):
            target = owner.get(symbol)
            if target and LAYERS.index(layer_of(target)) > mine:
                faults.append(f"{unit} ({layer_of(unit)}) uses {symbol} from {target} ({layer_of(target)})")
    return faults


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    nm = sys.argv[3] if len(sys.argv) > 3 else "i686-w64-mingw32-nm"
    faults = check(Path(sys.argv[1]), sys.argv[2], nm)
    for fault in faults:
        print("upward:", fault)
    if faults:
        print(f"{len(faults)} upward reference(s); layers from the bottom: {' < '.join(LAYERS)}")
        return 1
    print("layers hold:", " < ".join(LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
