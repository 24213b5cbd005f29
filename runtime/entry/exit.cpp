#include "exit.h"

#include "../../format/numbers.h"
#include "../base/log_file.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../payload/payload.h"
#include "../startup/startup.h"
#include "../interp/delete.h"
#include "../interp/engine.h"

#include <ole2.h>

void CleanupAtExit() {
  ClosePayloadFiles();
  // An empty or unacceptable path removes nothing: DeletePath tests it first.
  DeletePath(gVars[VAR_SCRATCH], DELETE_DIRECTORY | DELETE_RECURSIVE | DELETE_AT_REBOOT);
}

typedef BOOL(WINAPI *OpenProcessTokenFn)(HANDLE, DWORD, PHANDLE);
typedef BOOL(WINAPI *LookupPrivilegeValueFn)(LPCSTR, LPCSTR, PLUID);
typedef BOOL(WINAPI *AdjustTokenPrivilegesFn)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);

static void EnableShutdownPrivilege() {
  static const char kAdvapi[] = "ADVAPI32.dll";
  OpenProcessTokenFn openToken = (OpenProcessTokenFn)GetProcFromModule(kAdvapi, "OpenProcessToken");
  LookupPrivilegeValueFn lookup = (LookupPrivilegeValueFn)GetProcFromModule(kAdvapi, "LookupPrivilegeValueA");
  AdjustTokenPrivilegesFn adjust = (AdjustTokenPrivilegesFn)GetProcFromModule(kAdvapi, "AdjustTokenPrivileges");
  HANDLE token;
  if (!openToken || !lookup || !adjust) return;
  if (!openToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (lookup(0, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
    adjust(token, FALSE, &privileges, 0, 0, 0);
  CloseHandle(token);
}

// The log's last lines: how the run ended (the interface's result; a fatal
// message is a failure), then the exit code the process returns.
static __attribute__((noinline)) void LogEnd(int result, int code) {
  char line[48];
  wsprintfA(line, "Result: %s\r\nExit code: %d",
            "completed\0cancelled\0failed" + 10 * ((uint32_t)result < 2 ? result : 2), code);
  WriteLogLine(line, 0);
}

void ExitSequence() {
  CleanupAtExit();
  OleUninitialize();
  if (gPendingMessage) {
    WriteLogLine(gPendingMessage, 0);
    LogEnd(2, 2);
    ShowMessageBox(gPendingMessage, MSGBOX_FATAL);
    ExitProcess(2);
  }
  if (gFlags[RF_REBOOT_REQUESTED]) {
    EnableShutdownPrivilege();
    if (!ExitWindowsEx(EWX_REBOOT, 0)) RunCallback(CB_REBOOT_FAILED);
  }
  // Read after the reboot attempt, so CB_REBOOT_FAILED can still set it.
  int result = gExitCode;
  if (gFlags[RF_EXIT_CODE] != -1) gExitCode = gFlags[RF_EXIT_CODE];
  LogEnd(result, gExitCode);
  ExitProcess((UINT)gExitCode);
}
