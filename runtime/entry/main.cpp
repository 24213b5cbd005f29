// Process entry point: the start-up sequence, then the one exit path.
#include "../base/context.h"
#include "../base/log_file.h"
#include "../base/messages.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../payload/payload.h"
#include "exit.h"
#include "../startup/startup.h"
#include "../ui/ui.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <ole2.h>

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFn)(DWORD);
typedef BOOL(WINAPI *SetDllDirectoryFn)(LPCSTR);

// A setup usually runs from a downloads folder: never load a DLL planted
// beside it. Resolved by name so the runtime still starts where the calls
// are missing. Without SetDefaultDllDirectories (older systems) the current
// directory at least leaves the search, and the runtime names its own
// libraries by their full system-folder path (LoadSystemLibrary).
static void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("KERNEL32.dll");
  SetDefaultDllDirectoriesFn restrict =
      (SetDefaultDllDirectoriesFn)GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (restrict) {
    restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else {
    SetDllDirectoryFn setDirectory = (SetDllDirectoryFn)GetProcAddress(kernel, "SetDllDirectoryA");
    if (setDirectory) setDirectory("");
  }
}

static bool ChooseTempDirectory() {
  char *temp = gVars[VAR_TEMP];
  GetTempPathA(TEXT_SIZE, temp);
  if (ProbeTempDirectory()) return true;
  // Room for "\Temp" and the backslash the probe appends.
  GetWindowsDirectoryA(temp, TEXT_SIZE - 5);
  lstrcatA(temp, "\\Temp");
  return ProbeTempDirectory();
}

extern "C" __attribute__((noreturn)) void __stdcall EntryPoint() {
  RestrictDllSearch();
  InitThreadContexts();
  gExitCode = 0;
  gPendingMessage = kMsgTempDir;
  gStatusMode = gSavedStatusMode = LOG_INITIAL;
  gInstallerFile = gStreamFile = INVALID_HANDLE_VALUE;
  InitCommonControls();
  gFlags[RF_COM_STATUS] = OleInitialize(0);
  SHFILEINFOA info;
  SHGetFileInfoA("", 0, &info, sizeof info, 0);
  lstrcpyA(gCaption, kCaptionDefault);
  if (!ChooseTempDirectory()) ExitSequence();
  DeleteFileA(gVars[VAR_CMDLINE]);  // the probe file
  CopyBounded(gVars[VAR_CMDLINE], GetCommandLineA());
  gInstance = GetModuleHandleA(0);
  char *argumentTail;
  uint32_t flags = ScanCommandLine(gVars[VAR_CMDLINE], gVars[VAR_INSTDIR], &argumentTail);
  gPendingMessage = LoadPayload(flags);
  if (gPendingMessage) ExitSequence();
  gFlags[RF_EXIT_CODE] = EXIT_CODE_UNSET;
  // An uninstaller's relaunched copy runs the interface in place; the
  // relaunching process leaves the log to it.
  if (!gUninstallerMode || RunUninstallerBranch(argumentTail) == UNINSTALLER_INTERFACE) {
    WriteLogLine(0, 0);  // created now: a run killed before its first line leaves an empty log
    gExitCode = StartInterface();
  }
  ExitSequence();
}
