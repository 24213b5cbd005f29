// The process-wide script state: one owner for what every layer reads.
//
// Two threads share it without a lock: the interface (main) thread runs
// start-up, the wizard, page procedures and callbacks; the install worker runs
// section code. The worker reaches windows only through messages sent
// synchronously to the interface thread, so every window change still happens
// there. Who writes what is noted per item.
#ifndef SATCHEL_BASE_STATE_H
#define SATCHEL_BASE_STATE_H

#include "platform.h"

// ---------------------------------------------------------------- script state
// 40 variables of 1024 bytes, contiguous: plug-ins address variable n at
// gVars[0] + n * 1024. Written by start-up (roles 20..27), expansion targets
// and instructions, on either thread.
extern char gVars[VAR_COUNT][TEXT_SIZE];
// Variable n, or null when n is outside 0..39 (callers then fail the
// instruction or insert nothing).
char *Var(int32_t n);

// Runtime flags, read and written by index by the script (either thread),
// set by start-up, payload loading and language selection.
extern int32_t gFlags[RF_COUNT];
// Flag index checked: null outside the table.
int32_t *Flag(int32_t index);

// The script's string stack, shared with plug-ins: nodes of 1028 bytes from
// the global heap. Written by stack instructions and plug-ins.
struct StackItem {
  StackItem *next;
  char text[TEXT_SIZE];
};
extern StackItem *gStackTop;

// Detail-log mode (LOG_* bits, initially LOG_INITIAL) and the copy OP_STATUS_MODE keeps.
extern int32_t gStatusMode, gSavedStatusMode;
// Set by the wizard from CB_GUI_INIT and by the quit instruction; the next
// navigation ends the wizard. Read on both threads.
extern volatile int32_t gQuitRequested;
// Install progress: set when the install page starts, advanced by the engine
// on the worker.
extern int32_t gProgressPos, gProgressTotal;

enum { EXIT_CODE_UNSET = -1 };  // RF_EXIT_CODE until the script sets it
// The script state as an installer starts with it: variables and flags empty,
// no exit-code override, the initial log mode, no quit, no progress (the
// string stack is left alone). A new process has it from its zeroed memory
// and start-up; tests call this between cases.
void ResetScriptState();

// ---------------------------------------------------------------- process
extern HINSTANCE gInstance;         // set once by start-up
extern char gCaption[TEXT_SIZE];    // title of every message box: language selection
extern const char *gPendingMessage; // fatal message shown at exit, or none
extern int gExitCode;

// ---------------------------------------------------------------- windows
// Handles lower layers may use to reach the screen; the interface owns the
// windows and writes these on its thread. None before the windows exist and
// in a silent run.
extern HWND gMainWindow;        // the wizard's main dialog
extern HWND gBackgroundWindow;  // the full-screen background, titled by language selection
extern int gMainWindowShown;    // 1 once the main dialog has been made visible
extern int gMainDrawingHeld;    // 1 while the script keeps the shown main dialog's drawing off
// The install-files page's detail list, status text and details button,
// recorded when the page is initialised (the button stays none when the
// script never shows details).
extern HWND gDetailList, gStatusText, gDetailsButton;

// ---------------------------------------------------------------- detail log
// The one log: instructions, the decompression progress and the wizard report
// events here. The interface installs the routine that shows them once the
// install page exists; until then (and in a silent run) events are dropped.
typedef void (*LogDetailHook)(int32_t reference, const char *text);
extern LogDetailHook gLogDetailHook;
void LogDetail(int32_t reference, const char *text);
// The same with the text in the calling thread's parameter buffer 1.
void LogDetailParam(int32_t reference);
// Another thread's lines may wait for the interface thread's next paint;
// the engine calls this before an instruction that shows something at once
// (a window, a message box, another program), which then sees them. None
// until the install page exists.
extern void (*gLogFlushHook)();

#endif
