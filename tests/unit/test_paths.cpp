// Path and text helpers, including double-byte text whose trail byte is a
// backslash (code page 936: "\xD5\x5C" is one character).
#include "support.h"

namespace {

// The double-byte checks only mean something under the system's ANSI code page 936.
bool Is936() { return GetACP() == 936; }

struct CleanCase {
  const char *in, *out;
};

TEST(Paths, CleanPathTable) {
  const CleanCase cases[] = {
      {"C:\\Program Files\\App\\", "C:\\Program Files\\App"},
      {"C:\\a:b", "C:\\ab"},
      {"C:\\", "C:"},
      {"\\\\?\\C:\\x\\", "\\\\?\\C:\\x"},
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"C:\\a/b*c?d|e<f>g\"h", "C:\\abcdefgh"},
      {"C:\\tab\there\x01", "C:\\tabhere"},
      {"relative\\dir \\ \\", "relative\\dir"},
      {"\\", ""},
      {" ", ""},
      {"", ""},
      {"C:", "C:"},
  };
  for (const CleanCase &c : cases) {
    char text[TEXT_SIZE];
    // CleanPath edits in place, so each input is copied into a writable TEXT_SIZE buffer.
    lstrcpyA(text, c.in);
    CleanPath(text);
    EXPECT_STREQ(text, c.out) << "input: " << c.in;
  }
}

TEST(Paths, DoubleByteTrailBackslashSurvives) {
  if (!Is936()) GTEST_SKIP() << "needs code page 936, have " << GetACP();
  // "C:\dir\<D5 5C>\" : the 0x5C inside the character is not a separator.
  char text[TEXT_SIZE] = "C:\\dir\\\xD5\x5C\\";
  CleanPath(text);
  EXPECT_STREQ(text, "C:\\dir\\\xD5\x5C");
  char trimmed[TEXT_SIZE] = "C:\\dir\\\xD5\x5C";
  // The 0x5C inside the double-byte character must not be taken as the last separator; the cut
  // comes at the real backslash before it.
  TrimLastComponent(trimmed);
  EXPECT_STREQ(trimmed, "C:\\dir");
  char appended[TEXT_SIZE] = "C:\\\xD5\x5C";
  // The last character is a double-byte character, not a separator, so a backslash is appended.
  AppendBackslash(appended);
  EXPECT_STREQ(appended, "C:\\\xD5\x5C\\");
  const char text2[] = "\xD5\x5Cx\\y";
  // The trail byte at offset 1 is stepped over, and the real backslash at offset 3 is found.
  EXPECT_EQ(FindChar(text2, '\\'), text2 + 3);
  char hay[] = "\xD5\x5C\xD5\x5C";
  // Bytes 1 and 2 would match, but they start inside a character, so there is no match.
  EXPECT_EQ(FindSubstringNoCase(hay, "\x5C\xD5"), nullptr);
}

// The drive check does not require a letter ("1:\x" has a root but is not absolute). "C:" and
// "\\srv" are absolute but have no root. "\\srv\share\" has a root 12 bytes long: 2 + 3 + 1 + 5 +
// 1.
TEST(Paths, RootsAndAbsolutePaths) {
  struct {
    const char *text;
    int absolute;
    int rootLength;  // -1: no root
  } cases[] = {
      {"C:\\x", 1, 3},        {"C:", 1, -1},         {"1:\\x", 0, 3},
      {"\\\\srv\\share", 1, -1}, {"\\\\srv\\share\\", 1, 12}, {"\\\\srv\\share\\a\\b", 1, 12},
      {"\\\\srv", 1, -1},    {"\\x", 0, -1},        {"x", 0, -1},
      {"", 0, -1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsAbsolutePath(c.text), c.absolute);
    char *root = SkipPathRoot(c.text);
    if (c.rootLength < 0) {
      EXPECT_EQ(root, nullptr);
    } else {
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(root - c.text, c.rootLength);
    }
  }
}

