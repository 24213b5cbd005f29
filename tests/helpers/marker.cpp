// Test helper that runs inside Wine: stands for a program that must, or must
// not, be started. Writes its command line to "<its own file name>.ran" and
// exits with 42.
#include <windows.h>

int main() {
  char path[MAX_PATH + 8];
  GetModuleFileNameA(0, path, MAX_PATH);
  lstrcatA(path, ".ran");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  const char *line = GetCommandLineA();
  DWORD written;
  WriteFile(file, line, lstrlenA(line), &written, 0);
  CloseHandle(file);
  return 42;
}
