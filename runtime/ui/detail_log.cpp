// The detail log: one line per event, shown in the install page's status
// text and list. The worker thread writes it; the windows belong to the
// interface thread. Each thread builds its lines in its own context: a
// callback the interface thread runs during the installation never mixes its
// text into the worker's line.
#include "../../format/ui_ids.h"
#include "../base/context.h"
#include "../base/log_file.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/text.h"
#include "ui.h"

#include <commctrl.h>

// Room for what a stream of lines brings between two paints (a few KB) and
// more: a full queue makes the worker wait for the interface thread.
enum { LOG_LINE_SIZE = sizeof(ThreadContext::logLine), QUEUE_SIZE = 8 * LOG_LINE_SIZE };

static DWORD gLogThread;  // the thread that owns the list
static HWND gLogPage;     // the list's parent, which shows other threads' lines
static HWND gProgressBar;
static int gTicking;      // the page's timer runs: drawing waits for its tick
static int gListHeld;     // the list's redraw is off until the next paint
static int gShowItem;     // the item to scroll to then, plus one; 0: none
static int gStatusChanged;
static int gBarShown;     // the bar's position as last set; -1: none yet
static int gTicks;        // ticks since the page's timer started

// The worker's lines wait here for the interface thread's next tick, each as
// its mode byte, its text and a zero: a message per line would make the
// worker wait for the interface thread hundreds of times a second, each a
// round trip through the wineserver under Wine. The log file gets the line at
// once, under the same lock, so that a run killed later keeps it.
static CRITICAL_SECTION gQueueLock;
static int gQueueReady;
static char gQueue[QUEUE_SIZE];
static int gQueued;  // bytes used

// Under a stream of lines, drawing would cost far more than the lines
// themselves: the status text and the list change at once, but are drawn on
// the page's ticks (PaintLog). Without a page they are drawn as usual.
static void ShowInWindows(int mode, const char *line) {
  HWND list = gDetailList;
  if (!list) return;
  bool defer = gTicking;
  if ((mode & LOG_TO_STATUS) && gStatusText) {
    // The window's text itself, without the static control's own immediate
    // drawing; the tick draws it.
    if (defer) DefWindowProcA(gStatusText, WM_SETTEXT, 0, (LPARAM)line);
    else SetWindowTextA(gStatusText, line);
    gStatusChanged = 1;
  }
  if (mode & LOG_TO_LIST) {
    if (defer && !gListHeld) {
      SendMessageA(list, WM_SETREDRAW, FALSE, 0);
      gListHeld = 1;
    }
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.pszText = (char *)line;
    int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    if (mode & LOG_APPEND) {
      item.iItem = count - 1;
      SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)item.iItem, (LPARAM)&item);
    } else {
      item.iItem = count;
      item.iItem = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    }
    // Scrolling redraws at once, scroll bar included: deferred too.
    if (defer) gShowItem = item.iItem + 1;
    else SendMessageA(list, LVM_ENSUREVISIBLE, (WPARAM)item.iItem, FALSE);
  }
}

// The worker's lines into the windows, in order; the status text takes only
// the last of them.
static void DrainQueue() {
  if (!gQueueReady) return;
  EnterCriticalSection(&gQueueLock);
  const char *status = 0;
  for (int at = 0; at < gQueued;) {
    int mode = gQueue[at];
    const char *line = gQueue + at + 1;
    if (mode & LOG_TO_STATUS) status = line;
    ShowInWindows(mode & ~LOG_TO_STATUS, line);
    at += lstrlenA(line) + 2;
  }
  if (status) ShowInWindows(LOG_TO_STATUS, status);
  gQueued = 0;
  LeaveCriticalSection(&gQueueLock);
}

int MoveProgressBar(HWND bar, int shown) {
  int position = MulDiv(gProgressPos, 30000, gProgressTotal ? gProgressTotal : 1);
  if (position != shown) SendMessageA(bar, PBM_SETPOS, (WPARAM)position, 0);
  return position;
}

