// Extracting one file from the payload: the overwrite rules, the script's
// Abort/Retry/Ignore box for a target that cannot be opened, and the copy of
// the data item into the file.
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/text.h"
#include "../payload/payload.h"
#include "../startup/startup.h"
#include "engine.h"
#include "handlers.h"

enum {
  EXTRACT_OVERWRITE = 0,  // replace (read-only attribute cleared first)
  EXTRACT_KEEP = 1,       // create only when missing, skip silently otherwise
  EXTRACT_KEEP_ERROR = 2, // as 1, but a skipped file is an error
  // 3..7: compare the existing file's time with the stored one and become 0 or 1.
};

// The target path into buffer 0: an absolute name as it is, a relative one
// after VAR_OUTDIR and a backslash. A name that would not fit the buffer is
// refused (false) instead of being cut to a different file name.
static bool BuildTargetPath(char *target, const char *name) {
  target[0] = 0;
  if (!IsAbsolutePath(name)) {
    CopyBounded(target, gVars[VAR_OUTDIR]);
    int length = lstrlenA(target);
    if ((length == 0 || *CharPrevA(target, target + length) != '\\') && !AppendIfFits(target, "\\"))
      return false;
  }
  if (!AppendIfFits(target, name)) return false;
  CleanPath(target);
  return true;
}

// Error box texts are the reference followed by an optional name, cut at
// the buffer's end like any copy into a text buffer.
static char *BuildMessage(char *out, int32_t reference, const char *name) {
  ExpandString(out, reference);
  if (name) {
    int length = lstrlenA(out);
    lstrcpynA(out + length, name, TEXT_SIZE - length);
  }
  return out;
}

int32_t Exec_OP_EXTRACT_FILE(ExecFrame *f) {
  const char *name = GetStringParam(49);
  char *target = ParamBuffer(0);
  if (!BuildTargetPath(target, name)) {
    f->failures = 1;
    return 0;
  }
  int32_t mode = f->p[0] & 7;
  FILETIME stored;
  stored.dwLowDateTime = (DWORD)f->p[3];
  stored.dwHighDateTime = (DWORD)f->p[4];

  // Time modes decide once between replacing and keeping; a missing target
  // compares as equal and so is created. Mode 3 (and 5, 7) replaces only an
  // older file, mode 4 (and 6) any file whose time differs.
  if (mode >= 3) {
    WIN32_FIND_DATAA *found = FindFileData(target);
    int32_t c = found ? CompareFileTime(&found->ftLastWriteTime, &stored) : 0;
    mode = (c & ((mode - 3) | (int32_t)0x80000000)) ? EXTRACT_OVERWRITE : EXTRACT_KEEP;
  }

  HANDLE file;
  for (;;) {
    if (mode == EXTRACT_OVERWRITE) {
      DWORD attributes = GetFileAttributesA(target);
      if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(target, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    file = OpenFileKeepAttributes(target, GENERIC_WRITE,
                                  mode == EXTRACT_KEEP ? CREATE_NEW : CREATE_ALWAYS);
    if (file != INVALID_HANDLE_VALUE) break;
    if (mode != EXTRACT_OVERWRITE) {
      LogDetail(-30, name);
      if (mode == EXTRACT_KEEP_ERROR) f->failures = 1;
      return 0;
    }
    // The script's text may name the file through variable 0.
    char *saved = ParamBuffer(2);
    CopyBounded(saved, gVars[0]);
    CopyBounded(gVars[0], target);
    char *text = ExpandString(ParamBuffer(1), f->p[5]);
    CopyBounded(gVars[0], saved);
    int answer = ShowMessageBox(text, (uint32_t)(f->p[0] >> 3));
    if (answer == IDRETRY) continue;
    if (answer == IDIGNORE) {
      gFlags[RF_ERROR]++;
      return 0;
    }
    LogDetail(-6, target);
    return EXEC_ABORT;
  }

  LogDetail(-22, name);
  // While the data is copied, decompression progress updates this line.
  gStatusMode++;
  int copied = ReadDataItem(f->p[2], file, 0, 0);
  gStatusMode--;
  if (!(f->p[3] == -1 && f->p[4] == -1)) SetFileTime(file, &stored, 0, &stored);
  CloseHandle(file);
  if (copied >= 0) return 0;
  // The partly written file stays; the running sequence cannot go on.
  char *message = ParamBuffer(2);
  if (copied == STREAM_WRITE) BuildMessage(message, -23, name);
  else BuildMessage(message, -18, 0);
  ShowMessageBox(message, 0x200010);
  return EXEC_ABORT;
}
