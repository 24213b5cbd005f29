#include "state.h"

#include "context.h"

char gVars[VAR_COUNT][TEXT_SIZE];
char *Var(int32_t n) { return (uint32_t)n < VAR_COUNT ? gVars[n] : 0; }

int32_t gFlags[RF_COUNT];
// Flag indices come from the script; outside the table there is no flag and
// the instruction that asked fails.
int32_t *Flag(int32_t index) { return (uint32_t)index < RF_COUNT ? &gFlags[index] : 0; }

StackItem *gStackTop;
// LOG_INITIAL from the start on: the entry point sets them. No initialised
// data in the runtime: .data would cost a 512-byte file block of its own.
int32_t gStatusMode, gSavedStatusMode;
volatile int32_t gQuitRequested;
int32_t gProgressPos, gProgressTotal;

void ResetScriptState() {
  char *bytes = gVars[0];
  for (uint32_t i = 0; i < sizeof gVars; i++) bytes[i] = 0;
  for (int i = 0; i < RF_COUNT; i++) gFlags[i] = 0;
  gFlags[RF_EXIT_CODE] = EXIT_CODE_UNSET;
  gStatusMode = gSavedStatusMode = LOG_INITIAL;
  gQuitRequested = 0;
  gProgressPos = gProgressTotal = 0;
}

HINSTANCE gInstance;
char gCaption[TEXT_SIZE];
const char *gPendingMessage;
int gExitCode;

HWND gMainWindow;
HWND gBackgroundWindow;
int gMainWindowShown;
int gMainDrawingHeld;
HWND gDetailList, gStatusText, gDetailsButton;

LogDetailHook gLogDetailHook;
void (*gLogFlushHook)();

void LogDetail(int32_t reference, const char *text) {
  LogDetailHook show = gLogDetailHook;
  if (show) show(reference, text);
}

void LogDetailParam(int32_t reference) { LogDetail(reference, Ctx()->params[1]); }
