"""Shared pieces of the page tests: control ids of the directory, components
and license pages, and a script routine that appends lines to a log file so
that a test can read which callbacks ran, in which order, with what values."""
from harness import hexText

# Directory page.
DIR_EDIT, BROWSE, SPACE_AVAILABLE, SPACE_REQUIRED, DIR_GROUP = 1019, 1001, 1024, 1023, 1020
# Components page.
SETUP_TYPES, TYPES_TEXT, TREE_TEXT, TREE, DESCRIPTION = 1017, 1021, 1022, 1032, 1043
# License page.
LICENSE_TEXT, ACCEPT, DECLINE = 1000, 1034, 1035

STRINGS = {"1": "页面测试", "3": "可用空间: ", "4": "所需空间: ", "33": "KB", "34": "MB", "35": "GB"}

LOG_VAR = 9  # the line to log; variables 10 and 11 are the routine's own


def log_routine(path):
    """Code of the routine "log": appends ${9} and CR LF to the file at path.
    Callers: ["OP_STR_COPY", 9, "text"], ["OP_CALL", "log"]."""
    return [
        {"label": "log"},
        ["OP_FILE_OPEN", 10, "0x40000000", 4, path],
        ["OP_FILE_SEEK", 10, -1, "0", 2],
        ["OP_FILE_WRITE", 10, "${9}$%0D$%0A", 0],
        ["OP_FILE_CLOSE", 10],
        ["OP_RETURN"],
    ]


def log(text):
    """Instructions that log text (escape syntax allowed)."""
    return [["OP_STR_COPY", LOG_VAR, text], ["OP_CALL", "log"]]


def read_log(path):
    return path.read_bytes().decode("gbk").splitlines() if path.exists() else []


def h(text):
    return hexText(text)
