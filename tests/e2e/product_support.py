"""Support for the product tests: a Wine prefix of their own, snapshots of
its files and registry, the execution level a built setup's manifest asks
for, shell links and the system's program list.

Import this module before harness: it points WINEPREFIX at the private
prefix, which harness reads once."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SHARED_PREFIX = Path(os.environ.get("WINEPREFIX", ROOT / "build" / "wineprefix"))
# Other tests run beside these ones in the shared prefix, writing files and
# registry values at any moment; a snapshot there could never equal another.
PRIVATE_PREFIX = ROOT / "build" / "wineprefix-product"
os.environ["WINEPREFIX"] = str(PRIVATE_PREFIX)

import harness  # noqa: E402  (reads WINEPREFIX)
from harness import DRIVE_C, HELPERS, winpath, wine_env  # noqa: E402

CACHE = Path(os.environ.get("SATCHEL_CACHE", ROOT / "build" / "cache"))
USER = "root" if os.geteuid() == 0 else os.environ.get("USER", "root")


def wine(*argv, timeout=120):
    """A Wine program's exit code and output (through a file: see harness.run)."""
    with tempfile.TemporaryFile() as out:
        p = subprocess.run(["wine", *argv], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                           env=wine_env(), timeout=timeout)
        out.seek(0)
        return p.returncode, out.read()


def copy_live_tree(src, dst, skip=frozenset()):
    """Copies src to dst (symbolic links as links) while other programs use
    it: an entry that vanishes between the listing and its copy (a temporary
    file, the registry's save file before its rename) is left out, as if
    the listing had come a moment later. Any other failure raises."""
    dst.mkdir()
    with os.scandir(src) as listing:
        entries = list(listing)
    for entry in entries:
        source, target = Path(entry.path), dst / entry.name
        if source in skip:
            continue
        try:
            if entry.is_symlink():
                os.symlink(os.readlink(source), target)
            elif entry.is_dir():
                copy_live_tree(source, target, skip)
            else:
                shutil.copy2(source, target)
        except FileNotFoundError:
            if os.path.lexists(source):
                raise
            # Gone from the source: nothing half-copied of it stays.
            if target.is_dir() and not target.is_symlink():
                shutil.rmtree(target)
            elif os.path.lexists(target):
                target.unlink()
    shutil.copystat(src, dst)


def make_private_prefix():
    """A fresh copy of the tests' prefix (without their scratch folders) with
    a server of its own that lives until stop_private_prefix()."""
    stop_private_prefix()
    shutil.rmtree(PRIVATE_PREFIX, ignore_errors=True)
    copy_live_tree(SHARED_PREFIX, PRIVATE_PREFIX, skip={SHARED_PREFIX / "drive_c" / "satchel-tests"})
    # Wine links the user's shell folders (Desktop, Documents...) to the Unix
    # home: a desktop shortcut would land outside the prefix, in a folder
    # every prefix shares. Here they are plain folders inside drive_c.
    for link in (DRIVE_C / "users").rglob("*"):
        if link.is_symlink():
            link.unlink()
            link.mkdir()
    subprocess.run(["wineserver", "-p"], env=wine_env(), check=True)
    # Wine mirrors every Start-menu shortcut into the Unix desktop's menus:
    # files in the host's home and records under HKCU\Software\Wine\MenuFiles
    # that nothing removes. Off here, so that nothing leaves the prefix.
    code, out = wine("reg", "add", "HKCU\\Software\\Wine\\DllOverrides", "/v", "winemenubuilder.exe", "/d", "",
                     "/f")
    assert code == 0, f"reg add failed ({code}): {out!r}"


def reboot():
    """What Windows does at the next start, by Wine's own boot program: the
    deletions and renames registered for the reboot happen (a running
    uninstaller cannot delete its own copy: it registers it so)."""
    code, out = wine("wineboot", "--restart")
    assert code == 0, f"wineboot --restart failed ({code}): {out!r}"


