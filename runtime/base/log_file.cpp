#include "log_file.h"

#include "paths.h"

char gLogPath[TEXT_SIZE];
static HANDLE gLogFile;    // 0: not opened yet
static DWORD gLastLineAt;  // where the last line starts

void WriteLogLine(const char *line, int replaceLast) {
  if (!gLogPath[0]) return;
  // Others may read it while the run goes on.
  if (!gLogFile) gLogFile = CreateFileA(gLogPath, GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, 0, 0);
  if (!line) return;
  // One write per line: a reader never sees a line without its end.
  char text[2 * TEXT_SIZE + 2];  // a detail line holds less than 2 * TEXT_SIZE
  int length = lstrlenA(line);
  CopyBytes(text, line, length);
  text[length] = '\r';
  text[length + 1] = '\n';
  gLastLineAt = SetFilePointer(gLogFile, replaceLast ? gLastLineAt : 0, 0, replaceLast ? FILE_BEGIN : FILE_CURRENT);
  DWORD written;
  WriteFile(gLogFile, text, length + 2, &written, 0);
  // A shorter line than the one it replaced leaves nothing of that behind.
  if (replaceLast) SetEndOfFile(gLogFile);
}
