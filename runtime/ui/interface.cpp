#include "../rt.h"

HWND gMainWindow;
HWND gBackgroundWindow;

int StartInterface() { return 0; }
void LogDetail(int32_t reference, const char *text) {}
void LogDetailParam(int32_t reference) {}
