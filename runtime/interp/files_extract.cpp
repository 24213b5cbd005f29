// Extracting one file from the payload: the overwrite rules, the script's
// Abort/Retry/Ignore box for a target that cannot be opened, and the copy of
// the data item into the file.
#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/text.h"
#include "../payload/payload.h"
#include "../startup/startup.h"
#include "engine.h"
#include "handlers.h"

// Modes (format/numbers.h): EXTRACT_OVERWRITE replaces (read-only attribute
// cleared first), EXTRACT_KEEP creates only when missing and skips silently
// otherwise, EXTRACT_KEEP_ERROR as KEEP with a skipped file an error; 3..7
// compare the existing file's time with the stored one and become 0 or 1.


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
  const char *name = GetStringParam(STR_PARAM(1, 3));
  char *target = ParamBuffer(0);
  if (!ResolveTargetPath(target, gVars[VAR_OUTDIR], name)) {
    f->failures = 1;
    return 0;
  }
  int32_t mode = f->p[0] & EXTRACT_MODE_MASK;
  FILETIME stored;
  stored.dwLowDateTime = (DWORD)f->p[3];
  stored.dwHighDateTime = (DWORD)f->p[4];

  // Time modes decide once between replacing and keeping; a missing target
  // compares as equal and so is created. Mode 3 (and 5, 7) replaces only an
  // older file, mode 4 (and 6) any file whose time differs.
  if (mode >= EXTRACT_IF_NEWER) {
    WIN32_FIND_DATAA *found = FindFileData(target);
    int32_t c = found ? CompareFileTime(&found->ftLastWriteTime, &stored) : 0;
    mode = (c & ((mode - EXTRACT_IF_NEWER) | (int32_t)0x80000000)) ? EXTRACT_OVERWRITE : EXTRACT_KEEP;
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
      LogDetail(LANG_REF(LS_FILE_SKIPPED), name);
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
    LogDetail(LANG_REF(LS_EXTRACT_ABORTED), target);
    return EXEC_ABORT;
  }

  LogDetail(LANG_REF(LS_EXTRACTING), name);
  // While the data is copied, decompression progress updates this line.
  gStatusMode++;
  int copied = ReadDataItem(f->p[2], file, 0, 0);
  gStatusMode--;
  if (!(f->p[3] == -1 && f->p[4] == -1)) SetFileTime(file, &stored, 0, &stored);
  CloseHandle(file);
  if (copied >= 0) return 0;
  // The partly written file stays; the running sequence cannot go on.
  char *message = ParamBuffer(2);
  if (copied == STREAM_WRITE) BuildMessage(message, LANG_REF(LS_EXTRACT_WRITE_FAILED), name);
  else BuildMessage(message, LANG_REF(LS_EXTRACT_READ_FAILED), 0);
  ShowMessageBox(message, MSGBOX_FATAL);
  return EXEC_ABORT;
}