def stop_private_prefix(remove=False):
    """Ends the prefix's server (and removes the prefix: 600 MB)."""
    if (PRIVATE_PREFIX / "system.reg").exists():
        subprocess.run(["wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine_env(), stderr=subprocess.DEVNULL)
    if remove:
        shutil.rmtree(PRIVATE_PREFIX, ignore_errors=True)


# ---------------------------------------------------------------- snapshots
# What changes in a prefix whatever a program does: Wine's own bookkeeping,
# each with the reason it varies. Files: paths relative to drive_c, with '/'.
FILE_EXCLUSIONS = []
# Registry keys, with everything under them (case-insensitive).
REGISTRY_EXCLUSIONS = [
    # explorer.exe registers the display driver under a new GUID each time it
    # makes a desktop, at the first window of a session.
    r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Video",
    # Wine's store of the session's transient system parameters (set without
    # SPIF_UPDATEINIFILE), which Windows keeps in memory; Wine makes its
    # empty Control Panel\Mouse key while a wizard runs.
    r"HKEY_CURRENT_USER\Software\Wine\Temporary System Parameters",
]


# Differences tolerated between snapshots: none. (The per-user uninstaller
# takes the Uninstall key it made along when it leaves it empty.)
KNOWN_LEFTOVERS = []


def file_snapshot():
    """{path under drive_c: (kind, size, mtime)} for every file and folder;
    links are recorded, not followed."""
    snap = {}
    base = str(DRIVE_C)
    for folder, dirs, files in os.walk(base):
        rel_folder = os.path.relpath(folder, base).replace(os.sep, "/")
        for name in dirs + files:
            rel = name if rel_folder == "." else f"{rel_folder}/{name}"
            if any(rel == e or rel.startswith(e + "/") for e in FILE_EXCLUSIONS):
                continue
            st = os.lstat(os.path.join(folder, name))
            if os.path.islink(os.path.join(folder, name)):
                snap[rel] = ("link", os.readlink(os.path.join(folder, name)), 0)
            elif name in dirs:
                snap[rel] = ("dir", 0, 0)
            else:
                snap[rel] = ("file", st.st_size, st.st_mtime_ns)
    return snap


def parse_reg(text):
    """A REGEDIT5 export as {key: {value name: raw data text}}; continuation
    lines joined."""
    keys, current, pending = {}, None, ""
    for line in text.splitlines():
        if pending:
            line, pending = pending + line.lstrip(), ""
        if line.endswith("\\") and current is not None and not line.startswith("["):
            pending = line[:-1]
            continue
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1], {})
        elif current is not None and line and not line.startswith(";"):
            m = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
            if m:
                current[m.group(1)] = m.group(2)
    return keys


def registry_snapshot():
    """{key: {value: data}} of HKLM and HKCU as `reg export` writes them."""
    keys = {}
    with tempfile.TemporaryDirectory() as tmp:
        for root in ("HKLM", "HKCU"):
            out = Path(tmp) / f"{root}.reg"
            code, text = wine("reg", "export", root, winpath(out), "/y")
            assert code == 0 and out.exists(), f"reg export {root} failed ({code}): {text!r}"
            keys.update(parse_reg(out.read_bytes().decode("utf-16")))
    return {k: v for k, v in keys.items()
            if not any(k.lower().startswith(e.lower()) for e in REGISTRY_EXCLUSIONS)}


