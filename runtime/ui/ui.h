// User interface: the interface start, the section runner and the detail log.
#ifndef SATCHEL_UI_H
#define SATCHEL_UI_H

// Sent by the section runner to the current page window when every selected
// section has run.
enum { MSG_INSTALL_DONE = 0x404 };

extern HWND gMainWindow;  // the wizard's main dialog, none until it exists
extern HWND gBackgroundWindow;
extern HWND gPageWindow;  // the current page's child dialog, none in a silent run
extern HICON gInstallerIcon;
// Recorded by the install-files page when it is initialised; while there is
// no detail list (silent run, earlier pages) the log shows nothing.
extern HWND gDetailList, gStatusText;

int StartInterface();
DWORD WINAPI RunSections(void *progressWindow);
void LogDetail(int32_t reference, const char *text);
void LogDetailParam(int32_t reference);
// Sends message (wParam 0, lParam 0) to the current page window, if any.
LRESULT NotifyPage(UINT message);

#endif
