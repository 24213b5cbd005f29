// OP_EMIT_UNINSTALLER: writes an uninstaller made of this executable's own
// prefix (the image in front of the payload header), patched, and the
// complete uninstaller payload stored right after the patch item.
#include "../../format/layout.h"
#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../payload/payload.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"
#include "uninst.h"

// The prefix: the first gPayloadOffset bytes of the running executable, in
// zero-filled memory (a short read leaves zeros), or null without memory.
static uint8_t *ReadPrefix(uint32_t size) {
  uint8_t *prefix = (uint8_t *)GlobalAlloc(GPTR, size);
  if (!prefix) return 0;
  DWORD done;
  SetFilePointer(gInstallerFile, 0, 0, FILE_BEGIN);
  ReadFile(gInstallerFile, prefix, size, &done, 0);
  return prefix;
}

int32_t Exec_OP_EMIT_UNINSTALLER(ExecFrame *f) {
  char *target = ParamBuffer(1);
  // A relative name lies inside the install directory.
  if (!ResolveTargetPath(target, gVars[VAR_INSTDIR], GetStringParam(STR_PARAM(0, 0)))) {
    f->failures = 1;  // nothing was opened, and nothing of that name is deleted
    LogDetailParam(LANG_REF(LS_UNINSTALLER_FAILED));
    return 0;
  }
  int result = -1;
  HANDLE file = OpenFileKeepAttributes(target, GENERIC_WRITE, CREATE_ALWAYS);
  if (file != INVALID_HANDLE_VALUE) {
    uint32_t prefixSize = gPayloadOffset;
    uint8_t *prefix = ReadPrefix(prefixSize);
    if (prefix) {
      int32_t capacity = f->p[2];
      uint8_t *list = capacity > 0 && (uint32_t)capacity <= MAX_PATCH_BUFFER
                          ? (uint8_t *)GlobalAlloc(GPTR, (SIZE_T)capacity) : 0;
      int refused = 0;
      if (list) {
        ReadDataItem(f->p[1], 0, list, capacity);
        refused = ApplyPatchList(prefix, prefixSize, list, (uint32_t)capacity);
        GlobalFree(list);
      }
      DWORD done;
      WriteFile(file, prefix, prefixSize, &done, 0);
      GlobalFree(prefix);
      // The uninstaller payload: the item right after the patch item.
      result = ReadDataItem(-1, file, 0, 0);
      // A refused record leaves the prefix unlike the one the payload's CRC
      // was made for: that uninstaller would never start.
      if (refused) result = -1;
    }
    CloseHandle(file);
  }
  if (result < 0) {
    DeleteFileA(target);
    f->failures = 1;
    LogDetailParam(LANG_REF(LS_UNINSTALLER_FAILED));
  } else {
    LogDetailParam(LANG_REF(LS_UNINSTALLER_WRITTEN));
  }
  return 0;
}
