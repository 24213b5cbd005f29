// Deleting files, patterns and trees, and scheduling operations for the next
// reboot (MoveFileExA and the wininit.ini fallback). Runs on a temporary tree
// in the Wine prefix; wininit.ini and the pending-rename registry value are
// saved and restored around every test.
#include <algorithm>
#include <string>
#include <vector>

#include "test_engine_fixture.h"

namespace {

const char kSessionKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kPendingValue[] = "PendingFileRenameOperations";

std::string WininitPath() {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, sizeof dir);
  return std::string(dir) + "\\wininit.ini";
}

std::string ShortName(const std::string &name) {
  char out[TEXT_SIZE];
  DWORD n = GetShortPathNameA(name.c_str(), out, sizeof out);
  return n && n < sizeof out ? out : "";
}


struct Deletion : ::testing::Test {
  ScriptBuilder b;
  DetailLogCapture log;
  std::string base, savedWininit, savedPending;
  bool hadWininit = false, hadPending = false;
  DWORD pendingType = 0;
  char savedCwd[MAX_PATH];
  std::vector<HANDLE> held;

  void SetUp() override {
    ResetRuntimeState();
    // Language strings -14, -15 and -27 name the log lines.
    b.AddLanguage(1033, {{13, "Del "}, {14, "Reboot "}, {26, "Rmdir "}});
    ASSERT_EQ(b.Load(), 0);
    gHideSystemFunction = nullptr;
    GetCurrentDirectoryA(sizeof savedCwd, savedCwd);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    static int counter;
    base = std::string(temp) + "satchel_delete_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++counter);
    RemoveTree(base);
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), 0));
    hadWininit = ReadWholeFile(WininitPath(), &savedWininit);
    HKEY key;
    if (!RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionKey, 0, KEY_QUERY_VALUE, &key)) {
      DWORD size = 0;
      if (!RegQueryValueExA(key, kPendingValue, 0, &pendingType, 0, &size)) {
        savedPending.assign(size, '\0');
        hadPending = !RegQueryValueExA(key, kPendingValue, 0, &pendingType,
                                       (BYTE *)&savedPending[0], &size);
      }
      RegCloseKey(key);
    }
  }
  void TearDown() override {
    for (HANDLE h : held) CloseHandle(h);
    SetCurrentDirectoryA(savedCwd);
    RemoveTree(base);
    gHideSystemFunction = nullptr;
    if (hadWininit) EXPECT_TRUE(WriteWholeFile(WininitPath(), savedWininit));
    else DeleteFileA(WininitPath().c_str());
    HKEY key;
    if (!RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionKey, 0, KEY_SET_VALUE, &key)) {
      if (hadPending)
        RegSetValueExA(key, kPendingValue, 0, pendingType, (const BYTE *)savedPending.data(),
                       (DWORD)savedPending.size());
      else
        RegDeleteValueA(key, kPendingValue);
      RegCloseKey(key);
    }
    ResetRuntimeState();
  }

  std::string At(const std::string &rel) const { return base + "\\" + rel; }
  void File(const std::string &rel, DWORD attributes = 0) {
    EXPECT_TRUE(WriteWholeFile(At(rel), "x"));
    if (attributes) SetFileAttributesA(At(rel).c_str(), attributes);
  }
  void Dir(const std::string &rel) { ASSERT_TRUE(CreateDirectoryA(At(rel).c_str(), 0)) << rel; }
  bool Exists(const std::string &rel) const {
    return GetFileAttributesA(At(rel).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Opens a file without any sharing, so it cannot be deleted while held.
  void Hold(const std::string &rel) {
    HANDLE h = CreateFileA(At(rel).c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    held.push_back(h);
  }
  void Release() {
    for (HANDLE h : held) CloseHandle(h);
    held.clear();
  }
  // The log lines, sorted (directory order is the file system's).
  std::vector<std::string> Log() const {
    std::vector<std::string> lines = log.Lines();
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  void Delete(std::string path, int flags) {
    char buffer[TEXT_SIZE];
    lstrcpynA(buffer, path.c_str(), sizeof buffer);
    DeletePath(buffer, flags);
  }
};

// ------------------------------------------------------------------ DeletePath

TEST_F(Deletion, PatternDeletesMatchingFilesOfThatDirectoryOnly) {
  File("a.tmp");
  File("b.TMP");
  File("ro.tmp", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  File("keep.txt");
  Dir("sub");
  File("sub\\c.tmp");
  Dir("d.tmp");  // a directory that matches is left alone
  File("d.tmp\\e.tmp");
  Delete(At("*.tmp"), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Del " + At("a.tmp"), "Del " + At("b.TMP"),
                                             "Del " + At("ro.tmp")}));
  EXPECT_FALSE(Exists("a.tmp"));
  EXPECT_FALSE(Exists("b.TMP"));
  EXPECT_FALSE(Exists("ro.tmp"));
  EXPECT_TRUE(Exists("keep.txt"));
  EXPECT_TRUE(Exists("sub\\c.tmp"));
  EXPECT_TRUE(Exists("d.tmp\\e.tmp"));
  // A plain name is a pattern that matches itself; no match is no error.
  Delete(At("keep.txt"), 0);
  Delete(At("nothing*.xyz"), 0);
  EXPECT_FALSE(Exists("keep.txt"));
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

TEST_F(Deletion, DirectoryModes) {
  struct Case {
    const char *name;
    int flags;
    const char *path;  // relative to the base directory
    const char *gone;  // must not exist afterwards (or nullptr)
    const char *kept;  // must still exist
    int errors;
  } cases[] = {
      {"flag 1 on a non-empty directory", 1, "t", nullptr, "t\\a.txt", 1},
      {"flags 3 remove the tree", 3, "t", "t", "", 0},
      {"flags 3 with a trailing backslash", 3, "t\\", "t", "", 0},
      {"flag 1 on an empty directory", 1, "t\\s\\empty", "t\\s\\empty", "t\\s\\deep", 0},
      {"missing directory: no error", 3, "t\\missing", nullptr, "t\\a.txt", 0},
      {"a file is not a directory", 3, "t\\s\\f.txt", nullptr, "t\\s\\f.txt", 1},
      {"flag 2 alone is pattern mode", 2, "t\\*", "t\\a.txt", "t\\s\\deep\\g.txt", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(At("t"));
    gFlags[RF_ERROR] = 0;
    Dir("t");
    Dir("t\\s");
    Dir("t\\s\\empty");
    Dir("t\\s\\deep");
    File("t\\a.txt");
    File("t\\s\\f.txt", FILE_ATTRIBUTE_READONLY);
    File("t\\s\\deep\\g.txt", FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA(At("t\\s").c_str(), FILE_ATTRIBUTE_READONLY);
    Delete(At(c.path), c.flags);
    EXPECT_EQ(gFlags[RF_ERROR], c.errors);
    if (c.gone) EXPECT_FALSE(Exists(c.gone));
    EXPECT_TRUE(Exists(c.kept));
    EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 0);
  }
}

TEST_F(Deletion, TreeIsRemovedBottomUp) {
  Dir("t");
  Dir("t\\s");
  Dir("t\\s\\deep");
  Dir("t\\s\\empty");
  File("t\\a.txt");
  File("t\\s\\f.txt");
  File("t\\s\\deep\\g.txt");
  Delete(At("t"), 3);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_FALSE(Exists("t"));
  std::vector<std::string> lines = log.Lines();
  std::vector<std::string> sorted = Log();
  EXPECT_EQ(sorted, (std::vector<std::string>{
                        "Del " + At("t\\a.txt"), "Del " + At("t\\s\\deep\\g.txt"),
                        "Del " + At("t\\s\\f.txt"), "Rmdir " + At("t\\"), "Rmdir " + At("t\\s\\"),
                        "Rmdir " + At("t\\s\\deep\\"), "Rmdir " + At("t\\s\\empty\\")}));
  // Nothing inside a directory is logged after the directory itself.
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].compare(0, 6, "Rmdir ") != 0) continue;
    std::string dir = lines[i].substr(6);
    for (size_t j = i + 1; j < lines.size(); j++)
      EXPECT_EQ(lines[j].find(dir), std::string::npos) << lines[j] << " after " << lines[i];
  }
}

TEST_F(Deletion, RootlessPaths) {
  Dir("t");
  File("t\\x.tmp");
  File("t\\y.txt");
  File("z.tmp");
  SetCurrentDirectoryA(base.c_str());
  // Directory mode needs a root: an error, nothing removed.
  Delete("t", 3);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_TRUE(Exists("t\\x.tmp"));
  // Pattern mode deletes relative to the current directory without error.
  Delete("t\\*.tmp", 0);
  Delete("z.tmp", 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_FALSE(Exists("t\\x.tmp"));
  EXPECT_TRUE(Exists("t\\y.txt"));
  EXPECT_FALSE(Exists("z.tmp"));
  // A root that does not exist.
  Delete("Q:\\satchel\\none", 3);
  EXPECT_EQ(gFlags[RF_ERROR], 2);
}

TEST_F(Deletion, SimpleDeleteTakesTheNameLiterally) {
  File("a.tmp");
  File("b.tmp");
  Dir("d");
  Delete(At("a.tmp"), 8);
  EXPECT_FALSE(Exists("a.tmp"));
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  Delete(At("*.tmp"), 8);       // no pattern
  Delete(At("missing"), 8 | 4);  // no reboot fallback either
  Delete(At("d"), 8 | 3);        // not a directory removal
  EXPECT_EQ(gFlags[RF_ERROR], 3);
  EXPECT_TRUE(Exists("b.tmp"));
  EXPECT_TRUE(Exists("d"));
  EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 0);
}

// Without flag 4 a locked file and the directories holding it are errors;
// with it they are scheduled for the reboot, through MoveFileExA or the
// wininit.ini fallback.
TEST_F(Deletion, LockedFileInATree) {
  struct Case {
    int flags;
    bool fallback;
    int errors, scheduled;
  } cases[] = {{3, false, 3, 0}, {7, false, 0, 3}, {7, true, 0, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags * 10 + c.fallback);
    gFlags[RF_ERROR] = gFlags[RF_REBOOT_NEEDED] = 0;
    DeleteFileA(WininitPath().c_str());
    gHideSystemFunction = c.fallback ? "MoveFileExA" : nullptr;
    Dir("t");
    Dir("t\\s");
    File("t\\other.txt");
    File("t\\s\\locked.bin");
    File("t\\s\\free.bin");
    Hold("t\\s\\locked.bin");
    std::string shortLocked = ShortName(At("t\\s\\locked.bin")),
                shortSub = ShortName(At("t\\s\\")), shortTree = ShortName(At("t\\"));
    log.Clear();
    Delete(At("t"), c.flags);
    EXPECT_EQ(gFlags[RF_ERROR], c.errors);
    EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], c.scheduled);
    std::vector<std::string> expected = {"Del " + At("t\\other.txt"), "Del " + At("t\\s\\free.bin")};
    if (c.flags & 4) {
      expected.push_back("Reboot " + At("t\\"));
      expected.push_back("Reboot " + At("t\\s\\"));
      expected.push_back("Reboot " + At("t\\s\\locked.bin"));
    }
    EXPECT_EQ(Log(), expected);
    EXPECT_FALSE(Exists("t\\other.txt"));
    EXPECT_FALSE(Exists("t\\s\\free.bin"));
    EXPECT_TRUE(Exists("t\\s\\locked.bin"));
    std::string ini;
    bool hasIni = ReadWholeFile(WininitPath(), &ini);
    if (c.fallback) {
      EXPECT_EQ(ini, "[Rename]\r\nNUL=" + shortLocked + "\r\nNUL=" + shortSub + "\r\nNUL=" +
                         shortTree + "\r\n");
    } else {
      EXPECT_FALSE(hasIni);
    }
    Release();
    RemoveTree(At("t"));
  }
}

