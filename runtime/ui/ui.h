// User interface: the interface start, the section runner and the detail log.
#ifndef SATCHEL_UI_H
#define SATCHEL_UI_H

extern HWND gMainWindow;  // the wizard's main dialog, none until it exists
extern HWND gBackgroundWindow;

int StartInterface();
DWORD WINAPI RunSections(void *progressWindow);
void LogDetail(int32_t reference, const char *text);
void LogDetailParam(int32_t reference);

#endif
