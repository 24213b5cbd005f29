// Renaming or deleting a file at the next reboot: MoveFileExA where the
// system has it, otherwise (only there) a line in the [Rename] section of
// wininit.ini.
// It uses only the platform, so every layer reaches it: the instructions,
// the recursive delete and the uninstaller's relaunch.
#include "../../format/numbers.h"
#include "paths.h"
#include "reboot.h"
#include "state.h"

typedef BOOL(WINAPI *MoveFileExFn)(LPCSTR, LPCSTR, DWORD);

// The short (8.3) path of name into output (1024 bytes); false when there is
// none or it does not fit.
static bool ShortPath(const char *name, char *output) {
  DWORD n = GetShortPathNameA(name, output, TEXT_SIZE);
  return n && n <= TEXT_SIZE;
}

void ScheduleAtReboot(const char *source, const char *target) {
  MoveFileExFn move = (MoveFileExFn)GetProcFromModule("KERNEL32", "MoveFileExA");
  if (move) {
    // A system with MoveFileExA ignores wininit.ini: a refusal is a failure,
    // not a reason to write a file nobody reads (and an empty target).
    if (move(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) gFlags[RF_REBOOT_NEEDED]++;
    else gFlags[RF_ERROR]++;
    return;
  }
  // The line "target=source\r\n" with short paths, "NUL" as the target of a
  // deletion. Built by concatenation: two short paths may exceed what
  // wsprintfA writes.
  char line[2 * TEXT_SIZE + 4];
  if (target) {
    // The target must exist to have a short name.
    HANDLE created = CreateFileA(target, 0, 0, 0, CREATE_NEW, 0, 0);
    if (created != INVALID_HANDLE_VALUE) CloseHandle(created);
    if (!ShortPath(target, line)) return;
  } else {
    lstrcpyA(line, "NUL");
  }
  int at = lstrlenA(line);
  line[at++] = '=';
  if (!ShortPath(source, line + at)) return;
  lstrcatA(line, "\r\n");
  int lineLength = lstrlenA(line);

  char name[TEXT_SIZE];
  GetWindowsDirectoryA(name, TEXT_SIZE - 16);
  lstrcatA(name, "\\wininit.ini");
  HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, 0);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD size = GetFileSize(file, 0), done;
    static const char kHeader[] = "[Rename]\r\n";
    // Zero-filled: the text read is always terminated, and there is room
    // for the header and the line.
    char *text = size < 0x10000000 ? (char *)GlobalAlloc(GPTR, size + lineLength + 10) : 0;
    if (text && ReadFile(file, text, size, &done, 0) && done == size) {
      char *insert = text + size;
      char *section = FindSubstringNoCase(text, kHeader);
      if (!section) {
        CopyBytes(insert, kHeader, 10);
        insert += 10;
      } else {
        // From the header's own line feed, so that a section right after
        // an empty [Rename] is found too.
        char *next = FindSubstringNoCase(section + 9, "\n[");
        if (next) {
          // The rest of the file, from the next section's "[", moves up.
          insert = next + 1;
          for (char *p = text + size; p-- > insert;) p[lineLength] = *p;
        }
      }
      CopyBytes(insert, line, lineLength);
      DWORD total = size + lineLength + (section ? 0 : 10);
      SetFilePointer(file, 0, 0, FILE_BEGIN);
      WriteFile(file, text, total, &done, 0);
    }
    if (text) GlobalFree(text);
    CloseHandle(file);
  }
  gFlags[RF_REBOOT_NEEDED]++;
}
