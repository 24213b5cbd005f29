// The install-files page (template IDD_INSTFILES): status text, progress bar,
// the details button and the detail log. Showing it starts the worker that
// runs the selected sections; the worker's MSG_INSTALL_DONE moves on.
#include "pages.h"

#include <commctrl.h>

#include "../../format/numbers.h"
#include "../../format/ui_ids.h"
#include "../base/state.h"
#include "../script/header.h"
#include "../script/sections.h"
#include "../script/text.h"
#include "control_colors.h"
#include "ui.h"
#include "wizard_ops.h"

enum { COPY_COMMAND = 1, ITEM_TEXT_SIZE = 4096 };

static void InitPage(HWND page, const PageRecord *record) {
  const ScriptHeader *h = gScript.header;
  HWND button = GetDlgItem(page, IDC_SHOW_DETAILS), list = GetDlgItem(page, IDC_DETAIL_LIST);
  HWND bar = GetDlgItem(page, IDC_PROGRESS_BAR);
  gDetailsButton = button;
  AttachDetailLog(list, GetDlgItem(page, IDC_PAGE_TEXT));
  FocusControl(button);
  gProgressTotal = (int32_t)SumSelectedField(SECTION_FIELD_CODE_SIZE);
  gProgressPos = 0;

  RECT client;
  GetClientRect(list, &client);
  LVCOLUMNA column = {};
  column.mask = LVCF_WIDTH;
  column.cx = client.right - GetSystemMetrics(SM_CXHSCROLL);
  SendMessageA(list, LVM_INSERTCOLUMNA, 0, (LPARAM)&column);
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER,
               LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER);
  if (h->listBgColor >= 0) {
    SendMessageA(list, LVM_SETBKCOLOR, 0, h->listBgColor);
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, h->listBgColor);
  }
  if (h->listTextColor >= 0) SendMessageA(list, LVM_SETTEXTCOLOR, 0, h->listTextColor);

  SetItemText(page, IDC_SHOW_DETAILS - IDC_ITEM_BASE, record->params[0]);
  uint32_t flags = gScript.flags;
  if (flags & (SH_DETAILS_SHOWN | SH_DETAILS_NEVER)) {
    ShowWindow(button, SW_HIDE);
    // Never: forgotten, so that nothing can show it again.
    if (flags & SH_DETAILS_NEVER) gDetailsButton = 0;
    else ShowWindow(list, SW_SHOWNA);
  }
  SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 30000));
  if (flags & SH_PROGRESS_COLORS) {
    // As stored, whatever the sign: -1 is the control's default colour.
    SendMessageA(bar, PBM_SETBARCOLOR, 0, h->listTextColor);
    SendMessageA(bar, PBM_SETBKCOLOR, 0, h->listBgColor);
  }
}

// The log as text, one line per item, each ended by CR LF, then a zero.
static void CopyLog(HWND list, int count) {
  char text[ITEM_TEXT_SIZE];
  LVITEMA item = {};
  item.pszText = text;
  item.cchTextMax = ITEM_TEXT_SIZE;
  int size = 1;
  for (int i = 0; i < count; i++) size += (int)SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item) + 2;
  if (!OpenClipboard(0)) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GHND, size);
  char *start = block ? (char *)GlobalLock(block) : 0;
  if (start) {
    char *at = start;
    for (int i = 0; i < count; i++) {
      // The worker may still be logging: an item that grew since it was
      // measured is cut to the room left, never written past the block.
      int room = size - (int)(at - start) - 2;
      if (room < 1) break;
      item.pszText = at;
      item.cchTextMax = room < ITEM_TEXT_SIZE ? room : ITEM_TEXT_SIZE;
      at += SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item);
      *at++ = '\r';
      *at++ = '\n';
    }
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
  }
  CloseClipboard();
}

static void ContextMenu(HWND page, HWND list, LPARAM position) {
  int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
  if (!count) return;
  POINT at = {(short)LOWORD(position), (short)HIWORD(position)};
  if (position == (LPARAM)-1) {  // from the keyboard: the list's corner
    RECT r;
    GetWindowRect(list, &r);
    at.x = r.left;
    at.y = r.top;
  }
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, COPY_COMMAND, ExpandString(0, LANG_REF(LS_COPY_LOG_MENU)));
  if (TrackPopupMenu(menu, TPM_NONOTIFY | TPM_RETURNCMD, at.x, at.y, 0, page, 0) == COPY_COMMAND)
    CopyLog(list, count);
  DestroyMenu(menu);
}

INT_PTR CALLBACK InstFilesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  const PageRecord *record = (const PageRecord *)GetWindowLongPtrA(page, DWLP_USER);
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(page, DWLP_USER, lParam);
      InitPage(page, (const PageRecord *)lParam);
      break;
    case MSG_PAGE_SHOWN: {
      StartLogTicks(page, GetDlgItem(page, IDC_PROGRESS_BAR));
      HANDLE worker = CreateThread(0, 0, RunSections, GetDlgItem(page, IDC_PROGRESS_BAR), 0, 0);
      if (worker) {
        CloseHandle(worker);
      } else {
        // No worker, no installation: the page reports a failure, which
        // leaves the wizard with Cancel only (result 2). Posted, so that the
        // navigation showing this page ends first.
        gFlags[RF_ABORTED]++;
        PostMessageA(page, MSG_INSTALL_DONE, 0, 0);
      }
      break;
    }
    case MSG_INSTALL_DONE:
      StopLogTicks();
      if (gQuitRequested) {
        gDialogResult = 2;
        GoToPage(PAGE_STEP_QUIT);
      } else {
        ShowWindow(gMainWindow, SW_SHOWNA);  // a script may have hidden it
        if (!gFlags[RF_ABORTED]) LogDetail(record->params[1], 0);
        GoToPage(1);
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_SHOW_DETAILS) {
        ShowWindow(GetDlgItem(page, IDC_SHOW_DETAILS), SW_HIDE);
        ShowWindow(GetDlgItem(page, IDC_DETAIL_LIST), SW_SHOWNA);
        RestoreDefaultButton();
      }
      break;
    case WM_TIMER:
      if (wParam == LOG_PAINT_TIMER) TickLog();
      break;
    case MSG_LOG_LINE:
      PaintLog();
      break;
    case WM_CONTEXTMENU:
      if ((HWND)wParam == GetDlgItem(page, IDC_DETAIL_LIST)) ContextMenu(page, (HWND)wParam, lParam);
      break;
    case WM_DESTROY:
      // The log shows nothing once its windows are gone.
      AttachDetailLog(0, 0);
      gDetailsButton = 0;
      break;
  }
  return ControlColorsHandler(message, wParam, lParam);
}
