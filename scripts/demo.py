#!/usr/bin/env python3
"""Starts the bare runtime under Wine and reports what the user sees."""
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import DIST, run, scratch  # noqa: E402

work = scratch("demo")
exe = shutil.copy(DIST / "runtime.exe", work / "setup.exe")
result = run(exe, "/S")
for box in result.boxes:
    print(f"message box \"{box.caption}\":\n  {box.text}")
print(f"exit code: {result.code}")
