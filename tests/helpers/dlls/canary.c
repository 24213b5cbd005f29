// A canary DLL for the planted-DLL test: copied beside a program under the
// name of a library the program might load, it leaves "<its path>.loaded"
// when the loader runs it, then declines to load, so the program goes on
// with the real library.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH + 8];
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    if (n && n < MAX_PATH) {
      lstrcatA(path, ".loaded");
      HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
  }
  return FALSE;
}
