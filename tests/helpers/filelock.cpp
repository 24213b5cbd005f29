// Test helper that runs inside Wine: holds a file open without sharing, so
// that another process cannot open it, until it is told to let go.
//
//   filelock.exe PATH hold   keep the lock until the file PATH.release exists
//   filelock.exe PATH box    keep it until some process shows a message box
//                            with a Retry button, then let go (a Retry
//                            answered after that works)
//
// Prints "LOCKED" once the file is held (or "FAILED <error>" and exits 1).
// Either way the lock ends after 60 seconds.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  char cls[16];
  if (IsWindowVisible(window) && GetClassNameA(window, cls, sizeof cls) && !lstrcmpA(cls, "#32770") &&
      GetDlgItem(window, IDRETRY)) {
    *(bool *)found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: filelock PATH hold|box\n");
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_ALWAYS, 0, 0);
  if (file == INVALID_HANDLE_VALUE) {
    printf("FAILED %lu\n", GetLastError());
    fflush(stdout);
    return 1;
  }
  printf("LOCKED\n");
  fflush(stdout);
  bool waitForBox = !strcmp(argv[2], "box");
  char release[MAX_PATH + 16];
  lstrcpynA(release, argv[1], MAX_PATH);
  lstrcatA(release, ".release");
  DWORD deadline = GetTickCount() + 60000;
  while ((int)(GetTickCount() - deadline) < 0) {
    Sleep(20);
    if (waitForBox) {
      bool found = false;
      EnumWindows(FindBox, (LPARAM)&found);
      if (found) break;
    } else if (GetFileAttributesA(release) != INVALID_FILE_ATTRIBUTES) {
      break;
    }
  }
  CloseHandle(file);
  printf("RELEASED\n");
  fflush(stdout);
  return 0;
}
