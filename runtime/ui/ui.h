// User interface: the interface start, the section runner and the detail log.
#ifndef SATCHEL_UI_UI_H
#define SATCHEL_UI_UI_H

#include "../base/platform.h"

// Sent by the section runner to the current page window when every selected
// section has run.
enum { MSG_INSTALL_DONE = 0x404 };

extern HWND gPageWindow;  // the current page's child dialog, none in a silent run
extern HICON gInstallerIcon;
// Records the page's list and status text and routes the detail log
// (LogDetail, base/state.h) to them; null handles stop showing it.
void AttachDetailLog(HWND list, HWND status);

int StartInterface();
DWORD WINAPI RunSections(void *progressWindow);
// Sends message (wParam 0, lParam 0) to the current page window, if any.
LRESULT NotifyPage(UINT message);

#endif
