// The uninstaller's two roles. Started by the user, it cannot delete its own
// running file, so it copies itself into a folder under the temporary
// directory and starts that copy with " _?=" and the directory to uninstall
// at the end of its command line. The copy finds the marker and runs the
// uninstaller's interface in place (the entry point starts it).
#include "../base/messages.h"
#include "../base/paths.h"
#include "../base/reboot.h"
#include "../base/state.h"
#include "../script/install_dir.h"
#include "startup.h"

static const char kMarker[] = " _?=";

char *FindUninstallMarker(char *line) {
  // Backwards, byte by byte, from the terminating zero: the last one wins.
  // (At the zero or a character before it the test stops at the first byte
  // that differs, so nothing past the terminator is read.)
  for (int i = lstrlenA(line); i >= 0; i--) {
    char *p = line + i;
    if (p[0] == ' ' && p[1] == '_' && p[2] == '?' && p[3] == '=') return p;
  }
  return 0;
}

// Appends text at *at when it fits before end; false otherwise.
static bool Put(char **at, char *end, const char *text) {
  int length = lstrlenA(text);
  if (length >= end - *at) return false;
  CopyBytes(*at, text, length + 1);
  *at += length;
  return true;
}

bool BuildRelaunchLine(char *line, int capacity, const char *copyPath, const char *argumentTail,
                       const char *directory) {
  char *at = line, *end = line + capacity;
  *line = 0;
  if (!(Put(&at, end, "\"") && Put(&at, end, copyPath) && Put(&at, end, "\" ") &&
        Put(&at, end, argumentTail) && Put(&at, end, kMarker) && Put(&at, end, directory)))
    return false;
  // Stepping back by characters: a trail byte 0x5C is no backslash.
  return *CharPrevA(line, at) == '\\' || Put(&at, end, "\\");
}

static bool EndsWithCopyName(const char *path) {
  int length = lstrlenA(path);
  return length >= 6 && !lstrcmpiA(path + length - 6, "u_.exe");
}

// The relaunching role: the first copy that can be made and started wins;
// stale copies with later letters are deleted all the same.
static int Relaunch(const char *argumentTail) {
  char *folder = gVars[VAR_TEMP];
  // VAR_TEMP keeps the longer value for the rest of the process.
  if (!AppendIfFits(folder, "~vqu.tmp\\")) return UNINSTALLER_FAILED;
  CreateDirectoryA(folder, 0);
  char copy[TEXT_SIZE], module[TEXT_SIZE], directory[TEXT_SIZE];
  CopyBounded(copy, folder);
  if (!AppendIfFits(copy, "Au_.exe")) return UNINSTALLER_FAILED;
  char *letter = copy + lstrlenA(folder);
  char line[RELAUNCH_LINE_SIZE];
  bool started = false;
  for (char c = 'A'; c <= 'Z'; c++) {
    *letter = c;
    DeleteFileA(copy);
    if (started) continue;
    GetModuleFileNameA(0, module, TEXT_SIZE);
    if (EndsWithCopyName(module)) return UNINSTALLER_FAILED;
    // " /D=" gave the directory, or else this executable's own folder.
    CopyBounded(directory, gVars[VAR_INSTDIR]);
    if (!directory[0]) {
      CopyBounded(directory, module);
      TrimLastComponent(directory);
    }
    // Every letter gives a line of the same length: one that does not fit
    // fails the relaunch before any copy is made.
    if (!BuildRelaunchLine(line, sizeof line, copy, argumentTail, directory)) return UNINSTALLER_FAILED;
    if (!CopyFileA(module, copy, FALSE)) continue;
    ScheduleAtReboot(copy, 0);
    HANDLE process = LaunchProcess(line, folder);
    if (process) {
      CloseHandle(process);
      started = true;
      gPendingMessage = 0;
    }
  }
  return started ? UNINSTALLER_RELAUNCHED : UNINSTALLER_FAILED;
}

int RunUninstallerBranch(const char *argumentTail) {
  gPendingMessage = kMsgCannotStart;
  char *marker = FindUninstallMarker(gVars[VAR_CMDLINE]);
  if (!marker) return Relaunch(argumentTail);
  // The copy's role: the line ends before the marker, and everything after
  // "=" to the end of the line, spaces included, is the directory.
  *marker = 0;
  const char *directory = marker + 4;
  if (!IsValidInstallDir(directory)) return UNINSTALLER_FAILED;
  CopyBounded(gVars[VAR_INSTDIR], directory);
  CopyBounded(gVars[VAR_OUTDIR], directory);
  gPendingMessage = 0;
  gFlags[RF_EXIT_CODE] = -1;
  return UNINSTALLER_INTERFACE;
}
