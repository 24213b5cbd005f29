// Start-up and process lifecycle: entry, command line, exit, message boxes and
// process launch.
#ifndef SATCHEL_STARTUP_H
#define SATCHEL_STARTUP_H

// The runtime's own texts (code page 936).
extern const char kMsgTempDir[];      // temporary directory not writable
extern const char kMsgCannotStart[];  // cannot start the setup program
extern const char kMsgDamaged[];      // damaged payload, three lines
extern const char kCaptionDefault[];  // "verification error", the first caption
extern const char kFmtVerifying[];    // progress format while verifying
extern const char kFmtDecompressing[];  // progress format while decompressing

extern HINSTANCE gInstance;
extern char gCaption[TEXT_SIZE];       // title of every message box
extern const char *gPendingMessage;    // fatal message shown at exit, or none
extern int gExitCode;

// Scans the command line in place (bits PH_SILENT / PH_NO_CRC come back).
// " /D=" cuts the line there and copies the rest into instDir (1024 bytes).
// *argTail receives the position right after the program name.
uint32_t ScanCommandLine(char *cmdline, char *instDir, char **argTail);

int ShowMessageBox(const char *text, uint32_t style);
HANDLE LaunchProcess(const char *commandLine, const char *workingDirectory);
bool ProbeTempDirectory();
void CleanupAtExit();

// Ends the process through the one exit sequence; never returns.
__attribute__((noreturn)) void ExitSequence();

// Uninstaller relaunch (the branch taken when the payload is an uninstaller).
int RunUninstallerBranch(const char *argumentTail);

#endif
