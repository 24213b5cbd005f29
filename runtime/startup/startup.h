// Start-up and process lifecycle: entry, command line, exit, message boxes and
// process launch.
#ifndef SATCHEL_STARTUP_STARTUP_H
#define SATCHEL_STARTUP_STARTUP_H

#include "../base/platform.h"

// Scans the command line in place (bits PH_SILENT / PH_NO_CRC come back).
// " /D=" cuts the line there and copies the rest into instDir (1024 bytes).
// *argTail receives the position right after the program name.
uint32_t ScanCommandLine(char *cmdline, char *instDir, char **argTail);

int ShowMessageBox(const char *text, uint32_t style);
HANDLE LaunchProcess(const char *commandLine, const char *workingDirectory);
bool ProbeTempDirectory();
// Uninstaller relaunch (the branch taken when the payload is an uninstaller).
int RunUninstallerBranch(const char *argumentTail);

#endif
