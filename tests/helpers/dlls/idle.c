// The planted-DLL test's baseline: a program whose entry point returns at
// once, importing the libraries the runtime imports. What a run of it loads
// from its folder is loaded by the system's own start-up of those libraries,
// before any code of the program runs.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <string.h>

static void *volatile gImports[] = {
    (void *)RegOpenKeyExA,  (void *)InitCommonControls, (void *)GetStockObject, (void *)OleInitialize,
    (void *)SHGetFileInfoA, (void *)MessageBoxA,        (void *)_strdup,
};

int __stdcall EntryPoint(void) { return gImports[0] == 0; }
