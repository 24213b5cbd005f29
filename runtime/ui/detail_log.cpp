// The detail log: one line per event, shown in the install page's status
// text and list. The worker thread writes it; the windows belong to the
// interface thread, which the synchronous messages below reach. Each thread
// builds its lines in its own context: a callback the interface thread runs
// during the installation never mixes its text into the worker's line.
#include "../base/context.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/text.h"
#include "ui.h"

#include <commctrl.h>

enum { LOG_LINE_SIZE = sizeof(ThreadContext::logLine) };

static void ShowLogLine(int32_t reference, const char *text) {
  HWND list = gDetailList;
  if (!list) return;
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
  if ((mode & LOG_TO_STATUS) && gStatusText) SetWindowTextA(gStatusText, line);
  if (mode & LOG_TO_LIST) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.pszText = line;
    int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    if (mode & LOG_APPEND) {
      item.iItem = count - 1;
      SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)item.iItem, (LPARAM)&item);
    } else {
      item.iItem = count;
      item.iItem = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    }
    SendMessageA(list, LVM_ENSUREVISIBLE, (WPARAM)item.iItem, FALSE);
  }
  if (mode & LOG_APPEND) line[base] = 0;
}

void AttachDetailLog(HWND list, HWND status) {
  gDetailList = list;
  gStatusText = status;
  gLogDetailHook = list ? ShowLogLine : 0;
}
