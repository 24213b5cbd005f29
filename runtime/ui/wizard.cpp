// The main dialog walks the PageRecords: page callbacks, the page's child
// dialog placed on the frame's anchor, the title and the three buttons.
#include "wizard.h"

#include "../../format/ui_ids.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../interp/engine.h"
#include "../script/header.h"
#include "../script/text.h"
#include "control_colors.h"
#include "pages.h"
#include "wizard_ops.h"


// Kinds without a procedure of their own get the common tail only.
static INT_PTR CALLBACK PlainPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return ControlColorsHandler(message, wParam, lParam);
}

static DLGPROC PageProcedure(uint32_t kind) {
  static const DLGPROC kProcedures[PAGE_KIND_COUNT] = {
#define SATCHEL_PAGE_PROCEDURE(kind, number, dialog, procedure, params) procedure,
      SATCHEL_PAGE_KINDS(SATCHEL_PAGE_PROCEDURE)
#undef SATCHEL_PAGE_PROCEDURE
  };
  return kind < PAGE_KIND_COUNT ? kProcedures[kind] : PlainPageProc;
}

// The main dialog becomes visible once, when there is a page to show in it.
static void ShowOnce() {
  if (!gMainWindowShown && gPageWindow && gMainWindow) {
    ShowWindow(gMainWindow, SW_SHOWDEFAULT);
    gMainWindowShown = 1;
  }
}

static void DestroyPageWindow() {
  if (gPageWindow) DestroyWindow(gPageWindow);
  gPageWindow = 0;
}

