// User interface: the interface start, the section runner and the detail log.
#ifndef SATCHEL_UI_UI_H
#define SATCHEL_UI_UI_H

#include "../base/platform.h"

// Recorded by the install-files page when it is initialised; while there is
// no detail list (silent run, earlier pages) the log shows nothing.
extern HWND gDetailList, gStatusText;
// The install page's details button; none with SH_DETAILS_NEVER.
extern HWND gDetailsButton;
// Records the page's list and status text and routes the detail log
// (LogDetail, base/state.h) to them; null handles stop showing it.
void AttachDetailLog(HWND list, HWND status);

int StartInterface();
// The worker's start routine, also called directly by a silent run; returns
// RF_ABORTED (0: every selected section ran).
DWORD WINAPI RunSections(void *progressWindow);

#endif
