// The wizard's page state and the operations pages, the section runner and
// the driver share. The driver (wizard.cpp) walks the pages; everything else
// changes the wizard only through these operations, so no unit calls back
// into the driver.
#ifndef SATCHEL_UI_WIZARD_OPS_H
#define SATCHEL_UI_WIZARD_OPS_H

#include "../base/platform.h"

// Interface thread only, except gPageWindow, which the worker reads to send
// its messages.
extern int32_t gPageIndex;         // current index into the pages; -1 before the first
extern HWND gPageWindow;           // child dialog of the page on screen, or none
extern PageRecord *gPageRecord;    // record of the page whose window was last built
extern int32_t gDialogResult;      // what the main dialog ends with: 0, 1 cancelled, 2 failed
extern HWND gNextButton, gCancelButton;
extern HICON gInstallerIcon;

// The page state as at process start (ResetRuntimeState calls it).
void ResetWizardState();

// MSG_GO_PAGE to the main dialog (step PAGE_STEP_QUIT also counts a quit).
LRESULT GoToPage(int32_t step);
// Control IDC_ITEM_BASE + offset of window gets the expanded reference;
// offsets -999..-997 are the main dialog's Next, Cancel and Back.
void SetItemText(HWND window, int offset, int32_t reference);
// Default push-button style to Cancel after a failure, else to Next.
void RestoreDefaultButton();
void EnableNext(BOOL enabled);
void FocusControl(HWND control);
// Sends message (wParam 0, lParam 0) to the current page window, if any.
LRESULT NotifyPage(UINT message);
// Dialog resource id plus the language's offset, modulo 65536.
LPCSTR DialogResource(uint32_t id);

#endif
