#include "log_file.h"

#include "paths.h"

char gLogPath[TEXT_SIZE];
static HANDLE gLogFile;                  // 0: not opened yet
static DWORD gLastLineAt, gLastLength;  // where the last line starts, its length

void WriteLogLine(const char *line, int replaceLast) {
  if (!gLogPath[0]) return;
  // Others may read it while the run goes on.
  if (!gLogFile) gLogFile = CreateFileA(gLogPath, GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, 0, 0);
  if (!line) return;
  char text[2 * TEXT_SIZE + 2];  // a detail line holds less than 2 * TEXT_SIZE
  DWORD length = lstrlenA(line);
  CopyBytes(text, line, length);
  if (replaceLast) {
    SetFilePointer(gLogFile, gLastLineAt, 0, FILE_BEGIN);
    // Spaces over what is left of a longer line it replaces.
    while (length < gLastLength) text[length++] = ' ';
  } else {
    gLastLineAt = SetFilePointer(gLogFile, 0, 0, FILE_CURRENT);
  }
  gLastLength = length;
  // One write per line: a reader never sees a line without its end.
  text[length] = '\r';
  text[length + 1] = '\n';
  DWORD written;
  WriteFile(gLogFile, text, length + 2, &written, 0);
}