// The list's new lines, drawn at once. Turning redraw on and scrolling each
// update the list's scroll bar, and every update draws the bar then (three a
// paint, each a run of server requests under Wine). While the window is marked
// hidden they draw nothing; then the list is drawn once, frame included, in
// its own buffer, so that no erased list is ever seen. Scrolling moves no
// pixels that way, but under a stream of lines most rows are new by the next
// paint anyway.
static void PaintList() {
  HWND list = gDetailList;
  if (!gListHeld) return;  // the list did not change, or drew itself
  gListHeld = 0;
  bool shown = GetWindowLongA(list, GWL_STYLE) & WS_VISIBLE;
  if (shown) DefWindowProcA(list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  if (gShowItem) SendMessageA(list, LVM_ENSUREVISIBLE, (WPARAM)(gShowItem - 1), FALSE);
  gShowItem = 0;
  if (!shown) return;
  DefWindowProcA(list, WM_SETREDRAW, TRUE, 0);
  // Now, not at the next WM_PAINT: a flush the worker sends may come first
  // and would turn the list's redraw off again.
  RedrawWindow(list, 0, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
}

// The engine only counts; the bar follows here.
static void MoveBar() {
  if (gProgressBar) gBarShown = MoveProgressBar(gProgressBar, gBarShown);
}

void PaintLog() {
  DrainQueue();
  // The list first, the longest to draw: the screen may be updated after
  // each part, and the status text then names the list's last line.
  PaintList();
  if (gStatusChanged) {
    InvalidateRect(gStatusText, 0, TRUE);
    UpdateWindow(gStatusText);
  }
  gStatusChanged = 0;
  MoveBar();
}

void TickLog() {
  if (++gTicks % LOG_LINES_TICKS) MoveBar();
  else PaintLog();
}

void StartLogTicks(HWND page, HWND bar) {
  gProgressBar = bar;
  gBarShown = -1;
  gTicks = 0;
  gTicking = SetTimer(page, LOG_PAINT_TIMER, LOG_PAINT_MS, 0) != 0;
}

void StopLogTicks() {
  PaintLog();
  if (gTicking) KillTimer(gLogPage, LOG_PAINT_TIMER);
  gTicking = 0;
  gProgressBar = 0;
}

void ShowLogText(int mode, const char *line) {
  // The log file holds what the list shows: the worker's lines went there
  // when they were queued, before this one.
  if (gQueueReady) EnterCriticalSection(&gQueueLock);
  if (mode & LOG_TO_LIST) WriteLogLine(line, mode & LOG_APPEND);
  DrainQueue();
  ShowInWindows(mode, line);
  if (gQueueReady) LeaveCriticalSection(&gQueueLock);
}

// Before the worker does anything another program or the user may see at
// once (a window instruction, a message box, a program it starts), the
// interface thread shows what is queued.
static void FlushQueue() {
  if (gQueued && GetCurrentThreadId() != gLogThread) {
    SendMessageA(gLogPage, MSG_LOG_LINE, 0, 0);
    // Nobody drained it (the page is gone): the lines have nowhere to go.
    EnterCriticalSection(&gQueueLock);
    gQueued = 0;
    LeaveCriticalSection(&gQueueLock);
  }
}

static void QueueLine(int mode, const char *line) {
  int size = lstrlenA(line) + 2;
  EnterCriticalSection(&gQueueLock);
  if (gQueued + size > QUEUE_SIZE) {
    LeaveCriticalSection(&gQueueLock);
    FlushQueue();
    EnterCriticalSection(&gQueueLock);
  }
  if (mode & LOG_TO_LIST) WriteLogLine(line, mode & LOG_APPEND);
  gQueue[gQueued] = (char)mode;
  CopyBytes(gQueue + gQueued + 1, line, size - 1);
  gQueued += size;
  LeaveCriticalSection(&gQueueLock);
}

static void ShowLogLine(int32_t reference, const char *text) {
  char *line = Ctx()->logLine;
  int mode = gStatusMode;
  // In append mode the line keeps its last base text and only the new text
  // changes.
  if (!(mode & LOG_APPEND)) ExpandString(line, reference);
  int base = lstrlenA(line);
  if (text) {
    int extra = lstrlenA(text);
    if (base + extra >= LOG_LINE_SIZE) return;  // dropped as a whole
    CopyBytes(line + base, text, extra + 1);
  }
  if (GetCurrentThreadId() == gLogThread) ShowLogText(mode, line);
  else QueueLine(mode, line);
  if (mode & LOG_APPEND) line[base] = 0;
}

void AttachDetailLog(HWND list, HWND status) {
  if (!gQueueReady) InitializeCriticalSection(&gQueueLock);
  gQueueReady = 1;
  StopLogTicks();
  gDetailList = list;
  gStatusText = status;
  gLogThread = GetCurrentThreadId();
  gLogPage = list ? GetParent(list) : 0;
  // A silent run has no list, but its log file takes the lines.
  gLogDetailHook = list || (gLogPath[0] && gFlags[RF_SILENT]) ? ShowLogLine : 0;
  gLogFlushHook = list ? FlushQueue : 0;
}
