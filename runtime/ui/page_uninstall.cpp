// The uninstall-confirm page (template IDD_UNINSTALL_CONFIRM): a label and
// the directory about to be removed.
#include "pages.h"

#include "../../format/ui_ids.h"
#include "../base/state.h"
#include "control_colors.h"
#include "wizard_ops.h"

INT_PTR CALLBACK UninstallConfirmPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const PageRecord *record = (const PageRecord *)lParam;
    SetItemText(page, IDC_UNINSTALL_TEXT - IDC_ITEM_BASE, record->params[0]);
    // The variable's text as it stands, not expanded; a number outside the
    // table shows nothing.
    const char *directory = Var(record->params[3]);
    SetDlgItemTextA(page, IDC_UNINSTALL_DIR, directory ? directory : "");
  }
  return ControlColorsHandler(message, wParam, lParam);
}
