"""Reproducible builds: the demo (examples/satchel-demo.json) built from
copies of its sources in different folders, by different environments, with
the files created, touched and listed in another order, gives the same bytes
with SOURCE_DATE_EPOCH set; without it, when the copies keep the files' times
(cp -a). Nothing of the build machine (the folder, the host name, the user)
lands in the setup, and file times are clamped to SOURCE_DATE_EPOCH."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import DIST, ROOT

DEMO = ROOT / "examples" / "satchel-demo.json"
EPOCH = 1700000000  # 2023-11-14, before any file of this machine was copied
FILETIME_EPOCH = 11644473600


def source_files(desc):
    """Every file the demo reads, as (absolute source, path inside a copy)."""
    files = []
    for entry in desc["files"]:
        src = Path(entry["source"])
        base = src if src.is_absolute() else DEMO.parent / src
        inside = Path("sys", *src.parts[1:]) if src.is_absolute() else src
        if base.is_dir():
            files += [(f, inside / f.relative_to(base)) for f in sorted(base.rglob("*")) if f.is_file()]
        else:
            files.append((base, inside))
    files.append((DEMO.parent / desc["license"], Path(desc["license"])))
    return files


def copy_demo(folder, reverse=False):
    """A copy of the demo's sources and its description (relative names) in
    `folder`; the files created in sorted or reverse order, each with the
    time of its copying, folders listed in that order of creation."""
    desc = json.loads(DEMO.read_text(encoding="utf-8"))
    files = source_files(desc)
    for src, inside in (reversed(files) if reverse else files):
        dest = folder / inside
        dest.parent.mkdir(parents=True, exist_ok=True)
        dest.write_bytes(src.read_bytes())
        if reverse:
            os.utime(dest, ns=(time.time_ns() + 3600 * 10**9,) * 2)  # touched "later"
    for entry in desc["files"]:
        if entry["source"].startswith("/"):
            entry["source"] = "sys" + entry["source"]
    (folder / "demo.json").write_text(json.dumps(desc, ensure_ascii=False), encoding="utf-8")
    return folder / "demo.json"


def build(desc, out, env_extra, cwd):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(env_extra)
    r = subprocess.run([str(DIST / "mksetup"), str(desc), "-o", str(out)], capture_output=True, text=True, env=env,
                       cwd=cwd)
    if r.returncode != 0:
        raise AssertionError(f"mksetup failed ({r.returncode}): {r.stderr}")
    return out.read_bytes()


class ReproducibleDemo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="satchel-repro-"))
        cls.first = copy_demo(cls.work / "first")
        cls.second = copy_demo(cls.work / "elsewhere" / "second copy", reverse=True)
        # Another user's environment, another time zone and temporary folder.
        cls.other_env = {"HOME": str(cls.work), "USER": "builder", "LOGNAME": "builder", "TZ": "Asia/Shanghai",
                         "LANG": "C", "TMPDIR": str(cls.work)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_same_bytes_with_source_date_epoch(self):
        a = build(self.first, self.work / "a.exe", {"SOURCE_DATE_EPOCH": str(EPOCH)}, self.work)
        b = build(self.second, self.work / "b.exe", {"SOURCE_DATE_EPOCH": str(EPOCH), **self.other_env},
                  self.second.parent)
        self.assertEqual(len(a), len(b))
        self.assertTrue(a == b, "the two builds differ")
        # The file times are the clamped ones, and nothing of the machine is in the setup.
        items = self.work / "items"
        r = subprocess.run([str(DIST / "setupinfo"), str(self.work / "a.exe"), "--json", "--extract", str(items)],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        code = json.loads(r.stdout)["code"]
        times = [(i["raw"][4] & 0xFFFFFFFF) << 32 | (i["raw"][3] & 0xFFFFFFFF)
                 for i in code if i["op"] == "OP_EXTRACT_FILE"]
        self.assertGreater(len(times), 100)
        self.assertEqual(set(times), {(EPOCH + FILETIME_EPOCH) * 10**7})
        needles = [str(self.work).encode(), b"satchel-repro", str(ROOT).encode()]
        host = socket.gethostname().encode()
        if len(host) >= 8:  # a short name is found in any compressed file
            needles.append(host)
        for f in items.iterdir():
            data = f.read_bytes()
            for needle in needles:
                self.assertFalse(needle in data, f"{needle!r} in {f.name}")

    def test_same_bytes_from_a_copy_that_keeps_the_times(self):
        kept = self.work / "kept"
        subprocess.run(["cp", "-a", str(self.first.parent), str(kept)], check=True)
        a = build(self.first, self.work / "c.exe", {}, self.work)
        b = build(kept / "demo.json", self.work / "d.exe", self.other_env, kept)
        self.assertTrue(a == b, "the two builds differ")
