// OP_CALL_LIBRARY: an exported function of a DLL, called plainly or as a
// plug-in that shares the variables, the string stack and the flags
// (plugin/satchel_plugin.h is the layout plug-ins are built against).
#include "../../format/numbers.h"
#include "../../plugin/satchel_plugin.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

static_assert(sizeof(SatchelStackItem) == sizeof(StackItem), "plug-ins share the stack nodes");
static_assert(SATCHEL_TEXT_SIZE == TEXT_SIZE && SATCHEL_FLAG_COUNT == RF_COUNT && SATCHEL_VAR_COUNT == VAR_COUNT,
              "plug-ins see the tables as they are");

static const SatchelExtraParams kExtraParams = {gFlags, RunSequence, CleanPath};

#ifndef LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x100
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x800
#endif

// A fully qualified name: "X:\..." or "\\server\...".
static bool IsFullPath(const char *name) {
  return (name[0] == '\\' && name[1] == '\\') || (name[0] && name[1] == ':' && name[2] == '\\');
}

// The DLL at the full path the script gives, its own dependencies found
// beside it and in the system directory; never from the current directory
// or the setup's folder. Any other name is taken from the system directory.
static HMODULE LoadLibraryByPath(const char *name) {
  char path[TEXT_SIZE];
  if (IsFullPath(name)) {
    lstrcpyA(path, name);
  } else {
    UINT length = GetSystemDirectoryA(path, TEXT_SIZE);
    if (!length || length >= TEXT_SIZE - 1) return 0;
    path[length] = '\\';
    path[length + 1] = 0;
    if (!AppendIfFits(path, name)) return 0;
  }
  HMODULE module = LoadLibraryExA(path, 0, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Systems without those flags: the DLL's folder comes first there too.
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
    module = LoadLibraryExA(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module;
}

int32_t Exec_OP_CALL_LIBRARY(ExecFrame *f) {
  f->failures = 1;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (gFlags[RF_COM_STATUS] < 0) {
    LogDetailParam(LANG_REF(LS_NO_COM));
  } else {
    const char *path = GetStringParam(PATH_PARAM(0, 1));
    const char *function = GetStringParam(STR_PARAM(1, 0));
    HMODULE module = f->p[4] ? GetModuleHandleA(path) : 0;
    if (!module) module = LoadLibraryByPath(path);
    if (!module) {
      LogDetailParam(LANG_REF(LS_NO_LIBRARY));
    } else {
      FARPROC proc = GetProcAddress(module, function);
      if (!proc) {
        LogDetail(LANG_REF(LS_NO_FUNCTION), function);
      } else {
        f->failures = 0;
        if (f->p[2]) {
          LogDetailParam(f->p[2]);
          if (((int(WINAPI *)())proc)()) f->failures = 1;
        } else {
          ((SatchelPluginFunction)proc)(f->mainWindow, TEXT_SIZE, gVars[0], (SatchelStackItem **)&gStackTop,
                                        (SatchelExtraParams *)&kExtraParams);
        }
      }
      if (!f->p[3]) FreeLibrary(module);
    }
  }
  SetErrorMode(0);
  return 0;
}
