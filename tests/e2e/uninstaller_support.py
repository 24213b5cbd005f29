"""A small installer that writes an uninstaller, for the robustness tests
(concurrency, disk full, planted DLLs)."""
from harness import errors_to_exit_code, with_wizard

LANG = {"id": 1033, "strings": {"1": "Robust", "17": "Read error: ", "22": "Cannot write: "}}


def uninstaller(remove_tree=True):
    """Silent or through a wizard that closes itself; removes the tree (or
    only writes a marker into it) and ends with the error count as exit code."""
    work = ([["OP_DELETE_FILE", "${INSTDIR}\\uninst.exe", 0],
             ["OP_REMOVE_DIR", "${INSTDIR}", ["DELETE_DIRECTORY", "DELETE_RECURSIVE"]]] if remove_tree else
            [["OP_CREATE_DIR", "${INSTDIR}\\uninstalled", 0]])
    return with_wizard({"languages": [LANG],
                        "sections": [{"name": "remove", "flags": ["SF_SELECTED"], "code": "remove"}],
                        "code": [{"label": "remove"}, *work, *errors_to_exit_code(), ["OP_RETURN"]]})


def installer(files=(), remove_tree=True, where="uninst.exe"):
    """Extracts files ((name, data item) pairs), then writes the uninstaller
    to where; the exit code is the error count (a failed uninstaller write: 1)."""
    return with_wizard({
        "languages": [LANG],
        "sections": [{"name": "main", "flags": ["SF_SELECTED"], "code": "main"}],
        "uninstaller": {"payload": uninstaller(remove_tree)},
        "code": [{"label": "main"}, ["OP_CREATE_DIR", "${INSTDIR}", 1],
                 *[["OP_EXTRACT_FILE", 0, name, data, -1, -1, 0] for name, data in files],
                 ["OP_EMIT_UNINSTALLER", where, "uninstaller"], *errors_to_exit_code(), ["OP_RETURN"]]})
