// File-system instructions other than extraction: rename, delete, directory
// creation, attributes, path queries, file times and versions, shell copy.
#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../base/reboot.h"
#include "../base/state.h"
#include "../script/text.h"
#include "../payload/payload.h"
#include "../startup/startup.h"
#include "delete.h"
#include "engine.h"
#include "handlers.h"

#include <shlobj.h>
#include <shellapi.h>

// Clears an output variable of an instruction that failed; a bad variable
// number has nothing to clear.
static void ClearVar(int32_t n) {
  char *v = Var(n);
  if (v) v[0] = 0;
}

int32_t Exec_OP_RENAME(ExecFrame *f) {
  const char *source = GetStringParam(PATH_PARAM(0, 3));
  const char *newName = GetStringParam(PATH_PARAM(1, 2));
  // The log text: "source->new name" when both fit, else the source alone.
  char *text = CopyBounded(ParamBuffer(1), source);
  if (lstrlenA(source) + lstrlenA(newName) < TEXT_SIZE - 3) {
    lstrcatA(text, "->");
    lstrcatA(text, newName);
  }
  if (MoveFileA(source, newName)) {
    LogDetailParam(LANG_REF(LS_RENAMED));
  } else if (!f->p[2] || !FindFileData(source)) {
    f->failures = 1;
  } else {
    ScheduleAtReboot(source, newName);
    LogDetailParam(LANG_REF(LS_RENAME_AT_REBOOT));
  }
  return 0;
}

int32_t Exec_OP_FULL_PATH(ExecFrame *f) {
  const char *name = GetStringParam(STR_PARAM(0, 0));
  char *out = OutVar(f, f->p[1]);
  if (!out) return 0;
  char *filePart = 0;
  DWORD length = GetFullPathNameA(name, TEXT_SIZE, out, &filePart);
  bool ok = length != 0 && length < TEXT_SIZE;
  if (ok && filePart && *filePart) {
    // The name as the directory lists it replaces the file part; a name
    // that would not fit counts as not found.
    WIN32_FIND_DATAA *found = FindFileData(out);
    ok = found && (int)(filePart - out) + lstrlenA(found->cFileName) < TEXT_SIZE;
    if (ok) lstrcpyA(filePart, found->cFileName);
  }
  if (!ok) {
    out[0] = 0;
    f->failures = 1;
    return 0;
  }
  if (!f->p[2]) GetShortPathNameA(out, out, TEXT_SIZE);
  return 0;
}

int32_t Exec_OP_SEARCH_PATH(ExecFrame *f) {
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  // Never the setup's folder or the working directory (see SearchSystemPath).
  if (!SearchSystemPath(GetStringParam(PATH_PARAM(1, 0)), 0, out)) {
    out[0] = 0;
    f->failures = 1;
  }
  return 0;
}

int32_t Exec_OP_TEMP_FILE(ExecFrame *f) {
  char *out = OutVar(f, f->p[0]);
  if (out && !MakeTempFileName(out, GetStringParam(PATH_PARAM(1, 1)))) f->failures = 1;
  return 0;
}

// DeletePath raises the error flag itself.
int32_t Exec_OP_DELETE_FILE(ExecFrame *f) {
  DeletePath(GetStringParam(STR_PARAM(0, 0)), f->p[1]);
  return 0;
}

int32_t Exec_OP_REMOVE_DIR(ExecFrame *f) {
  DeletePath(GetStringParam(PATH_PARAM(0, 1)), f->p[1]);
  return 0;
}

// Every level after the root is created in turn; each level that fails
// counts, except one that already exists as a directory.
int32_t Exec_OP_CREATE_DIR(ExecFrame *f) {
  char *path = GetStringParam(PATH_PARAM(0, 1));
  char *root = SkipPathRoot(path);
  if (*path && root) {
    for (char *p = root;; p = CharNextA(p)) {
      char c = *p;
      if (c != '\\' && c != 0) continue;
      *p = 0;
      if (!CreateDirectoryA(path, 0)) {
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesA(path);
        if (error != ERROR_ALREADY_EXISTS ||
            (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)))
          f->failures++;
      }
      *p = c;
      if (!c) break;
    }
  }
  if (f->p[1]) {
    LogDetailParam(LANG_REF(LS_OUTDIR_SET));
    CopyBounded(gVars[VAR_OUTDIR], path);
    SetCurrentDirectoryA(path);
  } else {
    LogDetailParam(LANG_REF(LS_DIR_CREATED));
  }
  return 0;
}

