// Programs the runtime starts: the uninstaller's copy and the script's
// command lines. The program is always named to CreateProcessA explicitly:
// left to itself, Windows looks for the first word of a command line in the
// setup's own folder and the working directory first, where a downloaded
// file may lie beside the setup, and runs "C:\p\My" for an unquoted
// "C:\p\My Apps\tool.exe" when "C:\p\My.exe" exists.
#include "../base/paths.h"
#include "startup.h"

HANDLE StartProgram(const char *program, const char *commandLine, const char *workingDirectory,
                    BOOL inheritHandles) {
  DWORD attributes = GetFileAttributesA(workingDirectory);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    workingDirectory = 0;
  // CreateProcessA may write into the command line: give it a copy.
  char line[2 * TEXT_SIZE];
  lstrcpynA(line, commandLine, sizeof line);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  if (!CreateProcessA(program, line, 0, 0, inheritHandles, 0, 0, workingDirectory, &startup, &info)) return 0;
  CloseHandle(info.hThread);
  return info.hProcess;
}

// A quoted program is taken as it stands. An unquoted one may hold spaces:
// the longest part before a space (or the whole line) that names an existing
// file wins, never a shorter one.
static bool FindProgram(const char *commandLine, char *program) {
  char name[TEXT_SIZE];
  while (*commandLine == ' ') commandLine++;
  bool quoted = *commandLine == '"';
  CopyBounded(name, commandLine + quoted);
  char *end = quoted ? FindChar(name, '"') : name + lstrlenA(name);
  // A space byte is never part of a double-byte character: plain byte steps.
  for (;;) {
    *end = 0;
    if (*name && SearchSystemPath(name, ".exe", program)) return true;
    do {
      if (quoted || end == name) return false;
    } while (*--end != ' ');
  }
}

HANDLE LaunchProcess(const char *commandLine, const char *workingDirectory) {
  char program[TEXT_SIZE];
  if (!FindProgram(commandLine, program)) return 0;
  return StartProgram(program, commandLine, workingDirectory);
}
