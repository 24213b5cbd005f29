// A canary DLL: copied under the name of a library a program might load, into
// a folder the program should never load libraries from, it leaves
// "<its path>.loaded" when the loader runs it. Built twice: the planted-DLL
// test's canary declines to load (CANARY_STAYS 0), so the program goes on
// with the real library; the rich-edit canary (CANARY_STAYS 1) stays loaded,
// as a naive loader of that library expects.
#include <windows.h>

#ifndef CANARY_STAYS
#define CANARY_STAYS 0
#endif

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
  return CANARY_STAYS;
}