int32_t Exec_OP_SET_ATTRIBUTES(ExecFrame *f) {
  if (!SetFileAttributesA(GetStringParam(PATH_PARAM(0, 1)), (DWORD)f->p[1])) f->failures = 1;
  return 0;
}

int32_t Exec_OP_IF_FILE_EXISTS(ExecFrame *f) {
  return FindFileData(GetStringParam(STR_PARAM(0, 0))) ? f->p[1] : f->p[2];
}

int32_t Exec_OP_FILE_TIME(ExecFrame *f) {
  WIN32_FIND_DATAA *found = FindFileData(GetStringParam(STR_PARAM(2, 0)));
  if (found) {
    StoreNumber(f, f->p[0], (int32_t)found->ftLastWriteTime.dwHighDateTime);
    StoreNumber(f, f->p[1], (int32_t)found->ftLastWriteTime.dwLowDateTime);
  } else {
    ClearVar(f->p[0]);
    ClearVar(f->p[1]);
    f->failures = 1;
  }
  return 0;
}

typedef DWORD(WINAPI *GetFileVersionInfoSizeFn)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI *GetFileVersionInfoFn)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI *VerQueryValueFn)(LPCVOID, LPCSTR, LPVOID *, PUINT);

// version.dll is not a known system DLL: resolved by name so that it loads
// from the system directory only, never from beside the setup.
int32_t Exec_OP_FILE_VERSION(ExecFrame *f) {
  static const char kVersion[] = "VERSION.dll";
  ClearVar(f->p[0]);
  ClearVar(f->p[1]);
  f->failures = 1;
  const char *path = GetStringParam(PATH_PARAM(2, 1));
  GetFileVersionInfoSizeFn infoSize =
      (GetFileVersionInfoSizeFn)GetProcFromModule(kVersion, "GetFileVersionInfoSizeA");
  GetFileVersionInfoFn info = (GetFileVersionInfoFn)GetProcFromModule(kVersion, "GetFileVersionInfoA");
  VerQueryValueFn query = (VerQueryValueFn)GetProcFromModule(kVersion, "VerQueryValueA");
  if (!infoSize || !info || !query) return 0;
  DWORD unused;
  DWORD size = infoSize(path, &unused);
  if (!size) return 0;
  void *block = GlobalAlloc(GPTR, size);
  if (!block) return 0;
  VS_FIXEDFILEINFO *fixed;
  UINT fixedSize;
  if (info(path, 0, size, block) && query(block, "\\", (void **)&fixed, &fixedSize) &&
      fixedSize >= sizeof *fixed) {
    f->failures = 0;
    StoreNumber(f, f->p[0], (int32_t)fixed->dwFileVersionMS);
    StoreNumber(f, f->p[1], (int32_t)fixed->dwFileVersionLS);
  }
  GlobalFree(block);
  return 0;
}

// The shell takes double-terminated lists: a one-entry list needs a second
// terminator inside the buffer, so a text of 1023 characters (possibly cut
// by the expansion) is refused.
static bool TerminateTwice(char *text) {
  int length = lstrlenA(text);
  if (length >= TEXT_SIZE - 1) return false;
  text[length + 1] = 0;
  return true;
}

int32_t Exec_OP_COPY_FILES(ExecFrame *f) {
  char *sources = GetStringParam(STR_PARAM(0, 0));
  char *destination = GetStringParam(STR_PARAM(1, 1));
  if (!TerminateTwice(sources) || !TerminateTwice(destination)) {
    f->failures = 1;
    return 0;
  }
  char *title = ExpandString(ParamBuffer(2), LANG_REF(LS_COPY_TITLE));
  int length = lstrlenA(title);
  lstrcpynA(title + length, destination, TEXT_SIZE - length);
  LogDetail(0, title);
  SHFILEOPSTRUCTA operation = {};
  operation.hwnd = f->mainWindow;
  operation.wFunc = FO_COPY;
  operation.pFrom = sources;
  operation.pTo = destination;
  operation.fFlags = (FILEOP_FLAGS)(f->p[2] & 0xFFFF);
  operation.lpszProgressTitle = title;
  if (SHFileOperationA(&operation)) {
    LogDetail(LANG_REF(LS_COPY_FAILED), 0);
    f->failures = 1;
  }
  return 0;
}