// Buttons, title and click text of the page about to be shown.
static void DressFrame(HWND dialog, const PageRecord *page) {
  ExpandString(gVars[VAR_CLICK_TEXT], page->clickText);
  SetItemText(dialog, IDC_NEXT - IDC_ITEM_BASE, page->nextText);
  SetItemText(dialog, IDC_BACK - IDC_ITEM_BASE, page->backText);
  SetItemText(dialog, IDC_CANCEL - IDC_ITEM_BASE, page->cancelText);
  uint32_t flags = page->flags;
  int aborted = gFlags[RF_ABORTED];
  if (aborted) flags = (flags & ~(PF_NEXT_ENABLED | PF_BACK_ENABLED)) | PF_CANCEL_ENABLED;
  HWND back = GetDlgItem(dialog, IDC_BACK);
  ShowWindow(back, flags & PF_BACK_SHOWN ? SW_SHOWNA : SW_HIDE);
  EnableWindow(back, (flags & PF_BACK_ENABLED) != 0);
  EnableNext((flags & PF_NEXT_ENABLED) != 0);
  EnableWindow(gCancelButton, (flags & PF_CANCEL_ENABLED) != 0);
  SendMessageA(back, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  if (aborted) {
    SendMessageA(dialog, DM_SETDEFID, IDC_CANCEL, 0);
    FocusControl(gCancelButton);
  } else {
    FocusControl(gNextButton);
  }
  char title[2 * TEXT_SIZE];
  int length = lstrlenA(gCaption);
  CopyBytes(title, gCaption, length);
  lstrcpynA(title + length, ExpandString(0, page->captionText), (int)sizeof title - length);
  SetWindowTextA(dialog, title);
}

// The page's child dialog, on the anchor's top-left corner. A page whose
// template cannot be made stays current without a window.
static void CreatePageWindow(HWND dialog, PageRecord *page) {
  HWND window = CreateDialogParamA(gInstance, DialogResource(page->dialogId), dialog,
                                   PageProcedure(page->kind), (LPARAM)page);
  gPageWindow = window;
  if (!window) return;
  SetItemText(window, IDC_PAGE_TEXT - IDC_ITEM_BASE, page->pageText);
  RECT anchor;
  GetWindowRect(GetDlgItem(dialog, IDC_PAGE_ANCHOR), &anchor);
  MapWindowPoints(0, dialog, (POINT *)&anchor, 2);
  SetWindowPos(window, 0, anchor.left, anchor.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RunSequence(page->showCallback, 0);
  ShowWindow(window, SW_SHOWNA);
  NotifyPage(MSG_PAGE_SHOWN);
}

static void Navigate(HWND dialog, int32_t step) {
  int32_t from = gPageIndex;
  if (gPageIndex >= 0) {
    PageRecord *current = GetPage((uint32_t)gPageIndex);
    if (step == 1 && current && RunSequence(current->leaveCallback, 0)) {
      SendMessageA(gPageWindow, MSG_PAGE_REFRESH, 0, 1);
      return;
    }
    // A page without a dialog is still in its pre callback: the walk that
    // runs it goes on by itself.
    if (!current || !current->dialogId) return;
  }
  NotifyPage(MSG_PAGE_LEAVE);
  for (;;) {
    gPageIndex += step;
    uint32_t count = PageCount();
    int aborted = gFlags[RF_ABORTED];
    if ((uint32_t)gPageIndex == count && !aborted) RunCallback(CB_INSTALL_SUCCESS);
    // Unsigned: an index that went below 0 ends the wizard too.
    if (gQuitRequested || (uint32_t)gPageIndex >= count) {
      // A failed installation never ends as a success: the wizard stays on
      // the page it showed, with Cancel only (CB_INSTALL_FAILED, result 2).
      // With no page on screen there is no Cancel to press: it ends so now.
      if (aborted && !gQuitRequested) {
        PageRecord *shown = GetPage((uint32_t)from);
        if (gMainWindowShown && shown) {
          gPageIndex = from;
          DressFrame(dialog, shown);
          return;
        }
        RunCallback(CB_INSTALL_FAILED);
        gDialogResult = 2;
      }
      DestroyPageWindow();
      gMainWindow = 0;
      EndDialog(dialog, gDialogResult);
      return;
    }
    PageRecord *page = GetPage((uint32_t)gPageIndex);
    DressFrame(dialog, page);
    if (RunSequence(page->preCallback, 0) || !page->dialogId) continue;
    if (page->kind == PAGE_COMPLETED) {
      // After a failure the wizard stops here whatever RF_AUTO_CLOSE says;
      // the previous page stays on screen.
      if (!gFlags[RF_ABORTED] && gFlags[RF_AUTO_CLOSE]) continue;
      break;
    }
    DestroyPageWindow();
    gPageRecord = page;
    if ((int32_t)page->dialogId > 0) CreatePageWindow(dialog, page);
    break;
  }
  ShowOnce();
}

static void Command(HWND dialog, WPARAM wParam, LPARAM lParam) {
  int id = LOWORD(wParam);
  HWND control = GetDlgItem(dialog, id);
  if (control) {
    SendMessageA(control, BM_SETSTATE, FALSE, 0);
    if (!IsWindowEnabled(control)) return;  // e.g. Next sent by a script while disabled
  }
  if (id == IDC_NEXT) {
    GoToPage(1);
  } else if (id == IDC_BACK && gPageIndex > 0) {
    GoToPage(-1);
  } else if (id == IDC_CANCEL) {
    if (gFlags[RF_ABORTED]) {
      RunCallback(CB_INSTALL_FAILED);
      gDialogResult = 2;
    } else {
      if (RunCallback(CB_USER_CANCEL)) return;  // refused
      gDialogResult = 1;
    }
    GoToPage(PAGE_STEP_QUIT);
  } else if (gPageWindow) {
    SendMessageA(gPageWindow, WM_COMMAND, wParam, lParam);
  }
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND background = gBackgroundWindow;
  switch (message) {
    case WM_INITDIALOG:
      gPageIndex = -1;
      gMainWindow = dialog;
      gNextButton = GetDlgItem(dialog, IDC_NEXT);
      gCancelButton = GetDlgItem(dialog, IDC_CANCEL);
      SetItemText(dialog, IDC_BRANDING - IDC_ITEM_BASE, -1);
      SetClassLongPtrA(dialog, GCLP_HICON, (LONG_PTR)gInstallerIcon);
      gQuitRequested = RunCallback(CB_GUI_INIT);
      Navigate(dialog, 1);
      break;
    case WM_WINDOWPOSCHANGING:
      // Turning drawing off clears the visible style; the modal loop shows
      // the dialog again the first time its queue runs empty, which can come
      // after a page has already turned drawing off. Held off, it stays so.
      if (gMainDrawingHeld) ((WINDOWPOS *)lParam)->flags &= ~SWP_SHOWWINDOW;
      break;
    case WM_WINDOWPOSCHANGED:
      if (background)
        SetWindowPos(background, dialog, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    case WM_SIZE:
      if (background) ShowWindow(background, wParam == SIZE_MINIMIZED ? SW_HIDE : SW_SHOWNA);
      break;
    case MSG_SET_PAGE_WINDOW:
      DestroyPageWindow();
      gPageWindow = (HWND)wParam;
      ShowOnce();
      break;
    case WM_QUERYENDSESSION:
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);  // no log-off while installing
      return TRUE;
    case WM_CLOSE:
      // On the last page with Cancel disabled, closing finishes as Next does;
      // otherwise the platform's handling (a Cancel command) applies.
      if (gPageIndex == (int32_t)PageCount() - 1 && !IsWindowEnabled(gCancelButton)) {
        Command(dialog, IDC_NEXT, 0);
        return TRUE;
      }
      break;
    case WM_COMMAND:
      Command(dialog, wParam, lParam);
      break;
    case MSG_GO_PAGE:
      Navigate(dialog, (int32_t)wParam);
      break;
  }
  return ControlColorsHandler(message, wParam, lParam);
}
