#!/usr/bin/env python3
"""Fails when a lower layer of the runtime uses a higher one.

Two readings, one order:
  - symbols: the runtime's object files read with nm; every undefined symbol
    of a unit is bound to the unit that defines it, and the two units'
    layers must not point upwards;
  - includes: every #include "..." of a source or header. A header brings
    what the linker never sees (inline functions, macros, enums), so a file
    may include only headers of its own layer or below.
Inside ui the same two readings hold for the tiers below, so that the calls
there go one way: no unit calls back into the one that called it.

The order, from the bottom, is written once, here.

usage: check_layers.py RUNTIME_SOURCE_DIR WIN_BUILD_DIR [NM]
"""
import fnmatch
import os
import re
import subprocess
import sys
from pathlib import Path

# From the bottom. A file belongs to the layer of its folder.
LAYERS = ["base", "script", "payload", "startup", "interp", "ui", "entry"]
# Folders outside runtime/ that the runtime may include: they sit below base.
SHARED = ["format", "plugin"]

# Inside ui, from the bottom: a unit uses only units of lower tiers, and
# includes only headers of its own tier or lower. A unit is named by its
# file's stem (patterns allowed); a header belongs to the tier of the unit of
# its stem, or to the tier given here when several units share it.
UI_TIERS = [
    ["background", "control_colors", "detail_log"],  # leaves
    ["wizard_ops"],                                  # page state and the wizard operations
    ["size_text", "sections_runner"],                # helpers of the pages, the install worker
    ["page_*"],                                      # one unit per page kind
    ["wizard"],                                      # the driver: MainDialogProc, navigation
    ["interface"],                                   # StartInterface
]
UI_SHARED_HEADERS = {
    # The layer's entry points and the detail log; no inline code.
    "ui.h": "detail_log",
    # The size text for the pages; the page procedures it declares are the
    # driver's to call.
    "pages.h": "size_text",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(unit):
    return unit.split("/", 1)[0]


def ui_tier(name):
    """Tier of a ui file (unit or header), or None."""
    stem = name.rsplit(".", 1)[0]
    if name.endswith(".h") and name in UI_SHARED_HEADERS:
        stem = UI_SHARED_HEADERS[name]
    for tier, patterns in enumerate(UI_TIERS):
        if any(fnmatch.fnmatch(stem, p) for p in patterns):
            return tier
    return None


def rank(path):
    """(layer index, tier inside ui) of a runtime file such as 'ui/wizard.cpp'."""
    layer = layer_of(path)
    tier = ui_tier(path.split("/", 1)[1]) if layer == "ui" else 0
    return LAYERS.index(layer), tier


def read_symbols(nm, obj):
    out = subprocess.run([nm, "--defined-only", "-g", str(obj)], capture_output=True, text=True, check=True).stdout
    defined = {line.split()[-1] for line in out.splitlines() if len(line.split()) >= 3}
    out = subprocess.run([nm, "--undefined-only", "-g", str(obj)], capture_output=True, text=True, check=True).stdout
    undefined = {line.split()[-1] for line in out.splitlines() if line.split()}
    return defined, undefined


def placement_faults(files):
    faults = [f"{f}: in no layer (add its folder to LAYERS)" for f in files if layer_of(f) not in LAYERS]
    faults += [f"{f}: in no ui tier (add it to UI_TIERS)" for f in files
               if layer_of(f) == "ui" and ui_tier(f.split("/", 1)[1]) is None]
    return faults


def check_symbols(sources, win_build, nm):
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
    owner = {}
    for unit, (defined, _) in units.items():
        for symbol in defined:
            owner[symbol] = unit
    faults = []
    for unit, (_, undefined) in sorted(units.items()):
        for symbol in sorted(undefined):
            target = owner.get(symbol)
            if not target or target == unit:
                continue
            mine, theirs = rank(unit), rank(target)
            # Across layers: not upwards. Inside ui: strictly downwards.
            if theirs[0] > mine[0] or (theirs[0] == mine[0] == LAYERS.index("ui") and theirs[1] >= mine[1]):
                faults.append(f"{unit} ({describe(unit)}) uses {symbol} from {target} ({describe(target)})")
    return faults


def check_includes(sources):
    sources = Path(sources).resolve()
    root = sources.parent
    faults = []
    for path in sorted(list(sources.glob("*/*.cpp")) + list(sources.glob("*/*.h"))):
        name = path.relative_to(sources).as_posix()
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            target = Path(os.path.normpath(path.parent / included))
            if not target.is_relative_to(sources):
                top = target.relative_to(root).parts[0] if target.is_relative_to(root) else None
                if top not in SHARED:
                    faults.append(f"{name} includes {included}: outside the runtime and {', '.join(SHARED)}")
                continue
            other = target.relative_to(sources).as_posix()
            if layer_of(other) not in LAYERS:
                continue  # reported as a file in no layer, or not a source
            if rank(other) > rank(name):
                faults.append(f"{name} ({describe(name)}) includes {other} ({describe(other)})")
    return faults


def describe(path):
    layer = layer_of(path)
    if layer != "ui":
        return layer
    return f"ui tier {ui_tier(path.split('/', 1)[1])}"


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    nm = sys.argv[3] if len(sys.argv) > 3 else "i686-w64-mingw32-nm"
    sources = Path(sys.argv[1])
    files = sorted(p.relative_to(sources).as_posix() for p in list(sources.glob("*/*.cpp")) + list(sources.glob("*/*.h")))
    faults = placement_faults(files)
    if not faults:
        faults = check_includes(sources) + check_symbols(sources, sys.argv[2], nm)
    for fault in faults:
        print("layers:", fault)
    if faults:
        print(f"{len(faults)} fault(s); layers from the bottom: {' < '.join(LAYERS)}; ui tiers: "
              + " < ".join("/".join(t) for t in UI_TIERS))
        return 1
    print("layers hold:", " < ".join(LAYERS), "| ui:", " < ".join("/".join(t) for t in UI_TIERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
