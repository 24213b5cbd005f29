// Programs started from the script: a document or address opened through
// the shell, a command line run and optionally waited for.
#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/text.h"
#include "../startup/startup.h"
#include "engine.h"
#include "handlers.h"

#include <shellapi.h>

int32_t Exec_OP_SHELL_EXEC(ExecFrame *f) {
  const char *verb = GetStringParam(STR_PARAM(0, 0));
  const char *file = GetStringParam(STR_PARAM(1, 3));
  const char *parameters = GetStringParam(STR_PARAM(2, 2));
  // wsprintfA writes at most 1024 bytes: the log text stays in its buffer.
  wsprintfA(ParamBuffer(1), "%s %s", verb, file);
  LogDetailParam(LANG_REF(LS_SHELL_EXEC));
  HINSTANCE result = ShellExecuteA(f->mainWindow, *verb ? verb : 0, file, *parameters ? parameters : 0,
                                   gVars[VAR_OUTDIR], f->p[3]);
  if ((INT_PTR)result < 33) f->failures = 1;
  return 0;
}

// While it waits, the thread keeps only painting alive; other messages stay
// queued.
int32_t Exec_OP_EXEC(ExecFrame *f) {
  const char *command = GetStringParam(STR_PARAM(0, 0));
  LogDetail(LANG_REF(LS_EXEC), command);
  HANDLE process = LaunchProcess(command, gVars[VAR_OUTDIR]);
  if (!process) {
    f->failures = 1;
    return 0;
  }
  if (f->p[2]) {
    while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) PumpMessages(WM_PAINT);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (f->p[1] >= 0)
      StoreNumber(f, f->p[1], (int32_t)code);
    else if (code)
      f->failures = 1;
  }
  CloseHandle(process);
  return 0;
}

// The reboot itself happens at exit. A request without the builder's guard
// value is not one this runtime's builder wrote: the script stops.
int32_t Exec_OP_REQUEST_REBOOT(ExecFrame *f) {
  if (f->p[0] != REBOOT_REQUEST_GUARD) {
    ShowMessageBox(ExpandString(0, LANG_REF(LS_FATAL_SCRIPT_ERROR)), MSGBOX_FATAL);
    return EXEC_ABORT;
  }
  gFlags[RF_REBOOT_REQUESTED]++;
  return 0;
}
