// The wizard driver: the main dialog's procedure and page navigation.
#ifndef SATCHEL_UI_WIZARD_H
#define SATCHEL_UI_WIZARD_H

#include "../base/platform.h"

// Procedure of the main dialog (template IDD_MAIN); ends it with the
// wizard's result: 0 done, 1 cancelled, 2 failed.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
