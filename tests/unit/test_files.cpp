// File-system instructions that need no payload data, the section runner,
// the interface start's install-directory rules and results, and the detail
// log against real (hidden) controls. Extraction itself runs end to end.
#include <string>
#include <vector>

#include "script_builder.h"
#include "test_engine_fixture.h"
#include "../../format/ui_ids.h"

namespace {

// The text of a file, or "<missing>".
std::string Slurp(const std::string &p) {
  std::string text;
  return ReadWholeFile(p, &text) ? text : "<missing>";
}

struct Files : EngineFixture {
  std::string dir;  // fresh per test, no trailing backslash
  char savedCwd[MAX_PATH];

  void SetUp() override {
    EngineFixture::SetUp();
    GetCurrentDirectoryA(MAX_PATH, savedCwd);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id too: CTest runs this binary twice at once (the .gbk
    // variant), and the two must not share a directory.
    dir = std::string(temp) + "satchel-files-" + std::to_string(GetCurrentProcessId()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveTree(dir);
    CreateDirectoryA(dir.c_str(), 0);
  }
  void TearDown() override {
    SetCurrentDirectoryA(savedCwd);
    RemoveTree(dir);
    EngineFixture::TearDown();
  }
  // Runs one instruction in a freshly loaded script; returns its result.
  // Operands that are strings are added with S().
  int32_t Run(int32_t op, int32_t p0 = 0, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
              int32_t p4 = 0, int32_t p5 = 0) {
    int i = b.Emit(op, p0, p1, p2, p3, p4, p5);
    EXPECT_EQ(b.Load(), 0);
    return ExecuteInstruction(GetInstruction(i));
  }
  int32_t S(const std::string &text) { return b.Str(text); }
};

// ------------------------------------------------------------------ create dir

TEST_F(Files, CreateDirCountsOneFailurePerLevel) {
  WriteWholeFile(dir + "\\file", "x");
  CreateDirectoryA((dir + "\\old").c_str(), 0);
  struct Case {
    std::string path;
    int failures;
    std::vector<std::string> made;
  } cases[] = {
      {dir + "\\a\\b\\c", 0, {dir + "\\a", dir + "\\a\\b", dir + "\\a\\b\\c"}},
      {dir + "\\old\\new", 0, {dir + "\\old\\new"}},
      {dir + "\\old", 0, {}},            // exists as a directory: no failure
      {dir + "\\file", 1, {}},           // exists, but as a file
      {dir + "\\file\\b\\c", 3, {}},     // the file level, then two that cannot be made
      {dir + "\\d\\e\\", 0, {dir + "\\d\\e"}},  // cleaned: the trailing backslash goes
  };
  for (auto &c : cases) {
    Reset();
    EXPECT_EQ(Run(OP_CREATE_DIR, S(c.path), 0), 0);
    EXPECT_EQ(gFlags[RF_ERROR], c.failures) << c.path;
    for (auto &m : c.made) EXPECT_TRUE(IsDirectory(m)) << m;
    EXPECT_STREQ(Var(VAR_OUTDIR), "") << c.path;
  }
}

TEST_F(Files, CreateDirSetsTheOutputDirectory) {
  std::string target = dir + "\\out";
  EXPECT_EQ(Run(OP_CREATE_DIR, S(target), 1), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(std::string(Var(VAR_OUTDIR)), target);
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  EXPECT_EQ(lstrcmpiA(cwd, target.c_str()), 0) << cwd;

  // A relative path creates nothing and reports nothing, yet becomes the
  // output directory (here relative to the current directory just set).
  Reset();
  EXPECT_EQ(Run(OP_CREATE_DIR, S("rel\\sub"), 1), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_STREQ(Var(VAR_OUTDIR), "rel\\sub");
  EXPECT_FALSE(FileExists(target + "\\rel"));
}

TEST_F(Files, CreateDirStepsOverDoubleByteTrailBackslash) {
  if (GetACP() != 936) GTEST_SKIP() << "needs code page 936, have " << GetACP();
  // 0x95 0x5C is one GBK character whose trail byte is a backslash: one
  // level, not a directory "\x95" with "x" below it.
  std::string probe = dir + "\\\xB1\xED";
  if (!CreateDirectoryA(probe.c_str(), 0))
    GTEST_SKIP() << "no non-ASCII file names here (Wine without a host locale)";
  RemoveDirectoryA(probe.c_str());
  std::string name = dir + "\\\x95\x5C" "x";
  EXPECT_EQ(Run(OP_CREATE_DIR, S(name + "\\y"), 0), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_TRUE(IsDirectory(name + "\\y"));
  std::vector<std::string> entries;
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &d);
  do {
    if (lstrcmpA(d.cFileName, ".") && lstrcmpA(d.cFileName, "..")) entries.push_back(d.cFileName);
  } while (FindNextFileA(h, &d));
  FindClose(h);
  EXPECT_EQ(entries, std::vector<std::string>{"\x95\x5C" "x"});
}

// ------------------------------------------------------------------ rename

TEST_F(Files, RenameAndItsRefusals) {
  std::string a = dir + "\\a.txt", c = dir + "\\c.txt", e = dir + "\\exists.txt";
  WriteWholeFile(a, "A");
  WriteWholeFile(e, "E");
  EXPECT_EQ(Run(OP_RENAME, S(a), S(c), 0), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(Slurp(c), "A");
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(std::string(ParamBuffer(1)), a + "->" + c);  // the log text

  // Onto an existing file without the reboot fallback: an error, nothing moves.
  Reset();
  EXPECT_EQ(Run(OP_RENAME, S(c), S(e), 0), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_EQ(Slurp(c), "A");
  EXPECT_EQ(Slurp(e), "E");

  // A missing source is an error even with the fallback, and nothing is scheduled.
  Reset();
  EXPECT_EQ(Run(OP_RENAME, S(dir + "\\missing"), S(e), 1), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 0);
}

TEST_F(Files, RenameLogTextIsBounded) {
  // Lengths adding up to 1021 or more: the log text is the source alone.
  for (int extra : {0, 1, 300}) {
    Reset();
    std::string src = "C:\\" + std::string(500, 's');
    std::string dst = "C:\\" + std::string(517 + extra, 'd');  // 503 + 520 = 1023 at extra 0
    int total = (int)(src.size() + dst.size());
    EXPECT_EQ(Run(OP_RENAME, S(src), S(dst), 0), 0);
    EXPECT_EQ(gFlags[RF_ERROR], 1);
    std::string text = ParamBuffer(1);
    if (total < 1021) EXPECT_EQ(text, src + "->" + dst);
    else EXPECT_EQ(text, src) << total;
  }
  Reset();
  std::string src = "C:\\" + std::string(500, 's'), dst = "C:\\" + std::string(515, 'd');
  EXPECT_EQ(Run(OP_RENAME, S(src), S(dst), 0), 0);  // 503 + 518 = 1021: not below
  EXPECT_EQ(std::string(ParamBuffer(1)), src);
  Reset();
  dst.pop_back();  // 1020: fits with the arrow, 1022 characters
  EXPECT_EQ(Run(OP_RENAME, S(src), S(dst), 0), 0);
  EXPECT_EQ(std::string(ParamBuffer(1)), src + "->" + dst);
}

// ------------------------------------------------------------------ path queries

TEST_F(Files, FullPathTakesTheListedNameOrFails) {
  WriteWholeFile(dir + "\\Long File Name.txt", "x");
  SetCurrentDirectoryA(dir.c_str());
  EXPECT_EQ(Run(OP_FULL_PATH, S("long file name.TXT"), 3, 1), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(std::string(Var(3)), dir + "\\Long File Name.txt");

  Reset();
  EXPECT_EQ(Run(OP_FULL_PATH, S("long file name.txt"), 3, 0), 0);  // short form
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  std::string shortName = Var(3);
  EXPECT_NE(shortName.find('~'), std::string::npos) << shortName;
  EXPECT_TRUE(FileExists(shortName)) << shortName;

  // The directory exists, the file does not: error and an empty result.
  Reset();
  lstrcpyA(Var(3), "old");
  EXPECT_EQ(Run(OP_FULL_PATH, S(dir + "\\nothing.txt"), 3, 1), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_STREQ(Var(3), "");

  // A path ending in a backslash has no file part: no existence test.
  Reset();
  EXPECT_EQ(Run(OP_FULL_PATH, S(dir + "\\no\\such\\dir\\"), 3, 1), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(std::string(Var(3)), dir + "\\no\\such\\dir\\");

  // An output variable outside the table fails and writes nothing.
  Reset();
  EXPECT_EQ(Run(OP_FULL_PATH, S(dir + "\\Long File Name.txt"), 40, 1), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
}

TEST_F(Files, SearchPathAndTempFile) {
  EXPECT_EQ(Run(OP_SEARCH_PATH, 4, S("kernel32.dll")), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_TRUE(FileExists(Var(4))) << Var(4);

  Reset();
  lstrcpyA(Var(4), "old");
  EXPECT_EQ(Run(OP_SEARCH_PATH, 4, S("no-such-file-anywhere.xyz")), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_STREQ(Var(4), "");

  Reset();
  EXPECT_EQ(Run(OP_TEMP_FILE, 5, S(dir)), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  std::string made = Var(5);
  EXPECT_EQ(made.compare(0, dir.size() + 1, dir + "\\"), 0) << made;
  EXPECT_TRUE(FileExists(made));

  Reset();
  EXPECT_EQ(Run(OP_TEMP_FILE, 5, S(dir + "\\missing-dir")), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_STREQ(Var(5), "");
}

// ------------------------------------------------------------------ existence, attributes, times

TEST_F(Files, IfFileExistsWithNamesAndPatterns) {
  WriteWholeFile(dir + "\\here.txt", "x");
  struct Case {
    std::string name;
    int32_t expected;
  } cases[] = {{dir + "\\here.txt", 11}, {dir + "\\*.txt", 11}, {dir + "\\h?re.*", 11},
               {dir + "\\gone.txt", 22}, {dir + "\\*.bin", 22}, {"", 22}};
  for (auto &c : cases) {
    Reset();
    EXPECT_EQ(Run(OP_IF_FILE_EXISTS, S(c.name), 11, 22), c.expected) << c.name;
  }
}

TEST_F(Files, SetAttributes) {
  std::string f = dir + "\\f.txt";
  WriteWholeFile(f, "x");
  EXPECT_EQ(Run(OP_SET_ATTRIBUTES, S(f), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(GetFileAttributesA(f.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE,
            (DWORD)(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  Reset();
  EXPECT_EQ(Run(OP_SET_ATTRIBUTES, S(dir + "\\missing"), FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
}

TEST_F(Files, FileTimeIsSignedDecimalOrFailsAndClears) {
  std::string f = dir + "\\t.txt";
  WriteWholeFile(f, "x");
  FILETIME t;
  t.dwHighDateTime = 0x01D9ABCD;
  t.dwLowDateTime = 0x80000123;  // above 2^31: shown negative
  HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, 0, OPEN_EXISTING, 0, 0);
  SetFileTime(h, 0, 0, &t);
  CloseHandle(h);
  EXPECT_EQ(Run(OP_FILE_TIME, 6, 7, S(f)), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(std::string(Var(6)), std::to_string((int32_t)0x01D9ABCD));
  EXPECT_EQ(std::string(Var(7)), std::to_string((int32_t)0x80000123));

  Reset();
  lstrcpyA(Var(6), "x");
  lstrcpyA(Var(7), "y");
  EXPECT_EQ(Run(OP_FILE_TIME, 6, 7, S(dir + "\\missing")), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_STREQ(Var(6), "");
  EXPECT_STREQ(Var(7), "");
}

TEST_F(Files, FileVersion) {
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  std::string dll = std::string(system) + "\\kernel32.dll";
  EXPECT_EQ(Run(OP_FILE_VERSION, 8, 9, S(dll)), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_NE(std::string(Var(8)), "");
  EXPECT_NE(std::string(Var(8)), "0");
  EXPECT_NE(std::string(Var(9)), "");

  // No version resource (a plain file), or no file: failure, both cleared.
  WriteWholeFile(dir + "\\plain.dll", "MZ not really");
  for (std::string name : {dir + "\\plain.dll", dir + "\\missing.dll"}) {
    Reset();
    lstrcpyA(Var(8), "x");
    lstrcpyA(Var(9), "y");
    EXPECT_EQ(Run(OP_FILE_VERSION, 8, 9, S(name)), 0);
    EXPECT_EQ(gFlags[RF_ERROR], 1) << name;
    EXPECT_STREQ(Var(8), "");
    EXPECT_STREQ(Var(9), "");
  }
}

// ------------------------------------------------------------------ delete, copy

TEST_F(Files, DeleteAndRemoveGoThroughDeletePath) {
  WriteWholeFile(dir + "\\a.log", "x");
  WriteWholeFile(dir + "\\b.log", "x");
  WriteWholeFile(dir + "\\keep.txt", "x");
  CreateDirectoryA((dir + "\\tree").c_str(), 0);
  CreateDirectoryA((dir + "\\tree\\sub").c_str(), 0);
  WriteWholeFile(dir + "\\tree\\sub\\x", "x");
  EXPECT_EQ(Run(OP_DELETE_FILE, S(dir + "\\*.log"), 0), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_FALSE(FileExists(dir + "\\a.log"));
  EXPECT_FALSE(FileExists(dir + "\\b.log"));
  EXPECT_TRUE(FileExists(dir + "\\keep.txt"));
  Reset();
  EXPECT_EQ(Run(OP_REMOVE_DIR, S(dir + "\\tree"), 3), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_FALSE(FileExists(dir + "\\tree"));
}

TEST_F(Files, CopyFilesThroughTheShell) {
  WriteWholeFile(dir + "\\src.txt", "payload");
  CreateDirectoryA((dir + "\\dst").c_str(), 0);
  const int32_t kQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  EXPECT_EQ(Run(OP_COPY_FILES, S(dir + "\\src.txt"), S(dir + "\\dst"), kQuiet | 0x70000), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(Slurp(dir + "\\dst\\src.txt"), "payload");

  Reset();
  EXPECT_EQ(Run(OP_COPY_FILES, S(dir + "\\missing.txt"), S(dir + "\\dst"), kQuiet), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
}

// Names that fill the 1024-byte buffers are refused instead of written past.
TEST_F(Files, OverlongNamesAreRefused) {
  const int32_t kQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  // 1023 characters leave no room for the shell's second terminator; the
  // byte after the buffer must stay untouched.
  ThreadContext *c = Ctx();
  c->params[1][0] = 0;
  std::string full(1023, 'a');
  full[0] = 'C', full[1] = ':', full[2] = '\\';
  EXPECT_EQ(Run(OP_COPY_FILES, S(full), S(dir), kQuiet), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  Reset();
  c->params[2][0] = 'Z';  // the byte right after buffer 1
  EXPECT_EQ(Run(OP_COPY_FILES, S(dir + "\\x"), S(full), kQuiet), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_EQ(c->params[2][0], 'Z');

  // Extraction: VAR_OUTDIR + backslash + name beyond 1023 fails before any
  // file or payload is touched.
  Reset();
  std::string out = dir + "\\" + std::string(1000 - dir.size(), 'o');
  lstrcpyA(Var(VAR_OUTDIR), out.c_str());
  EXPECT_EQ(Run(OP_EXTRACT_FILE, 0, S(std::string(30, 'n')), 0, -1, -1, 0), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  Reset();
  lstrcpyA(Var(VAR_OUTDIR), std::string(1023, 'o').c_str());  // no room for the backslash
  EXPECT_EQ(Run(OP_EXTRACT_FILE, 0, S("n"), 0, -1, -1, 0), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
}

// ------------------------------------------------------------------ section runner

TEST_F(Files, RunSectionsRunsSelectedUntilAnAbort) {
  int s0 = Mark(0);
  b.Emit(OP_RETURN);
  int s1 = Mark(1);
  b.Emit(OP_RETURN);
  int s2 = Mark(2);
  b.Emit(OP_ABORT, 0);
  int s3 = Mark(3);
  b.Emit(OP_RETURN);
  b.AddSection("zero", SF_SELECTED, s0);
  b.AddSection("one", 0, s1);                 // not selected
  b.AddSection("none", SF_SELECTED, -1);      // selected, no code
  b.AddSection("two", SF_SELECTED | SF_BOLD, s2);
  b.AddSection("three", SF_SELECTED, s3);     // after the abort: never runs
  ASSERT_EQ(b.Load(), 0);
  gFlags[RF_COM_STATUS] = 0;
  EXPECT_EQ(RunSections(0), 1u);
  EXPECT_EQ(Trace(), "02");
  EXPECT_EQ(gFlags[RF_ABORTED], 1);
  EXPECT_GE(gFlags[RF_COM_STATUS], 0);  // OLE initialised (again) on this thread

  Reset();
  s0 = Mark(0);
  b.Emit(OP_RETURN);
  b.AddSection("zero", SF_SELECTED, s0);
  b.AddSection("zero again", SF_SELECTED, s0);
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(RunSections(0), 0u);
  EXPECT_EQ(Trace(), "00");
  EXPECT_EQ(gFlags[RF_ABORTED], 0);
}

// ------------------------------------------------------------------ interface start

struct Interface : Files {
  // One key per process, for the same reason as the directory.
  const std::string key = "Software\\SatchelUnitTest" + std::to_string(GetCurrentProcessId());
  const char *kKey = key.c_str();
  void TearDown() override {
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    Files::TearDown();
  }
  // A script whose install directory comes from HKCU\kKey "Dir", with the
  // default "<dir>\default".
  void Script() {
    b.header.installDirRegRoot = (uint32_t)(ULONG_PTR)HKEY_CURRENT_USER;
    b.header.installDirRegKey = b.Str(kKey);
    b.header.installDirRegValue = b.Str("Dir");
    b.header.defaultInstallDir = b.Str(dir + "\\default");
    b.header.flags = SH_SILENT;  // the rules, not the wizard
  }
  void SetValue(const std::string &v) {
    HKEY k;
    RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, 0, 0, KEY_WRITE, 0, &k, 0);
    RegSetValueExA(k, "Dir", 0, REG_SZ, (const BYTE *)v.c_str(), (DWORD)v.size() + 1);
    RegCloseKey(k);
  }
};

TEST_F(Interface, InstallDirectoryDefaults) {
  CreateDirectoryA((dir + "\\App").c_str(), 0);
  CreateDirectoryA((dir + "\\Dir.exe").c_str(), 0);
  WriteWholeFile(dir + "\\file", "x");
  struct Case {
    const char *commandLineDir;  // what " /D=" put into VAR_INSTDIR
    std::string value;           // registry value, or "<none>"
    std::string expected;
  } cases[] = {
      {"", "\"" + dir + "\\App\\app.exe\" /S --x", dir + "\\App\\"},
      {"", dir + "\\App\\app.EXE", dir + "\\App\\"},
      {"", dir + "\\Dir.exe", dir + "\\Dir.exe\\"},     // an existing directory stays whole
      {"", dir + "\\Plain", dir + "\\Plain\\"},
      {"", "\"" + dir + "\\Unclosed", dir + "\\Unclosed\\"},
      {"", "", dir + "\\default"},
      {"", "<none>", dir + "\\default"},
      {"", "relative\\x.exe", dir + "\\default"},         // no root: not valid
      {"", dir + "\\file\\x", dir + "\\default"},          // under a file: not valid
      {"C:\\From Command Line", dir + "\\App\\app.exe", "C:\\From Command Line"},
      // Each source holds the path it names, "." and ".." resolved.
      {"", dir + "\\App\\..\\.\\Plain", dir + "\\Plain\\"},
      {"", "\"" + dir + "\\x\\..\\App\\app.exe\" /S", dir + "\\App\\"},
      {"C:\\a\\..\\From\\.\\Line", "<none>", "C:\\From\\Line"},
  };
  for (auto &c : cases) {
    Reset();
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    if (c.value != "<none>") SetValue(c.value);
    Script();
    ASSERT_EQ(b.Load(), 0);
    lstrcpyA(Var(VAR_INSTDIR), c.commandLineDir);
    EXPECT_EQ(StartInterface(), 0);
    EXPECT_EQ(std::string(Var(VAR_INSTDIR)), c.expected) << c.value;
  }
}

TEST_F(Interface, ResultsAndCallbacks) {
  enum Abort { NONE, INIT, SECTION, SECTION_AND_QUIT };
  struct Case {
    Abort abort;
    int result;
    std::string trace;  // I init, S section, K success, F failed
  } cases[] = {
      {NONE, 0, "ISK"},
      {INIT, 2, "I"},
      {SECTION, 2, "ISF"},
      {SECTION_AND_QUIT, 2, "IS"},
  };
  auto mark = [&](const char *t) {
    return b.Emit(OP_STR_COPY, 1, b.Str(ScriptBuilder::VarCode(1) + t));
  };
  for (auto &c : cases) {
    Reset();
    int init = mark("I");
    b.Emit(c.abort == INIT ? OP_ABORT : OP_RETURN, 0);
    b.Emit(OP_RETURN);
    int section = mark("S");
    if (c.abort == SECTION_AND_QUIT) b.Emit(OP_QUIT);
    b.Emit(c.abort == SECTION ? OP_ABORT : OP_RETURN, 0);
    b.Emit(OP_RETURN);
    int success = mark("K");
    b.Emit(OP_RETURN);
    int failed = mark("F");
    b.Emit(OP_RETURN);
    b.header.callbacks[CB_INIT] = init;
    b.header.callbacks[CB_INSTALL_SUCCESS] = success;
    b.header.callbacks[CB_INSTALL_FAILED] = failed;
    b.header.flags = SH_AUTO_CLOSE | SH_SILENT;
    b.header.defaultInstallDir = b.Str(dir);
    b.AddSection("s", SF_SELECTED, section);
    ASSERT_EQ(b.Load(), 0);
    EXPECT_EQ(StartInterface(), c.result) << c.trace;
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(gFlags[RF_AUTO_CLOSE], 32);
  }
}

// ------------------------------------------------------------------ detail log

struct DetailLog : EngineFixture {
  HWND list = 0, status = 0;
  void SetUp() override {
    EngineFixture::SetUp();
    InitCommonControls();
    list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0,
                           300, 100, 0, 0, 0, 0);
    LVCOLUMNA column = {};
    column.mask = LVCF_WIDTH;
    column.cx = 280;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, (LPARAM)&column);
    status = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 10, 0, 0, 0, 0);
    b.AddLanguage(1033, {{4, "Extract: "}, {5, "Done"}});
    ASSERT_EQ(b.Load(), 0);
  }
  void TearDown() override {
    AttachDetailLog(0, 0);
    DestroyWindow(list);
    DestroyWindow(status);
    EngineFixture::TearDown();
  }
  int Count() { return (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0); }
  std::string Item(int i) {
    char text[4096] = {};
    LVITEMA item = {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item);
    return text;
  }
  std::string Status() {
    char text[4096] = {};
    GetWindowTextA(status, text, sizeof text);
    return text;
  }
};

TEST_F(DetailLog, NothingWithoutAList) {
  LogDetail(-5, "a.txt");
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Status(), "");
}

TEST_F(DetailLog, LinesAndAppendMode) {
  AttachDetailLog(list, status);
  LogDetail(-5, "a.txt");  // mode 6: a new item, and the status
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Item(0), "Extract: a.txt");
  EXPECT_EQ(Status(), "Extract: a.txt");
  gStatusMode = 7;  // append: the reference is not used, the base line stays
  for (const char *p : {" 10%", " 55%", " 100%"}) {
    LogDetail(-6, p);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Item(0), std::string("Extract: a.txt") + p);
    EXPECT_EQ(Status(), std::string("Extract: a.txt") + p);
  }
  gStatusMode = 2;  // list only
  LogDetail(-6, 0);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Item(1), "Done");
  EXPECT_EQ(Status(), "Extract: a.txt 100%");
  gStatusMode = 4;  // status only
  LogDetailParam(-5);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Status(), std::string("Extract: ") + ParamBuffer(1));
}

TEST_F(DetailLog, LineOf2048IsDroppedWhole) {
  AttachDetailLog(list, status);
  std::string long1 = std::string(2048 - 9 - 1, 'x');  // "Extract: " + 2038 = 2047: shown
  LogDetail(-5, long1.c_str());
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Status().size(), 2047u);
  std::string long2 = long1 + "y";  // 2048: dropped
  LogDetail(-5, long2.c_str());
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Status().size(), 2047u);
}

// The install page's case: the list is a child of a page whose procedure
// paints the log when the worker asks (MSG_LOG_LINE). Another thread's lines
// wait in the queue until the interface thread paints: on its tick, or at
// once when the worker is about to do something seen at once.
LRESULT CALLBACK LogPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MSG_LOG_LINE) PaintLog();
  return DefWindowProcA(window, message, wParam, lParam);
}

struct WorkerLines {
  int lines, pad;
  bool flush;
};

std::string WorkerLine(int i, int pad) { return "w" + std::to_string(i) + std::string(pad, '.'); }

DWORD WINAPI LogFromWorker(void *param) {
  WorkerLines *w = (WorkerLines *)param;
  for (int i = 0; i < w->lines; i++) LogDetail(-5, WorkerLine(i, w->pad).c_str());
  if (w->flush) gLogFlushHook();
  return 0;
}

TEST_F(DetailLog, WorkerLinesWaitForThePaintOrAFlush) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = LogPageProc;
  wc.lpszClassName = "SatchelLogPage";
  RegisterClassA(&wc);
  HWND page = CreateWindowExA(0, "SatchelLogPage", "", WS_POPUP, 0, 0, 300, 200, 0, 0, 0, 0);
  HWND child = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0,
                               300, 100, page, 0, 0, 0);
  LVCOLUMNA column = {};
  column.mask = LVCF_WIDTH;
  column.cx = 280;
  SendMessageA(child, LVM_INSERTCOLUMNA, 0, (LPARAM)&column);
  AttachDetailLog(child, status);
  StartLogTicks(page, 0);
  auto count = [&] { return (int)SendMessageA(child, LVM_GETITEMCOUNT, 0, 0); };
  auto runWorker = [&](WorkerLines w) {
    HANDLE thread = CreateThread(0, 0, LogFromWorker, &w, 0, 0);
    // The interface thread answers the worker's messages while it waits.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 5000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
      MSG msg;
      PeekMessageA(&msg, 0, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(thread);
  };

  // Lines of 1,000 bytes, more than the queue holds: a full queue is shown
  // before it takes more.
  runWorker({20, 1000, false});
  int shown = count();
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 20);
  PaintLog();  // the tick
  EXPECT_EQ(count(), 20);
  EXPECT_EQ(Status(), "Extract: " + WorkerLine(19, 1000));  // the last line

  runWorker({2, 0, false});
  EXPECT_EQ(count(), 20);  // short lines wait for the tick
  runWorker({1, 0, true});  // a flush shows everything queued before it, in order
  ASSERT_EQ(count(), 23);
  char text[64] = {};
  LVITEMA item = {};
  item.pszText = text;
  item.cchTextMax = sizeof text;
  for (int i : {20, 21, 22}) {
    SendMessageA(child, LVM_GETITEMTEXTA, i, (LPARAM)&item);
    EXPECT_STREQ(text, i == 21 ? "Extract: w1" : "Extract: w0");
  }
  EXPECT_EQ(Status(), "Extract: w0");

  StopLogTicks();
  AttachDetailLog(0, 0);
  DestroyWindow(page);
}

}  // namespace