def registry_key(key):
    """One key's values as `reg export` writes them ({} when missing)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "key.reg"
        code, _ = wine("reg", "export", key, winpath(out), "/y")
        if code != 0 or not out.exists():
            return {}
        return parse_reg(out.read_bytes().decode("utf-16")).get(key, {})


def reg_data(raw):
    """The data of an exported value: str (REG_SZ, REG_EXPAND_SZ), int
    (REG_DWORD), or the raw text for other kinds."""
    if raw.startswith('"'):
        return re.sub(r"\\(.)", r"\1", raw[1:-1])
    if raw.startswith("dword:"):
        return int(raw[6:], 16)
    if raw.startswith("hex(2):"):
        data = bytes(int(b, 16) for b in raw[7:].split(",") if b)
        return data.decode("utf-16-le").rstrip("\0")
    return raw


def values(key_values):
    """{name: data} of an exported key ("" is the default value)."""
    return {("" if name == "@" else reg_data(name)): reg_data(raw) for name, raw in key_values.items()}


@dataclass
class Snapshot:
    files: dict
    registry: dict


def snapshot():
    return Snapshot(file_snapshot(), registry_snapshot())


def differences(before, after, limit=40):
    """Readable lines for what differs between two snapshots (empty: equal,
    apart from KNOWN_LEFTOVERS)."""
    lines = []
    for path in sorted(set(before.files) | set(after.files)):
        a, b = before.files.get(path), after.files.get(path)
        if a != b:
            lines.append(f"file {path}: {a} -> {b}")
    for key in sorted(set(before.registry) | set(after.registry)):
        a, b = before.registry.get(key), after.registry.get(key)
        if a is None or b is None:
            lines.append(f"key [{key}]: {'added' if a is None else 'removed'} {b if a is None else a}")
            continue
        for name in sorted(set(a) | set(b)):
            if a.get(name) != b.get(name):
                lines.append(f"value [{key}] {name}: {a.get(name)} -> {b.get(name)}")
    lines = [line for line in lines if line not in KNOWN_LEFTOVERS]
    return lines[:limit] + ([f"... {len(lines) - limit} more"] if len(lines) > limit else [])


UNINSTALL_PARENT = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def clear_known_leftovers(snap):
    """Removes the per-user Uninstall key where a snapshot shows it empty (left
    by a case that failed), so that the next case starts from the baseline;
    the snapshot itself keeps it, so the failed case still shows it."""
    if snap.registry.get(UNINSTALL_PARENT) == {} and \
            not any(k.lower().startswith(UNINSTALL_PARENT.lower() + "\\") for k in snap.registry):
        wine("reg", "delete", UNINSTALL_PARENT, "/f")


def added_files(before, after):
    """Files (not folders) present after and not before, as drive_c paths."""
    return sorted(p for p, v in after.files.items() if v[0] == "file" and p not in before.files)


def host_path(windows_path):
    """Host path of a C:\\ name."""
    assert windows_path[:3].upper() == "C:\\", windows_path
    return DRIVE_C / windows_path[3:].replace("\\", "/")


def find_host_path(windows_path):
    """Host path of a C:\\ name, looked up without regard to case (Windows
    names ignore it, the host's do not); None when missing."""
    p = DRIVE_C
    for part in [x for x in windows_path[3:].split("\\") if x]:
        if not p.is_dir():
            return None
        match = next((c for c in p.iterdir() if c.name.lower() == part.lower()), None)
        if match is None:
            return None
        p = match
    return p


# ---------------------------------------------------------------- the manifest
RT_MANIFEST = 24


def pe_resource(data, type_id):
    """Bytes of the first resource of that type in a PE image (first name,
    first language), or None."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE image"
    sections, opt_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    directories = opt + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if not rsrc_rva:
        return None
    table = opt + opt_size

    def offset(rva):
        for i in range(sections):
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if va <= rva < va + max(vsize, raw_size):
                return rva - va + raw
        raise AssertionError(f"RVA {rva:#x} in no section")

    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield name, target

    def first_leaf(target):
        while target & 0x80000000:
            target = next(entries(target & 0x7FFFFFFF))[1]
        rva, size = struct.unpack_from("<II", data, base + target)
        return data[offset(rva):offset(rva) + size]

    for name, target in entries(0):
        if not name & 0x80000000 and name == type_id:
            return first_leaf(target)
    return None


def execution_level(exe):
    """The requestedExecutionLevel the setup's manifest declares, or None."""
    manifest = pe_resource(Path(exe).read_bytes(), RT_MANIFEST)
    if manifest is None:
        return None
    m = re.search(rb'<(?:\w+:)?requestedExecutionLevel\b[^>]*\blevel\s*=\s*["\']([^"\']+)["\']', manifest)
    return m.group(1).decode() if m else None


# ---------------------------------------------------------------- shell links
def read_link(path):
    """A .lnk's fields through the shell's own reader inside Wine
    (tests/helpers/lnkread.cpp): target, arguments, workdir, icon..."""
    code, out = wine(str(HELPERS / "lnkread.exe"), winpath(path))
    text = out.decode(harness.CP, "replace")
    assert code == 0, f"lnkread {path} failed ({code}): {text}"
    return dict(line.split("\t", 1) for line in text.splitlines() if "\t" in line)


# ---------------------------------------------------------------- the program list
def program_list():
    """[(key, DisplayName)] as the system's program list (`wine uninstaller
    --list`) shows it: one "key|||name" line per entry, the machine's and
    the user's."""
    code, out = wine("uninstaller", "--list")
    assert code == 0, f"uninstaller --list failed ({code})"
    entries = []
    for line in out.decode(harness.CP, "replace").splitlines():
        key, sep, name = line.strip("\r").partition("|||")
        if sep:
            entries.append((key, name))
    return entries


def remove_from_program_list(key, steps=(), timeout=300):
    """`wine uninstaller --remove KEY`, which runs the entry's UninstallString,
    through the driver: its steps drive the uninstaller's wizard, and it
    waits for the copy the uninstaller starts (harness.Run). Wine's program
    list takes the entry's key name (any case), not its DisplayName."""
    system32 = "C:\\windows\\system32"
    exe = host_path(system32 + "\\uninstaller.exe")
    return harness.run(exe, f"--remove {key}", steps=steps, family=True, timeout=timeout)