TEST(Paths, TrimAndAppend) {
  struct {
    const char *in, *trimmed;
  } cases[] = {{"C:\\a\\b", "C:\\a"}, {"C:\\a\\", "C:\\a"}, {"abc", ""}, {"\\abc", ""}, {"", ""}};
  for (auto &c : cases) {
    char text[TEXT_SIZE];
    lstrcpyA(text, c.in);
    TrimLastComponent(text);
    EXPECT_STREQ(text, c.trimmed) << c.in;
  }
  char empty[TEXT_SIZE] = "";
  EXPECT_STREQ(AppendBackslash(empty), "\\");
  char once[TEXT_SIZE] = "C:\\a\\";
  // A path that already ends in a backslash is not given a second one.
  EXPECT_STREQ(AppendBackslash(once), "C:\\a\\");
  // A full buffer keeps its text rather than overflow.
  char full[TEXT_SIZE];
  memset(full, 'a', TEXT_SIZE - 1);
  full[TEXT_SIZE - 1] = 0;
  AppendBackslash(full);
  EXPECT_EQ(lstrlenA(full), TEXT_SIZE - 1);
}

TEST(Paths, FindSubstringNoCase) {
  char hay[] = "Hello [Rename]\r\nx";
  // Matching ignores case: "[rename]" finds "[Rename]" at offset 6.
  EXPECT_EQ(FindSubstringNoCase(hay, "[rename]\r\n"), hay + 6);
  // An empty needle matches at the start of the haystack.
  EXPECT_EQ(FindSubstringNoCase(hay, ""), hay);
  EXPECT_EQ(FindSubstringNoCase(hay, "absent"), nullptr);
  char shortHay[] = "ab";
  EXPECT_EQ(FindSubstringNoCase(shortHay, "abc"), nullptr);
  EXPECT_STREQ(shortHay, "ab");  // nothing written
  EXPECT_EQ(FindSubstringNoCase(hay, "X"), hay + 16);  // the last character matches too
}

// Creates a temporary directory holding a file named afile, so tests can build paths that pass
// through a file. The file is removed before the directory because RemoveDirectoryA fails on a
// non-empty directory.
class InstallDir : public ::testing::Test {
 protected:
  char base[MAX_PATH];
  void SetUp() override {
    ResetRuntimeState();
    GetTempPathA(MAX_PATH, base);
    lstrcatA(base, "satchel-installdir");
    CreateDirectoryA(base, 0);
    char file[MAX_PATH];
    wsprintfA(file, "%s\\afile", base);
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    CloseHandle(h);
  }
  void TearDown() override {
    char file[MAX_PATH];
    wsprintfA(file, "%s\\afile", base);
    DeleteFileA(file);
    RemoveDirectoryA(base);
  }
};

TEST_F(InstallDir, Rules) {
  char path[TEXT_SIZE];
  EXPECT_EQ(IsValidInstallDir("C:\\"), 1);
  EXPECT_EQ(IsValidInstallDir("C:\\does\\not\\exist\\yet"), 1);
  wsprintfA(path, "%s\\afile\\sub", base);
  // Any component that is an existing file makes the path invalid.
  EXPECT_EQ(IsValidInstallDir(path), 0);  // a component is a file
  wsprintfA(path, "%s\\*", base);
  // A wildcard last component is ignored, and the check is made on the directory that contains it.
  EXPECT_EQ(IsValidInstallDir(path), 1);  // judged as the directory itself
  EXPECT_EQ(IsValidInstallDir("relative\\dir"), 0);
  EXPECT_EQ(IsValidInstallDir("\\\\server\\share"), 0);  // no root
  EXPECT_EQ(IsValidInstallDir("Q:\\x"), 0);               // no such drive
  gScript.flags = SH_NO_ROOT_DIR;
  // With SH_NO_ROOT_DIR set, a bare drive root is refused, while a directory below it still
  // passes.
  EXPECT_EQ(IsValidInstallDir("C:\\"), 0);
  EXPECT_EQ(IsValidInstallDir("C:\\\\x"), 0);
  EXPECT_EQ(IsValidInstallDir("C:\\x"), 1);
  // gScript is global, so the flags are restored for later tests.
  gScript.flags = 0;
}

