// Test helper that runs inside Wine: loads a library by its bare name with
// the default search order (the program's own folder first), as a program
// without any hardening would, and prints the file it got.
//
//   naiveload.exe NAME      prints "LOADED <tab> path" (exit 0) or "FAILED <tab> error" (exit 1)
#include <windows.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: naiveload NAME\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    printf("FAILED\t%lu\n", GetLastError());
    return 1;
  }
  char path[MAX_PATH] = "";
  GetModuleFileNameA(module, path, sizeof path);
  printf("LOADED\t%s\n", path);
  return 0;
}
