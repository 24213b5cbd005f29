"""End-to-end test support: build setups with dist/mksetup and run them
under Wine through the in-Wine driver (HELPERS/wdriver.exe), which
starts a program with an exact command line, reads and answers its message
boxes and drives its wizard by control id (steps: see wdriver.cpp)."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# What the builds made: CTest passes each tree's place (tests/e2e/CMakeLists.txt);
# run by hand, the layout scripts/build.sh makes by default.
DIST = Path(os.environ.get("SATCHEL_DIST", ROOT / "dist"))
HELPERS = Path(os.environ.get("SATCHEL_HELPERS", ROOT / "build" / "win" / "helpers"))
PLUGINS = Path(os.environ.get("SATCHEL_PLUGINS", ROOT / "build" / "win" / "plugins"))
PREFIX = Path(os.environ.get("WINEPREFIX", ROOT / "build" / "wineprefix"))
DRIVE_C = PREFIX / "drive_c"
CP = "gbk"  # the runtime's own texts are code page 936

# Button ids a test answers with.
IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO = 1, 2, 3, 4, 5, 6, 7


def wine_env(extra=None):
    env = dict(os.environ)
    env.update(WINEPREFIX=str(PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               LANG="zh_CN.GBK", LC_ALL="zh_CN.GBK")
    env.update(extra or {})
    return env


def winpath(path):
    """Windows name of a host path: C:\\... inside the prefix, Z:\\... elsewhere."""
    p = Path(path).resolve()
    try:
        rel = p.relative_to(DRIVE_C.resolve())
        return "C:\\" + str(rel).replace("/", "\\")
    except ValueError:
        return "Z:" + str(p).replace("/", "\\")


def winpath_in(prefix, path):
    """Windows name of a host path as seen from another prefix."""
    p = Path(path).resolve()
    try:
        rel = p.relative_to((Path(prefix) / "drive_c").resolve())
        return "C:\\" + str(rel).replace("/", "\\")
    except ValueError:
        return "Z:" + str(p).replace("/", "\\")


def scratch(name):
    """A fresh directory inside the prefix's C: drive."""
    d = DRIVE_C / "satchel-tests" / name
    shutil.rmtree(d, ignore_errors=True)
    d.mkdir(parents=True)
    return d


def build_setup(description, out, base_dir=None, extra_args=()):
    """Writes the description next to out and builds it; returns out."""
    out = Path(out)
    desc_path = Path(base_dir or out.parent) / (out.stem + ".json")
    desc_path.write_text(json.dumps(description, ensure_ascii=False, indent=1), encoding="utf-8")
    r = subprocess.run([str(DIST / "mksetup"), str(desc_path), "-o", str(out), *extra_args],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"mksetup failed ({r.returncode}): {r.stderr}{r.stdout}")
    return out


@dataclass
class Box:
    caption: str
    text: str
    answer: int


# Control ids of the wizard (format/ui_ids.h).
NEXT, CANCEL, BACK = 1, 2, 3
PAGE_TEXT, PROGRESS_BAR, DETAIL_LIST, SHOW_DETAILS = 1006, 1004, 1016, 1027
UNINSTALL_TEXT, UNINSTALL_DIR = 1029, 1000


# A wizard that installs by itself: the install page runs the sections at
# once and the completed page closes the wizard (SH_AUTO_CLOSE); after a
# failure the wizard stops there with only Cancel left, which FINISH presses
# (CB_INSTALL_FAILED, exit code 2).
INSTALL_PAGES = [{"kind": "PAGE_INSTFILES", "flags": 0},
                 {"kind": "PAGE_COMPLETED", "flags": ["PF_NEXT_ENABLED"]}]
FINISH = ("wait-enabled 2 1", "click 2")


def with_wizard(description):
    """The description with INSTALL_PAGES and SH_AUTO_CLOSE added."""
    d = dict(description)
    flags = d.get("flags", [])
    d["flags"] = ([flags] if isinstance(flags, (str, int)) else list(flags)) + ["SH_AUTO_CLOSE"]
    d["pages"] = INSTALL_PAGES
    return d


@dataclass
class Button:
    text: str
    enabled: bool
    visible: bool
    default: bool


@dataclass
class Control:
    cls: str
    text: str
    enabled: bool
    visible: bool
    checked: bool = False


@dataclass
class TreeItem:
    depth: int
    label: str
    image: int      # state image: 1 empty, 2 ticked, 3 partial, 4 and 5 read-only
    bold: bool
    expanded: bool
    section: int


@dataclass
class Snap:
    """The wizard as the driver saw it at one step."""
    title: str = ""
    visible: bool = True                          # the main dialog's visible style
    buttons: dict = field(default_factory=dict)   # id -> Button (1 Next, 2 Cancel, 3 Back, 1028 branding,
                                                  # 1037 and 1038 header title and subtitle)
    controls: dict = field(default_factory=dict)  # id -> Control of the current page
    bar: int = -1                                 # progress bar position, -1: no bar
    items: list = field(default_factory=list)     # the detail list's lines


@dataclass
class Run:
    code: int
    boxes: list = field(default_factory=list)
    dialogs: list = field(default_factory=list)  # (caption, text of control 1030)
    timed_out: bool = False
    output: str = ""
    snaps: list = field(default_factory=list)
    menus: list = field(default_factory=list)     # text of the context menu's item, or "none"
    clips: list = field(default_factory=list)     # clipboard bytes
    query_end: list = field(default_factory=list)
    failed_clicks: list = field(default_factory=list)
    children: list = field(default_factory=list)  # with family=True: descendants' exit codes
    trees: list = field(default_factory=list)     # per "tree" step: [TreeItem]
    pickers: list = field(default_factory=list)   # per "picker-snap": OK enabled
    missing: list = field(default_factory=list)   # steps whose item was not found