// Names that would not fit the 1024-byte path buffer are refused and
// counted; nothing is written past the buffer.
struct GuardedPath {
  char path[TEXT_SIZE];
  char canary[64];
  GuardedPath(const std::string &text) {
    memset(canary, 0x5A, sizeof canary);
    lstrcpynA(path, text.c_str(), sizeof path);
  }
  bool Intact() const {
    for (char c : canary)
      if (c != 0x5A) return false;
    return true;
  }
};

TEST_F(Deletion, FullPathBufferIsNotOverrun) {
  // A directory path (its root exists, so it passes the directory check)
  // with no room left for "\*.*".
  for (int length : {1019, 1020, 1021, 1022, 1023}) {
    SCOPED_TRACE(length);
    gFlags[RF_ERROR] = 0;
    GuardedPath g("C:\\" + std::string(length - 3, 'a'));
    DeletePath(g.path, 7);
    EXPECT_TRUE(g.Intact());
    EXPECT_EQ(gFlags[RF_ERROR], length > 1019 ? 1 : 0);
    EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 0);
    GuardedPath pattern("C:\\" + std::string(length - 3, 'a'));
    DeletePath(pattern.path, 0);
    EXPECT_TRUE(pattern.Intact());
  }
}

TEST_F(Deletion, EntryNamesBeyondTheBufferAreRefused) {
  Dir("n");
  std::string name(40, 'n');
  File("n\\" + name + ".tmp");
  std::string longDir = At("n");
  while (longDir.size() < 1000) longDir += "\\.";
  // Only where the system accepts such a path can an entry be found there.
  WIN32_FIND_DATAA fd;
  HANDLE probe = FindFirstFileA((longDir + "\\*.tmp").c_str(), &fd);
  if (probe == INVALID_HANDLE_VALUE) GTEST_SKIP() << "paths beyond MAX_PATH not accepted here";
  FindClose(probe);
  GuardedPath g(longDir + "\\*.tmp");
  DeletePath(g.path, 0);
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  EXPECT_TRUE(Exists("n\\" + name + ".tmp"));
  EXPECT_TRUE(g.Intact());
}

