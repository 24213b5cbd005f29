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

enum { LOG_LINE_SIZE = sizeof(ThreadContext::logLine) };

static DWORD gLogThread;  // the thread that owns the list
static HWND gLogPage;     // the list's parent, which shows other threads' lines
static UINT_PTR gPaintTimer;
static int gListHeld;  // the list's redraw is off until the next paint
static int gShowItem;  // the item to scroll to then, plus one; 0: none

// Under a stream of lines, drawing would cost far more than the lines
// themselves, and the worker waits for each: the status text and the list
// change at once, but are drawn at most every LOG_PAINT_MS, when the page's
// timer calls PaintLog. Without a page (no timer) they are drawn as usual.
static bool DeferDrawing() {
  if (!gPaintTimer && gLogPage) gPaintTimer = SetTimer(gLogPage, LOG_PAINT_TIMER, LOG_PAINT_MS, 0);
  return gPaintTimer != 0;
}

void PaintLog() {
  if (!gPaintTimer) return;
  KillTimer(gLogPage, LOG_PAINT_TIMER);
  gPaintTimer = 0;
  if (gListHeld) SendMessageA(gDetailList, WM_SETREDRAW, TRUE, 0);
  gListHeld = 0;
  if (gShowItem) SendMessageA(gDetailList, LVM_ENSUREVISIBLE, (WPARAM)(gShowItem - 1), FALSE);
  gShowItem = 0;
  InvalidateRect(gDetailList, 0, TRUE);
  InvalidateRect(gStatusText, 0, TRUE);
  // Drawn now: the worker's next line is a sent message, which comes before
  // any WM_PAINT and would turn the list's redraw off again first, leaving
  // it blank until the run ends.
  UpdateWindow(gDetailList);
  UpdateWindow(gStatusText);
}

void ShowLogText(int mode, const char *line) {
  // The log file holds what the list shows, on this one thread.
  if (mode & LOG_TO_LIST) WriteLogLine(line, mode & LOG_APPEND);
  HWND list = gDetailList;
  if (!list) return;
  bool defer = DeferDrawing();
  if ((mode & LOG_TO_STATUS) && gStatusText) {
    // The window's text itself, without the static control's own immediate
    // drawing; PaintLog draws it.
    if (defer) DefWindowProcA(gStatusText, WM_SETTEXT, 0, (LPARAM)line);
    else SetWindowTextA(gStatusText, line);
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
  // Another thread's line goes over in one synchronous message, not one per
  // window change: each is a round trip to the interface thread.
  if (GetCurrentThreadId() == gLogThread) ShowLogText(mode, line);
  else SendMessageA(gLogPage, MSG_LOG_LINE, (WPARAM)mode, (LPARAM)line);
  if (mode & LOG_APPEND) line[base] = 0;
}

void AttachDetailLog(HWND list, HWND status) {
  PaintLog();
  gDetailList = list;
  gStatusText = status;
  gLogThread = GetCurrentThreadId();
  gLogPage = list ? GetParent(list) : 0;
  // A silent run has no list, but its log file takes the lines.
  gLogDetailHook = list || (gLogPath[0] && gFlags[RF_SILENT]) ? ShowLogLine : 0;
}