// The rule judges the path the system acts on: "." and ".." components and
// runs of separators resolved; device forms never pass.
TEST_F(InstallDir, JudgesTheCanonicalPath) {
  // Each path is judged with and without SH_NO_ROOT_DIR. For example, "C:\x\.." resolves to "C:\",
  // which is valid but refused when roots are not allowed, while "C:\x\..\..\..\y" resolves to
  // "C:\y" and passes both ways.
  struct Case {
    const char *text;
    int valid, validNoRoot;
  } cases[] = {
      {"C:\\x\\..", 1, 0},
      {"C:\\x\\..\\", 1, 0},
      {"C:\\.", 1, 0},
      {"C:\\x\\.\\..", 1, 0},
      {"C:\\x\\y\\..\\..", 1, 0},
      {"C:\\..\\..", 1, 0},
      {"C:\\x\\\\..", 1, 0},        // a run of separators is one
      {"C:\\x\\..\\y", 1, 1},
      {"C:\\x\\..\\..\\..\\y", 1, 1},  // never above the root
      // Names of dots and spaces only, which the system trims to something else.
      {"C:\\. .", 0, 0},
      {"C:\\x\\...", 0, 0},
      {"C:\\x\\.. \\y", 0, 0},
      {"\\\\?\\C:\\x", 0, 0},
      {"\\\\?\\C:\\x\\..", 0, 0},
      {"\\\\.\\C:\\x", 0, 0},
      {"\\\\.\\C:\\x\\..", 0, 0},
  };
  for (const Case &c : cases) {
    gScript.flags = 0;
    EXPECT_EQ(IsValidInstallDir(c.text), c.valid) << c.text;
    gScript.flags = SH_NO_ROOT_DIR;
    EXPECT_EQ(IsValidInstallDir(c.text), c.validNoRoot) << c.text;
  }
  char path[TEXT_SIZE];
  wsprintfA(path, "%s\\sub\\..\\afile\\x", base);
  // "sub" need not exist. Once ".." is resolved, the path runs through afile, so it is refused.
  EXPECT_EQ(IsValidInstallDir(path), 0);  // below a file, once ".." is resolved
  gScript.flags = 0;
}

TEST(Paths, CanonicalizeInstallDir) {
  struct Case {
    const char *text, *canonical;
  } cases[] = {
      {"C:\\x\\..\\y", "C:\\y"},
      {"C:\\x\\..\\y\\", "C:\\y\\"},  // a trailing backslash stays
      {"C:\\x\\..", "C:\\"},
      {"C:\\.\\a\\.\\b", "C:\\a\\b"},
      {"C:\\a\\\\b", "C:\\a\\b"},
      {"C:\\Program Files\\App", "C:\\Program Files\\App"},
      {"\\\\server\\share\\a\\..\\..\\b", "\\\\server\\share\\b"},  // never above the share
      {"relative\\..\\x", "relative\\..\\x"},  // no root: left alone
      {"C:", "C:"},
      {"\\\\?\\C:\\x\\..", "\\\\?\\C:\\x\\.."},
  };
  for (const Case &c : cases) {
    char dir[TEXT_SIZE];
    lstrcpyA(dir, c.text);
    CanonicalizeInstallDir(dir);
    EXPECT_STREQ(dir, c.canonical) << c.text;
  }
}

TEST(Paths, OpenFileKeepAttributesKeepsHidden) {
  char name[MAX_PATH];
  GetTempPathA(MAX_PATH, name);
  lstrcatA(name, "satchel-hidden.txt");
  // Clears any attributes left from an earlier run so that the delete can succeed.
  SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(name);
  HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, 0);
  CloseHandle(h);
  // CreateFileA with CREATE_ALWAYS on an existing hidden file fails unless the hidden attribute is
  // passed. Here the attribute is expected to survive the reopen.
  h = OpenFileKeepAttributes(name, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(GetFileAttributesA(name) & FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(name);
}

TEST(Paths, GetProcFromModuleAndHook) {
  EXPECT_NE(GetProcFromModule("KERNEL32.dll", "MoveFileExA"), nullptr);
  EXPECT_EQ(GetProcFromModule("KERNEL32.dll", "NoSuchFunctionAnywhere"), nullptr);
  EXPECT_EQ(GetProcFromModule("no-such-module.dll", "X"), nullptr);
  // gHideSystemFunction makes GetProcFromModule report the named function as missing even though
  // it exists. Other tests use this to force fallback paths.
  gHideSystemFunction = "MoveFileExA";
  EXPECT_EQ(GetProcFromModule("KERNEL32.dll", "MoveFileExA"), nullptr);
  gHideSystemFunction = 0;
}

}  // namespace