// ------------------------------------------------------------------ ScheduleAtReboot

TEST_F(Deletion, MoveFileExRecordsTheOperation) {
  File("gone.txt");
  DeleteFileA(WininitPath().c_str());
  ScheduleAtReboot(At("gone.txt").c_str(), nullptr);
  EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 1);
  std::string ini;
  EXPECT_FALSE(ReadWholeFile(WininitPath(), &ini));
}

// Where MoveFileExA exists but refuses (here: an empty source name, which
// Wine refuses; Windows refuses callers without the rights), the system
// would ignore wininit.ini: the failure is reported, no reboot is requested,
// nothing is written and no empty target is made.
TEST_F(Deletion, MoveFileExRefusalIsAFailure) {
  DeleteFileA(WininitPath().c_str());
  ScheduleAtReboot("", nullptr);
  ScheduleAtReboot("", At("target.txt").c_str());
  EXPECT_EQ(gFlags[RF_ERROR], 2);
  EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 0);
  EXPECT_FALSE(Exists("target.txt"));
  std::string ini;
  EXPECT_FALSE(ReadWholeFile(WininitPath(), &ini));
}

TEST_F(Deletion, WininitPlacement) {
  gHideSystemFunction = "MoveFileExA";
  File("src.txt");
  std::string source = ShortName(At("src.txt"));
  std::string line = "NUL=" + source + "\r\n";
  struct Case {
    const char *name;
    bool exists;
    std::string before, after;
  } cases[] = {
      {"missing file is created", false, "", "[Rename]\r\n" + line},
      {"empty file", true, "", "[Rename]\r\n" + line},
      {"no rename section: appended", true, "[boot]\r\nshell=x\r\n",
       "[boot]\r\nshell=x\r\n[Rename]\r\n" + line},
      {"rename section last: line at the end", true, "[rename]\r\nNUL=C:\\A\r\n",
       "[rename]\r\nNUL=C:\\A\r\n" + line},
      {"next section preserved byte for byte", true,
       "; top\r\n[Rename]\r\nNUL=C:\\A\r\n[Other]\r\nk=v\r\n\r\n[Third]\n\x01\xff",
       "; top\r\n[Rename]\r\nNUL=C:\\A\r\n" + line + "[Other]\r\nk=v\r\n\r\n[Third]\n\x01\xff"},
      {"empty rename section followed by another", true, "[Rename]\r\n[Other]\r\nk=v\r\n",
       "[Rename]\r\n" + line + "[Other]\r\nk=v\r\n"},
      {"header without CR LF is not the header", true, "[Rename]\nX=Y\n",
       "[Rename]\nX=Y\n[Rename]\r\n" + line},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gFlags[RF_REBOOT_NEEDED] = 0;
    DeleteFileA(WininitPath().c_str());
    if (c.exists) EXPECT_TRUE(WriteWholeFile(WininitPath(), c.before));
    ScheduleAtReboot(At("src.txt").c_str(), nullptr);
    std::string ini;
    ASSERT_TRUE(ReadWholeFile(WininitPath(), &ini));
    EXPECT_EQ(ini, c.after);
    EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 1);
  }
}

