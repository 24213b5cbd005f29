// File I/O and directory search from scripts: open, close, write, read,
// seek; find-first, find-next, find-close. The script keeps its handles in
// variables as decimal text.
//
// A handle number is only used when the script's own open or find-first gave
// it out: any other number (made up, stale, or one of the runtime's own
// handles such as the stream file) fails the instruction and is never closed,
// read or written. Handles are process-wide; both threads may use them, one
// at a time, as they share the variables.
#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

enum { SCRIPT_FILE = 1, SCRIPT_SEARCH = 2, SCRIPT_HANDLE_LIMIT = 128 };

struct ScriptHandle {
  HANDLE handle;
  int kind;  // 0: free slot
};

static ScriptHandle gScriptHandles[SCRIPT_HANDLE_LIMIT];

// Keeps a handle the script receives; false when every slot is taken (the
// caller then closes it and fails: the script would hold a number that no
// instruction accepts).
static bool RememberHandle(HANDLE handle, int kind) {
  for (ScriptHandle &slot : gScriptHandles) {
    if (!slot.kind) {
      slot.handle = handle;
      slot.kind = kind;
      return true;
    }
  }
  return false;
}

void CloseScriptHandles() {
  for (ScriptHandle &slot : gScriptHandles) {
    if (slot.kind == SCRIPT_FILE) CloseHandle(slot.handle);
    else if (slot.kind == SCRIPT_SEARCH) FindClose(slot.handle);
    slot.kind = 0;
  }
}

// The handle held in variable n. Empty (or no such variable): null with
// *empty set. A number this script was not given: null with the failure
// counted.
static ScriptHandle *HandleInVar(ExecFrame *f, int32_t n, int kind, bool *empty) {
  const char *text = Var(n);
  *empty = !text || !*text;
  if (*empty) return 0;
  HANDLE handle = (HANDLE)(INT_PTR)ParseNumber(text);
  for (ScriptHandle &slot : gScriptHandles)
    if (slot.kind == kind && slot.handle == handle) return &slot;
  f->failures = 1;
  return 0;
}

static void StoreHandle(char *out, HANDLE handle) { FormatNumber(out, (int32_t)(INT_PTR)handle); }

int32_t Exec_OP_FILE_OPEN(ExecFrame *f) {
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  HANDLE file = OpenFileKeepAttributes(GetStringParam(PATH_PARAM(3, 1)), (DWORD)f->p[1], (DWORD)f->p[2]);
  if (file != INVALID_HANDLE_VALUE && !RememberHandle(file, SCRIPT_FILE)) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  if (file == INVALID_HANDLE_VALUE) {
    out[0] = 0;
    f->failures = 1;
    return 0;
  }
  StoreHandle(out, file);
  return 0;
}

int32_t Exec_OP_FILE_CLOSE(ExecFrame *f) {
  bool empty;
  ScriptHandle *slot = HandleInVar(f, f->p[0], SCRIPT_FILE, &empty);
  if (slot) {
    CloseHandle(slot->handle);
    slot->kind = 0;
  }
  return 0;
}

int32_t Exec_OP_FILE_WRITE(ExecFrame *f) {
  const char *data;
  DWORD length;
  if (f->p[2]) {
    char *byte = ParamBuffer(1);
    byte[0] = (char)GetIntParam(1);
    data = byte;
    length = 1;
  } else {
    data = GetStringParam(STR_PARAM(1, 1));
    length = (DWORD)lstrlenA(data);
  }
  bool empty;
  ScriptHandle *slot = HandleInVar(f, f->p[0], SCRIPT_FILE, &empty);
  DWORD written;
  if (empty || (slot && !WriteFile(slot->handle, data, length, &written, 0))) f->failures = 1;
  return 0;
}

// Reads one byte; false at the end of the file or when the read fails.
static bool ReadByte(HANDLE file, char *byte) {
  DWORD done;
  return ReadFile(file, byte, 1, &done, 0) && done == 1;
}

static bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

int32_t Exec_OP_FILE_READ(ExecFrame *f) {
  int32_t limit = GetIntParam(2);
  if (limit < 1) return 0;
  if (limit > TEXT_SIZE - 1) limit = TEXT_SIZE - 1;
  char *out = OutVar(f, f->p[1]);
  if (!out) return 0;
  bool empty;
  ScriptHandle *slot = HandleInVar(f, f->p[0], SCRIPT_FILE, &empty);
  int stored = 0;
  if (slot) {
    HANDLE file = slot->handle;
    char c;
    while (stored < limit && ReadByte(file, &c)) {
      if (f->p[3]) {
        FormatNumber(out, (uint8_t)c);
        return 0;
      }
      // A line ends after CR, LF, CR LF or LF CR; the byte after that
      // belongs to the next line and is read again next time.
      if (stored && IsLineEnd(out[stored - 1])) {
        if (IsLineEnd(c) && c != out[stored - 1]) out[stored++] = c;
        else SetFilePointer(file, -1, 0, FILE_CURRENT);
        break;
      }
      out[stored++] = c;
      if (!c) break;
    }
  }
  out[stored] = 0;
  if (!stored) f->failures = 1;
  return 0;
}

int32_t Exec_OP_FILE_SEEK(ExecFrame *f) {
  bool empty;
  ScriptHandle *slot = HandleInVar(f, f->p[0], SCRIPT_FILE, &empty);
  if (!slot) return 0;
  DWORD position = SetFilePointer(slot->handle, GetIntParam(2), 0, (DWORD)f->p[3]);
  if (f->p[1] >= 0) StoreNumber(f, f->p[1], (int32_t)position);
  return 0;
}

int32_t Exec_OP_FIND_FIRST(ExecFrame *f) {
  char *name = OutVar(f, f->p[0]);
  char *handleOut = OutVar(f, f->p[1]);
  if (!name || !handleOut) return 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(GetStringParam(STR_PARAM(2, 0)), &found);
  if (search != INVALID_HANDLE_VALUE && !RememberHandle(search, SCRIPT_SEARCH)) {
    FindClose(search);
    search = INVALID_HANDLE_VALUE;
  }
  if (search == INVALID_HANDLE_VALUE) {
    name[0] = handleOut[0] = 0;
    f->failures = 1;
    return 0;
  }
  StoreHandle(handleOut, search);
  CopyBounded(name, found.cFileName);
  return 0;
}

int32_t Exec_OP_FIND_NEXT(ExecFrame *f) {
  char *name = OutVar(f, f->p[0]);
  if (!name) return 0;
  bool empty;
  ScriptHandle *slot = HandleInVar(f, f->p[1], SCRIPT_SEARCH, &empty);
  WIN32_FIND_DATAA found;
  if (slot && FindNextFileA(slot->handle, &found)) {
    CopyBounded(name, found.cFileName);
    return 0;
  }
  name[0] = 0;
  f->failures = 1;
  return 0;
}

int32_t Exec_OP_FIND_CLOSE(ExecFrame *f) {
  bool empty;
  ScriptHandle *slot = HandleInVar(f, f->p[0], SCRIPT_SEARCH, &empty);
  if (slot) {
    FindClose(slot->handle);
    slot->kind = 0;
  }
  return 0;
}
