// File I/O and search instructions against real files: the line-reading
// rules, byte mode, writing, seeking, listing a directory, and the table of
// handles that refuses numbers the script was not given.
#include <algorithm>
#include <string>
#include <vector>

#include "script_builder.h"
#include "test_engine_fixture.h"

namespace {

enum { V_HANDLE = 2, V_OUT = 3, V_SEARCH = 4 };

struct FileIo : EngineFixture {
  std::string dir;

  void SetUp() override {
    EngineFixture::SetUp();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir = std::string(temp) + "satchel-fileio-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveTree(dir);
    CreateDirectoryA(dir.c_str(), 0);
  }
  void TearDown() override {
    // Handles the test left open are closed through the script, so the
    // table does not carry them into the next test.
    Close();
    RemoveTree(dir);
    EngineFixture::TearDown();
  }

  int32_t Run(int32_t op, int32_t p0 = 0, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0) {
    int i = b.Emit(op, p0, p1, p2, p3);
    EXPECT_EQ(b.Load(), 0);
    return ExecuteInstruction(GetInstruction(i));
  }
  int32_t S(const std::string &text) { return b.Str(text); }

  void WriteBytes(const std::string &name, const std::string &bytes) {
    HANDLE h = CreateFileA((dir + "\\" + name).c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    DWORD done;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, 0);
    CloseHandle(h);
  }
  std::string ReadBytes(const std::string &name) {
    HANDLE h = CreateFileA((dir + "\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                           OPEN_EXISTING, 0, 0);
    char buf[256];
    DWORD done = 0;
    ReadFile(h, buf, sizeof buf, &done, 0);
    CloseHandle(h);
    return std::string(buf, done);
  }
  void Open(const std::string &name, uint32_t access, uint32_t disposition) {
    Run(OP_FILE_OPEN, V_HANDLE, (int32_t)access, (int32_t)disposition, S(dir + "\\" + name));
  }
  void Close() { Run(OP_FILE_CLOSE, V_HANDLE); }
  // One read into V_OUT with the given maximum (an integer operand).
  std::string Read(int max, int byteMode = 0) {
    Run(OP_FILE_READ, V_HANDLE, V_OUT, S(std::to_string(max)), byteMode);
    return Var(V_OUT);
  }
};

TEST_F(FileIo, LineReadingRules) {
  struct Case {
    const char *name;
    std::string bytes;
    int max;
    std::vector<std::string> reads;  // each successful read; then one that fails
  } cases[] = {
      {"crlf", "ab\r\ncd", 1024, {"ab\r\n", "cd"}},
      {"lfcr", "ab\n\rcd", 1024, {"ab\n\r", "cd"}},
      {"doubled lf", "ab\n\ncd", 1024, {"ab\n", "\n", "cd"}},
      {"doubled crlf", "ab\r\n\r\ncd", 1024, {"ab\r\n", "\r\n", "cd"}},
      {"lone cr", "ab\rcd", 1024, {"ab\r", "cd"}},
      {"maximum", "abcdef\n", 4, {"abcd", "ef\n"}},
      {"maximum 1 pairs nothing", "a\r\n", 1, {"a", "\r", "\n"}},
      {"above 1023", std::string(1500, 'x'), 5000, {std::string(1023, 'x'), std::string(477, 'x')}},
      {"zero byte ends the text", std::string("ab\0cd", 5), 1024, {"ab", "cd"}},
  };
  for (auto &c : cases) {
    Reset();
    WriteBytes("lines", c.bytes);
    Open("lines", GENERIC_READ, OPEN_EXISTING);
    ASSERT_STRNE(Var(V_HANDLE), "") << c.name;
    for (auto &expected : c.reads) {
      EXPECT_EQ(Read(c.max), expected) << c.name;
      EXPECT_EQ(gFlags[RF_ERROR], 0) << c.name;
    }
    EXPECT_EQ(Read(c.max), "") << c.name;
    EXPECT_EQ(gFlags[RF_ERROR], 1) << c.name;
    Close();
  }
}

TEST_F(FileIo, ByteModeAndMaximumBelowOne) {
  WriteBytes("one", "A\xff");
  Open("one", GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(Read(1024, 1), "65");
  EXPECT_EQ(Read(1, 1), "255");  // unsigned
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(Read(1024, 1), "");  // end of file
  EXPECT_EQ(gFlags[RF_ERROR], 1);

  // A maximum of 0 or below leaves the output alone and raises nothing.
  lstrcpyA(Var(V_OUT), "kept");
  gFlags[RF_ERROR] = 0;
  EXPECT_EQ(Read(0), "kept");
  EXPECT_EQ(Read(-5), "kept");
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

TEST_F(FileIo, WriteTextAndBytesThenSeek) {
  Open("out", GENERIC_WRITE | GENERIC_READ, CREATE_ALWAYS);
  Run(OP_FILE_WRITE, V_HANDLE, S("hello "), 0);
  Run(OP_FILE_WRITE, V_HANDLE, S(""), 0);     // nothing written, no failure
  Run(OP_FILE_WRITE, V_HANDLE, S("321"), 1);  // the low byte: 0x41
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  EXPECT_EQ(ReadBytes("out"), "hello A");  // share-read: readable while open

  Run(OP_FILE_SEEK, V_HANDLE, V_OUT, S("0"), FILE_END);
  EXPECT_STREQ(Var(V_OUT), "7");
  Run(OP_FILE_SEEK, V_HANDLE, V_OUT, S("-3"), FILE_CURRENT);
  EXPECT_STREQ(Var(V_OUT), "4");
  EXPECT_EQ(Read(1024), "o A");
  lstrcpyA(Var(V_OUT), "kept");
  Run(OP_FILE_SEEK, V_HANDLE, -1, S("0"), FILE_BEGIN);  // no output wanted
  EXPECT_STREQ(Var(V_OUT), "kept");
  EXPECT_EQ(Read(2), "he");
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

TEST_F(FileIo, EmptyHandleVariables) {
  // Open failure: the handle variable is emptied.
  lstrcpyA(Var(V_HANDLE), "old");
  Open("missing", GENERIC_READ, OPEN_EXISTING);
  EXPECT_STREQ(Var(V_HANDLE), "");
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  // With no handle: read empties and fails, write fails, seek and the closes
  // do nothing.
  lstrcpyA(Var(V_OUT), "x");
  EXPECT_EQ(Read(10), "");
  EXPECT_EQ(gFlags[RF_ERROR], 2);
  Run(OP_FILE_WRITE, V_HANDLE, S("x"), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 3);
  lstrcpyA(Var(V_OUT), "kept");
  Run(OP_FILE_SEEK, V_HANDLE, V_OUT, S("0"), FILE_END);
  Run(OP_FILE_CLOSE, V_HANDLE);
  Run(OP_FIND_CLOSE, V_SEARCH);
  EXPECT_STREQ(Var(V_OUT), "kept");
  EXPECT_EQ(gFlags[RF_ERROR], 3);
}

TEST_F(FileIo, FindListsEveryEntry) {
  WriteBytes("a.txt", "");
  WriteBytes("b.dat", "");
  CreateDirectoryA((dir + "\\sub").c_str(), 0);
  Run(OP_FIND_FIRST, V_OUT, V_SEARCH, S(dir + "\\*"));
  ASSERT_STRNE(Var(V_SEARCH), "");
  std::vector<std::string> names = {Var(V_OUT)};
  for (int guard = 0; guard < 10; guard++) {
    Run(OP_FIND_NEXT, V_OUT, V_SEARCH);
    if (!*Var(V_OUT)) break;
    names.push_back(Var(V_OUT));
  }
  EXPECT_EQ(gFlags[RF_ERROR], 1);  // the next after the last
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "b.dat", "sub"}));
  Run(OP_FIND_CLOSE, V_SEARCH);
  EXPECT_STRNE(Var(V_SEARCH), "");  // closing keeps the text
  EXPECT_EQ(gFlags[RF_ERROR], 1);

  Run(OP_FIND_FIRST, V_OUT, V_SEARCH, S(dir + "\\*.none"));
  EXPECT_STREQ(Var(V_OUT), "");
  EXPECT_STREQ(Var(V_SEARCH), "");
  EXPECT_EQ(gFlags[RF_ERROR], 2);
}

TEST_F(FileIo, HandlesTheScriptWasNotGivenAreRefused) {
  // A handle of the process's own, written into the variable by the script.
  HANDLE own = CreateFileA((dir + "\\own").c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  FormatNumber(Var(V_HANDLE), (int32_t)(INT_PTR)own);
  Run(OP_FILE_WRITE, V_HANDLE, S("x"), 0);
  Run(OP_FILE_SEEK, V_HANDLE, V_OUT, S("0"), FILE_END);
  Run(OP_FILE_CLOSE, V_HANDLE);
  EXPECT_EQ(gFlags[RF_ERROR], 3);
  DWORD info;
  EXPECT_TRUE(GetHandleInformation(own, &info));  // still open
  CloseHandle(own);
  EXPECT_EQ(ReadBytes("own"), "");  // nothing written through it

  // A file handle is no search handle, and a closed handle leaves the table.
  WriteBytes("f", "data");
  Open("f", GENERIC_READ, OPEN_EXISTING);
  lstrcpyA(Var(V_SEARCH), Var(V_HANDLE));
  gFlags[RF_ERROR] = 0;
  Run(OP_FIND_NEXT, V_OUT, V_SEARCH);
  Run(OP_FIND_CLOSE, V_SEARCH);
  EXPECT_EQ(gFlags[RF_ERROR], 2);
  EXPECT_EQ(Read(2), "da");
  Close();
  EXPECT_EQ(Read(2), "");
  Close();
  EXPECT_EQ(gFlags[RF_ERROR], 4);
  lstrcpyA(Var(V_HANDLE), "");
}

TEST_F(FileIo, TableFullFailsAndLeaksNothing) {
  WriteBytes("many", "x");
  std::vector<std::string> handles;
  for (int i = 0; i < 200; i++) {
    Open("many", GENERIC_READ, OPEN_EXISTING);
    if (*Var(V_HANDLE)) handles.push_back(Var(V_HANDLE));
  }
  EXPECT_EQ(handles.size(), 128u);
  EXPECT_EQ(gFlags[RF_ERROR], 72);
  for (auto &h : handles) {
    lstrcpyA(Var(V_HANDLE), h.c_str());
    Close();
  }
  EXPECT_EQ(gFlags[RF_ERROR], 72);
  Open("many", GENERIC_READ, OPEN_EXISTING);  // room again
  EXPECT_STRNE(Var(V_HANDLE), "");
  EXPECT_EQ(gFlags[RF_ERROR], 72);
}

}  // namespace