TEST_F(Deletion, WininitRenameAndShortNameFailures) {
  gHideSystemFunction = "MoveFileExA";
  DeleteFileA(WininitPath().c_str());
  File("new version.dll");
  // The target does not exist yet: it is created so that it has a short name.
  ScheduleAtReboot(At("new version.dll").c_str(), At("current target.dll").c_str());
  EXPECT_TRUE(Exists("current target.dll"));
  std::string ini;
  ASSERT_TRUE(ReadWholeFile(WininitPath(), &ini));
  EXPECT_EQ(ini, "[Rename]\r\n" + ShortName(At("current target.dll")) + "=" +
                     ShortName(At("new version.dll")) + "\r\n");
  EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 1);
  // A source without a short path: nothing recorded, nothing counted.
  ScheduleAtReboot(At("no such source").c_str(), nullptr);
  ScheduleAtReboot(At("no such source").c_str(), At("t2").c_str());
  std::string after;
  ASSERT_TRUE(ReadWholeFile(WininitPath(), &after));
  EXPECT_EQ(after, ini);
  EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 1);
}

TEST_F(Deletion, WininitThatCannotBeOpenedStillCounts) {
  gHideSystemFunction = "MoveFileExA";
  File("src.txt");
  EXPECT_TRUE(WriteWholeFile(WininitPath(), "[Rename]\r\n"));
  HANDLE lock = CreateFileA(WininitPath().c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  ScheduleAtReboot(At("src.txt").c_str(), nullptr);
  CloseHandle(lock);
  EXPECT_EQ(gFlags[RF_REBOOT_NEEDED], 1);
  std::string ini;
  ASSERT_TRUE(ReadWholeFile(WininitPath(), &ini));
  EXPECT_EQ(ini, "[Rename]\r\n");
}

}  // namespace
