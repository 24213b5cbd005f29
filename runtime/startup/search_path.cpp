// The search for a file named without a folder: the system folder, the
// Windows folder, then the absolute folders of PATH. Never the setup's own
// folder or the working directory (nor a relative PATH entry, which names
// the working directory again): a file planted there must not stand in for
// a system program.
#include "../base/paths.h"
#include "startup.h"

// name holds a folder: only that file, with extension added when it has
// none; a directory does not count.
static bool FindFile(const char *name, const char *extension, char *found) {
  char *filePart;
  DWORD length = SearchPathA(0, name, extension, TEXT_SIZE, found, &filePart);
  if (length == 0 || length >= TEXT_SIZE) return false;
  DWORD attributes = GetFileAttributesA(found);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SearchSystemPath(const char *name, const char *extension, char *found) {
  if (IsAbsolutePath(name)) return FindFile(name, extension, found);
  enum { LIST_SIZE = 2 * TEXT_SIZE + 32768 };
  char folders[LIST_SIZE];
  UINT at = GetSystemDirectoryA(folders, TEXT_SIZE);
  folders[at++] = ';';
  at += GetWindowsDirectoryA(folders + at, TEXT_SIZE);
  folders[at++] = ';';
  // A PATH too long for the list is left out rather than cut.
  if (GetEnvironmentVariableA("PATH", folders + at, LIST_SIZE - at) >= LIST_SIZE - at) folders[at] = 0;
  // ';' is below every trail byte of the code page: plain byte steps.
  for (char *entry = folders, *end;; entry = end + 1) {
    for (end = entry; *end && *end != ';'; end++) {
    }
    char separator = *end;
    *end = 0;
    char candidate[TEXT_SIZE];
    if (IsAbsolutePath(entry) && lstrlenA(entry) + lstrlenA(name) < TEXT_SIZE - 1) {
      AppendBackslash(CopyBounded(candidate, entry));
      lstrcatA(candidate, name);
      if (FindFile(candidate, extension, found)) return true;
    }
    if (!separator) return false;
  }
}
