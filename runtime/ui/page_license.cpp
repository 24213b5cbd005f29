// The license page (template IDD_LICENSE, or a variant with accept controls):
// plain or rich text streamed into a read-only rich edit with live links;
// with PF_LICENSE_CHECK, Next follows the accept control and the choice is
// kept in the PageRecord (PF_ACCEPTED) for when the user comes back.
#include "pages.h"

#include <richedit.h>
#include <shellapi.h>

#include "../../format/ui_ids.h"
#include "../base/state.h"
#include "../script/header.h"
#include "control_colors.h"
#include "wizard_ops.h"

enum { LINK_SIZE = 2048, LICENSE_EVENTS = ENM_LINK | ENM_KEYEVENTS };

static const char *gContent;  // the license after its format byte
static int32_t gStreamOffset;
static int32_t gLeaving;      // the page is being left: clicks no longer count

static DWORD CALLBACK StreamIn(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG *count) {
  const char *from = (const char *)cookie + gStreamOffset;
  LONG n = 0;
  while (n < size - 1 && from[n]) {
    buffer[n] = (BYTE)from[n];
    n++;
  }
  gStreamOffset += n;
  *count = n;
  return 0;
}

// The text is stored raw: its first byte is the stream format (SF_TEXT 1,
// SF_RTF 2). A reference -(n+1) takes the offset of language string n.
static void InitPage(HWND page, const PageRecord *record) {
  int32_t reference = record->params[0];
  const char *text = GetRawString(reference < 0 ? LanguageStringOffset(-reference - 1) : reference);
  UINT format = (uint8_t)text[0];
  gContent = format ? text + 1 : text;
  SetItemText(page, IDC_ACCEPT - IDC_ITEM_BASE, record->params[1]);
  SetItemText(page, IDC_DECLINE - IDC_ITEM_BASE, record->params[2]);
  BOOL accepted = (record->flags & PF_ACCEPTED) || !(record->flags & PF_LICENSE_CHECK);
  CheckDlgButton(page, accepted ? IDC_ACCEPT : IDC_DECLINE, BST_CHECKED);
  EnableNext(accepted);

  HWND edit = GetDlgItem(page, IDC_LICENSE_TEXT);
  FocusControl(edit);
  SendMessageA(edit, EM_AUTOURLDETECT, TRUE, 0);
  int32_t colour = gScript.header->licenseBgColor;
  SendMessageA(edit, EM_SETBKGNDCOLOR, 0, colour < 0 ? GetSysColor(-colour) : (COLORREF)colour);
  SendMessageA(edit, EM_SETEVENTMASK, 0, LICENSE_EVENTS);
  gStreamOffset = 0;
  SendMessageA(edit, EM_EXLIMITTEXT, 0, lstrlenA(gContent));
  EDITSTREAM stream = {(DWORD_PTR)gContent, 0, StreamIn};
  SendMessageA(edit, EM_STREAMIN, format, (LPARAM)&stream);
  gLeaving = 0;
}

static void OpenLink(HWND page, const ENLINK *link) {
  if (link->chrg.cpMax - link->chrg.cpMin >= LINK_SIZE) return;
  char text[LINK_SIZE];
  TEXTRANGEA range = {link->chrg, text};
  SendMessageA(link->nmhdr.hwndFrom, EM_GETTEXTRANGE, 0, (LPARAM)&range);
  SetCursor(LoadCursorA(0, IDC_WAIT));
  ShellExecuteA(page, "open", text, 0, 0, SW_SHOWNORMAL);
  SetCursor(LoadCursorA(0, IDC_ARROW));
}

INT_PTR CALLBACK LicensePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitPage(page, (const PageRecord *)lParam);
      break;
    case WM_COMMAND: {
      // A missing accept control reads as not ticked.
      PageRecord *record = gPageRecord;
      if (HIWORD(wParam) || gLeaving || !record || !(record->flags & PF_LICENSE_CHECK)) break;
      uint32_t accepted = IsDlgButtonChecked(page, IDC_ACCEPT) & PF_ACCEPTED;
      record->flags = (record->flags & ~PF_ACCEPTED) | accepted;
      EnableNext(accepted);
      RestoreDefaultButton();
      break;
    }
    case WM_NOTIFY: {
      const NMHDR *header = (const NMHDR *)lParam;
      if (header->code == EN_LINK) {
        const ENLINK *link = (const ENLINK *)lParam;
        if (link->msg == WM_LBUTTONDOWN) OpenLink(page, link);
      } else if (header->code == EN_MSGFILTER && ((const MSGFILTER *)lParam)->msg == WM_KEYDOWN) {
        // Enter is Next, Escape closes; the key itself still reaches the edit.
        WPARAM key = ((const MSGFILTER *)lParam)->wParam;
        if (key == VK_RETURN) SendMessageA(gMainWindow, WM_COMMAND, IDC_NEXT, 0);
        else if (key == VK_ESCAPE) SendMessageA(gMainWindow, WM_CLOSE, 0, 0);
        return TRUE;
      }
      break;
    }
    case MSG_PAGE_LEAVE:
      gLeaving++;
      break;
  }
  return ControlColorsHandler(message, wParam, lParam);
}