def hexText(text):
    """A step argument: the text in the runtime's code page, as hex."""
    return text.encode(CP).hex()


def parse_snaps(lines):
    snaps, current = [], None
    for parts in lines:
        tag = parts[0]
        if tag == "SNAP":
            current = Snap()
        elif current is None:
            continue
        elif tag == "TITLE":
            current.title = parts[1]
        elif tag == "VISIBLE":
            current.visible = parts[1] == "1"
        elif tag == "MAIN" and len(parts) >= 6:
            current.buttons[int(parts[1])] = Button(parts[2], parts[3] == "1", parts[4] == "1",
                                                    parts[5] == "1")
        elif tag == "PAGE" and len(parts) >= 6:
            current.controls[int(parts[1])] = Control(parts[2], parts[3], parts[4] == "1",
                                                      parts[5] == "1", len(parts) > 6 and parts[6] == "1")
        elif tag == "BAR":
            current.bar = int(parts[1])
        elif tag == "LIST":
            current.items.append(parts[1] if len(parts) > 1 else "")
        elif tag == "END":
            snaps.append(current)
            current = None
    return snaps


def run(exe, args="", answers=(), timeout=60, cwd=None, env=None, win_env=None, steps=(), family=False,
        wrap=()):
    """Runs exe with the exact command line '"exe" args' inside Wine.
    env: host environment of the Wine process; win_env: variables set inside
    Wine for the program (TEMP and TMP only work this way); steps: wizard
    steps for the driver (wdriver.cpp); family: wait for the processes it
    starts too (their exit codes in children); wrap: a host command that
    runs Wine (its words before "wine")."""
    cmdline = f'"{winpath(exe)}"' + (f" {args}" if args else "")
    argv = [*wrap, "wine", str(HELPERS / "wdriver.exe"), "--timeout", str(timeout)] + (["--family"] if family else [])
    for a in answers:
        argv += ["--answer", str(a)]
    if cwd:
        argv += ["--dir", winpath(cwd)]
    for name, value in (win_env or {}).items():
        argv += ["--env", f"{name}={value}"]
    # Output goes through a file, not a pipe: Wine's service processes, when
    # this call happens to start them, inherit the handles and would keep a
    # pipe open for as long as the wineserver lives.
    with tempfile.TemporaryFile() as out:
        p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                           timeout=timeout + 60,
                           env=wine_env({"SATCHEL_CMDLINE": cmdline, "SATCHEL_STEPS": ";".join(steps),
                                         **(env or {})}))
        out.seek(0)
        text = out.read().decode(CP, "replace")
    result = Run(code=p.returncode, output=text)
    lines = [line.split("\t") for line in text.splitlines()]
    result.snaps = parse_snaps(lines)
    for parts in lines:
        if parts[0] == "BOX" and len(parts) >= 4:
            result.boxes.append(Box(parts[1], parts[2], int(parts[3])))
        elif parts[0] == "DIALOG" and len(parts) >= 3:
            result.dialogs.append((parts[1], parts[2]))
        elif parts[0] == "TIMEOUT":
            result.timed_out = True
        elif parts[0] == "EXIT":
            result.code = int(parts[1])
        elif parts[0] == "MENU":
            result.menus.append(parts[1])
        elif parts[0] == "CLIP":
            result.clips.append(bytes.fromhex(parts[1]))
        elif parts[0] == "QUERYEND":
            result.query_end.append(int(parts[1]))
        elif parts[0] == "CLICKFAIL":
            result.failed_clicks.append(int(parts[1]))
        elif parts[0] == "CHILD":
            result.children.append(int(parts[1]))
        elif parts[0] == "TREEBEGIN":
            result.trees.append([])
        elif parts[0] == "TREE" and len(parts) >= 7 and result.trees:
            result.trees[-1].append(TreeItem(int(parts[1]), parts[2], int(parts[3]), parts[4] == "1",
                                             parts[5] == "1", int(parts[6])))
        elif parts[0] == "PICKER":
            result.pickers.append(parts[1] == "1")
        elif parts[0] == "NOITEM":
            result.missing.append(parts[1])
    return result


def one_section(language, code, **top):
    """A description whose one selected section "main" runs code, then
    OP_RETURN; top-level keys (flags, payloadFlags, compression...) as given.
    More code (callbacks) may follow in d["code"]."""
    return {"languages": [language], **top,
            "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
            "code": [{"label": "main"}, *code, ["OP_RETURN"]]}


def errors_to_exit_code():
    """Script tail: the error flag becomes the exit code."""
    return [["OP_GET_FLAG", 0, "RF_ERROR"], ["OP_SET_FLAG", "RF_EXIT_CODE", "${0}"]]


def outcome_as_exit_code():
    """Script tail: exit code = 100 * RF_ERROR + RF_REBOOT_NEEDED."""
    return [["OP_GET_FLAG", 0, "RF_ERROR"],
            ["OP_GET_FLAG", 1, "RF_REBOOT_NEEDED"],
            ["OP_INT_OP", 2, "${0}", "100", "INTOP_MUL"],
            ["OP_INT_OP", 2, "${2}", "${1}", "INTOP_ADD"],
            ["OP_SET_FLAG", "RF_EXIT_CODE", "${2}"]]


class WineTestCase(unittest.TestCase):
    """Base class: gives each test a scratch directory in the prefix."""

    def setUp(self):
        self.dir = scratch(f"{type(self).__name__}.{self._testMethodName}")

    def assertRan(self, result, code):
        self.assertFalse(result.timed_out, f"timed out; output: {result.output}")
        self.assertEqual(result.code, code, f"output: {result.output}")
