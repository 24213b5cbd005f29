// Start-up: command line, message boxes, process launch, the temporary
// directory and the uninstaller's relaunch. The entry point and the exit
// sequence above every layer are in entry/.
#ifndef SATCHEL_STARTUP_STARTUP_H
#define SATCHEL_STARTUP_STARTUP_H

#include "../base/platform.h"

// Scans the command line in place (bits PH_SILENT / PH_NO_CRC come back).
// " /D=" cuts the line there and copies the rest into instDir (1024 bytes).
// *argTail receives the position right after the program name.
uint32_t ScanCommandLine(char *cmdline, char *instDir, char **argTail);

int ShowMessageBox(const char *text, uint32_t style);
// Starts the program the command line names (resolved as SearchSystemPath
// does, an unquoted name with spaces by its longest existing part) with the
// line unchanged; a working directory that does not exist is left out. The
// caller closes the process handle; none when nothing was started.
HANDLE LaunchProcess(const char *commandLine, const char *workingDirectory);
// The same with the program given: its full file name. With inheritHandles,
// the program receives this process's inheritable handles.
HANDLE StartProgram(const char *program, const char *commandLine, const char *workingDirectory,
                    BOOL inheritHandles = FALSE);
// The full name (TEXT_SIZE) of an existing file: an absolute name as it is,
// any other in the system folder, the Windows folder, then the absolute
// folders of PATH; extension (or none) is added to a name without one.
bool SearchSystemPath(const char *name, const char *extension, char *found);
bool ProbeTempDirectory();
// ---------------------------------------------------------------- uninstaller
// What RunUninstallerBranch decided for this process.
enum {
  UNINSTALLER_FAILED,      // "cannot start" is pending: exit 2
  UNINSTALLER_RELAUNCHED,  // a copy runs now: exit 0
  UNINSTALLER_INTERFACE,   // this is the copy: VAR_INSTDIR and VAR_OUTDIR hold the
                           // directory after the marker, RF_EXIT_CODE is -1; the
                           // entry point starts the interface
};
enum { RELAUNCH_LINE_SIZE = 2 * TEXT_SIZE };
// The branch taken when the payload is an uninstaller. argumentTail: the
// command line after the program name, already cut before any " /D=".
int RunUninstallerBranch(const char *argumentTail);
// The last " _?=" in line, or none.
char *FindUninstallMarker(char *line);
// '"' copy '" ' tail " _?=" directory, then a backslash unless the line ends
// with one; false (and no partial use) when it does not fit in capacity.
bool BuildRelaunchLine(char *line, int capacity, const char *copyPath, const char *argumentTail,
                       const char *directory);

#endif
