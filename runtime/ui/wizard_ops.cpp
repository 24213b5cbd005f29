/*
 * Holds the wizard's page state and thin wrappers around the main dialog. GoToPage sends
 * MSG_GO_PAGE, so navigation has finished before it returns. Text, default button, focus and page
 * notices are each a single window call.
 */
#include "wizard_ops.h"

#include "../../format/ui_ids.h"
#include "../base/state.h"
#include "../script/header.h"
#include "../script/text.h"

int32_t gPageIndex;  // -1 from the main dialog's creation on
HWND gPageWindow;
PageRecord *gPageRecord;
int32_t gDialogResult;
HWND gNextButton, gCancelButton;
HICON gInstallerIcon;

void ResetWizardState() {
  // The reset value is 0; the main dialog's WM_INITDIALOG sets -1 before its first Navigate.
  gPageIndex = 0;
  gPageWindow = 0;
  gPageRecord = 0;
  gDialogResult = 0;
  gNextButton = gCancelButton = 0;
  gInstallerIcon = 0;
}

LRESULT GoToPage(int32_t step) {
  // The quit is counted before the send, so Navigate already sees gQuitRequested while it handles
  // this step.
  if (step == PAGE_STEP_QUIT) gQuitRequested++;
  return SendMessageA(gMainWindow, MSG_GO_PAGE, (WPARAM)step, 0);
}

void SetItemText(HWND window, int offset, int32_t reference) {
  SetDlgItemTextA(window, IDC_ITEM_BASE + offset, ExpandString(0, reference));
}

void RestoreDefaultButton() {
  SendMessageA(gFlags[RF_ABORTED] ? gCancelButton : gNextButton, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void EnableNext(BOOL enabled) { EnableWindow(gNextButton, enabled); }

void FocusControl(HWND control) { SendMessageA(gMainWindow, WM_NEXTDLGCTL, (WPARAM)control, TRUE); }

LRESULT NotifyPage(UINT message) {
  HWND page = gPageWindow;
  return page ? SendMessageA(page, message, 0, 0) : 0;
}

LPCSTR DialogResource(uint32_t id) { return MAKEINTRESOURCEA((id + gScript.dialogIdOffset) & 0xFFFF); }
