// User interface: the interface start, the section runner and the detail log.
#ifndef SATCHEL_UI_UI_H
#define SATCHEL_UI_UI_H

#include "../base/platform.h"

// The detail list, status text and details button are kept in base state
// (base/state.h), where window instructions find them too.
// Records the page's list and status text and routes the detail log
// (LogDetail, base/state.h) to them and to the log file; null handles stop
// showing it, and in a silent run with a log file route it to the file alone.
void AttachDetailLog(HWND list, HWND status);
// Shows a finished log line as StatusMode bits direct, on the thread that
// owns the list.
void ShowLogText(int mode, const char *line);
// While the install page's worker runs, its timer LOG_PAINT_TIMER ticks
// every LOG_PAINT_MS and calls TickLog: each tick moves the progress bar to
// the engine's count; every LOG_LINES_TICKS-th tick (and the worker's
// MSG_LOG_LINE, sent before it does something visible at once) calls
// PaintLog, which shows the lines the worker queued and draws what changed,
// the bar included. Stopping paints a last time.
void StartLogTicks(HWND page, HWND bar);
// Moves the bar to ProgressPos of ProgressTotal (0..30000, rounded) unless
// it is there as shown; returns that position.
int MoveProgressBar(HWND bar, int shown);
void TickLog();
void PaintLog();
void StopLogTicks();
// The lines cost far more to draw than the bar: a tick each 100 ms keeps the
// bar moving smoothly, the lines follow five times a second.
enum { LOG_PAINT_TIMER = 1, LOG_PAINT_MS = 100, LOG_LINES_TICKS = 2 };

int StartInterface();
// Every subsystem's state as at process start, from the bottom: the script
// state, the loaded script (forgotten, not freed), the payload files and
// stream, the engine, the wizard's page state. The one reset the unit tests
// and the fuzz driver call between runs; the runtime itself runs once.
void ResetRuntimeState();
// The worker's start routine, also called directly by a silent run; returns
// RF_ABORTED (0: every selected section ran).
DWORD WINAPI RunSections(void *progressWindow);

#endif
