// The command-line scanner: options, their exact spelling, and what " /D="
// and "/LOG=" do to the line.
#include "support.h"

#include "base/log_file.h"

namespace {

struct ScanCase {
  const char *line;
  uint32_t flags;
  const char *cut;      // VAR_CMDLINE afterwards
  const char *instDir;  // VAR_INSTDIR afterwards
  const char *tail;     // argument tail
};

const ScanCase kCases[] = {
    {"setup.exe", 0, "setup.exe", "", ""},
    {"setup.exe /S", PH_SILENT, "setup.exe /S", "", "/S"},
    {"setup.exe /s", 0, "setup.exe /s", "", "/s"},
    {"setup.exe /SD", 0, "setup.exe /SD", "", "/SD"},
    {"setup.exe /NCRC /S", PH_SILENT | PH_NO_CRC, "setup.exe /NCRC /S", "", "/NCRC /S"},
    {"setup.exe /NCRCX", 0, "setup.exe /NCRCX", "", "/NCRCX"},
    {"setup.exe    /S   ", PH_SILENT, "setup.exe    /S   ", "", "   /S   "},
    // The tail starts right after the closing quote.
    {"\"C:\\My Dir\\setup.exe\" /S", PH_SILENT, "\"C:\\My Dir\\setup.exe\" /S", "", " /S"},
    {"setup.exe /D=C:\\My Apps /S", 0, "setup.exe", "C:\\My Apps /S", "/D=C:\\My Apps /S"},
    {"setup.exe /S /D=C:\\Dir", PH_SILENT, "setup.exe /S", "C:\\Dir", "/S /D=C:\\Dir"},
    {"setup.exe /D=\"C:\\q d\"", 0, "setup.exe", "\"C:\\q d\"", "/D=\"C:\\q d\""},
    // Directly after a quoted program name: no space before the slash.
    {"\"setup.exe\"/D=C:\\x", 0, "\"setup.exe\"/D=C:\\x", "", "/D=C:\\x"},
    // Options inside quotes are never recognised.
    {"setup.exe \"/S\"", 0, "setup.exe \"/S\"", "", "\"/S\""},
    {"setup.exe \"a b\" /S", PH_SILENT, "setup.exe \"a b\" /S", "", "\"a b\" /S"},
    {"setup.exe x/S", 0, "setup.exe x/S", "", "x/S"},
};

TEST(CommandLine, ScannerTable) {
  for (const ScanCase &c : kCases) {
    char line[TEXT_SIZE], instDir[TEXT_SIZE] = "";
    lstrcpyA(line, c.line);
    char *tail = 0;
    uint32_t flags = ScanCommandLine(line, instDir, &tail);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(flags, c.flags);
    EXPECT_STREQ(line, c.cut);
    EXPECT_STREQ(instDir, c.instDir);
    ASSERT_NE(tail, nullptr);
    // The tail is read after the cut: compare against the original text.
    EXPECT_STREQ(c.line + (tail - line), c.tail);
  }
}

struct LogCase {
  const char *line;
  uint32_t flags;
  const char *cut;      // VAR_CMDLINE afterwards: the option is gone
  const char *log;      // the log's file
  const char *instDir;
  const char *tail;     // argument tail, read in the line afterwards (past a cut at " /D=")
};

// A log name starting with '*': the current folder's file of that name.
const LogCase kLogCases[] = {
    {"setup.exe /LOG=C:\\x.log", 0, "setup.exe", "C:\\x.log", "", ""},
    {"setup.exe /S /LOG=x.log", PH_SILENT, "setup.exe /S", "*x.log", "", "/S"},
    {"setup.exe /LOG=x.log /S", PH_SILENT, "setup.exe /S", "*x.log", "", " /S"},
    {"\"C:\\a b\\setup.exe\" /LOG=C:\\x.log", 0, "\"C:\\a b\\setup.exe\"", "C:\\x.log", "", ""},
    // A name with spaces: quoted after "=", or the whole option quoted.
    {"setup.exe /LOG=\"C:\\My Logs\\a.log\" /S", PH_SILENT, "setup.exe /S", "C:\\My Logs\\a.log", "", " /S"},
    {"setup.exe \"/LOG=C:\\My Logs\\a.log\" /S", PH_SILENT, "setup.exe /S", "C:\\My Logs\\a.log", "", " /S"},
    {"setup.exe /NCRC /LOG=C:\\a.log /LOG=C:\\b.log /S", PH_SILENT | PH_NO_CRC, "setup.exe /NCRC /S", "C:\\b.log", "",
     "/NCRC /S"},
    {"setup.exe /S /LOG=C:\\x.log /D=C:\\My Dir", PH_SILENT, "setup.exe /S", "C:\\x.log", "C:\\My Dir", "/S"},
    // " /D=" takes the rest of the line, an option after it included.
    {"setup.exe /D=C:\\Dir /LOG=C:\\x.log", 0, "setup.exe", "", "C:\\Dir /LOG=C:\\x.log",
     "/D=C:\\Dir /LOG=C:\\x.log"},
    // The uninstaller's copy: the marker stays at the end.
    {"Au_.exe /S /LOG=\"C:\\l.log\" _?=C:\\App\\", PH_SILENT, "Au_.exe /S _?=C:\\App\\", "C:\\l.log", "",
     "/S _?=C:\\App\\"},
    {"setup.exe /log=x.log", 0, "setup.exe /log=x.log", "", "", "/log=x.log"},
    {"setup.exe x/LOG=x.log", 0, "setup.exe x/LOG=x.log", "", "", "x/LOG=x.log"},
    {"setup.exe /LOG= /S", PH_SILENT, "setup.exe /S", "", "", " /S"},
};

TEST(CommandLine, LogOptionLeavesTheLine) {
  char folder[TEXT_SIZE];
  GetCurrentDirectoryA(sizeof folder, folder);
  for (const LogCase &c : kLogCases) {
    char line[TEXT_SIZE], instDir[TEXT_SIZE] = "";
    lstrcpyA(line, c.line);
    gLogPath[0] = 0;
    char *tail = 0;
    uint32_t flags = ScanCommandLine(line, instDir, &tail);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(flags, c.flags);
    EXPECT_STREQ(line, c.cut);
    std::string log = c.log;
    if (log[0] == '*') log = std::string(folder) + (folder[lstrlenA(folder) - 1] == '\\' ? "" : "\\") + log.substr(1);
    EXPECT_STREQ(gLogPath, log.c_str());
    EXPECT_STREQ(instDir, c.instDir);
    ASSERT_NE(tail, nullptr);
    EXPECT_STREQ(tail, c.tail);
  }
  gLogPath[0] = 0;
}

TEST(CommandLine, LongInstallDirectoryIsCut) {
  char line[TEXT_SIZE], instDir[TEXT_SIZE] = "";
  lstrcpyA(line, "s /D=");
  for (int i = 5; i < TEXT_SIZE - 1; i++) line[i] = 'a';
  line[TEXT_SIZE - 1] = 0;
  char *tail;
  ScanCommandLine(line, instDir, &tail);
  EXPECT_EQ(lstrlenA(instDir), TEXT_SIZE - 1 - 5);
  EXPECT_STREQ(line, "s");
}

TEST(MessageBox, SilentAnswerComesFromHighBits) {
  gFlags[RF_SILENT] = SH_SILENT;
  EXPECT_EQ(ShowMessageBox("x", 0x200010), 1);
  EXPECT_EQ(ShowMessageBox("x", (6u << 21) | MB_YESNO), 6);
  EXPECT_EQ(ShowMessageBox("x", 0xFFE00000u | MB_OK), 0x7FF);
  gFlags[RF_SILENT] = 0;
}

TEST(LaunchProcess, StartsWithWorkingDirectoryOrNone) {
  char system[MAX_PATH], line[MAX_PATH + 40];
  GetSystemDirectoryA(system, sizeof system);
  wsprintfA(line, "\"%s\\cmd.exe\" /c exit 7", system);
  HANDLE process = LaunchProcess(line, system);
  ASSERT_NE(process, nullptr);
  WaitForSingleObject(process, 10000);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  EXPECT_EQ(code, 7u);
  // A missing working directory is replaced by none instead of failing.
  process = LaunchProcess(line, "C:\\no\\such\\directory");
  ASSERT_NE(process, nullptr);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  EXPECT_EQ(LaunchProcess("no-such-program-xyz.exe", system), nullptr);
}

}  // namespace
