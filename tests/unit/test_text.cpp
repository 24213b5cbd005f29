// Numbers, string expansion, shell folders and instruction operands.
#include <climits>
#include <random>
#include <string>

#include "script_builder.h"

namespace {

// Builds n copies of c: filler text where only the length matters, used to push expansions against
// their bounds.
std::string Plain(size_t n, char c = 'a') { return std::string(n, c); }

// ------------------------------------------------------------------ numbers

TEST(ParseNumber, Syntax) {
  // The cases show the accepted syntax. A leading 0x or 0X means hex, a leading 0 means octal, and
  // a leading minus negates. Parsing stops at the first digit that does not fit, so "019" is octal
  // 01, which is 1, and "12abc" is 12. A leading space or plus gives 0. Values wrap modulo 2^32,
  // so "4294967297" gives 1 and "-2147483649" gives INT_MAX.
  struct Case {
    const char *text;
    int32_t value;
  } cases[] = {
      {"0x1F", 31},         {"0X1f", 31},       {"-0x10", -16},     {"010", 8},
      {"08", 8},            {"019", 1},         {"12abc", 12},      {" 5", 0},
      {"+5", 0},            {"0x", 0},          {"", 0},            {"-", 0},
      {"--5", 0},           {"0", 0},           {"-0", 0},          {"00", 0},
      {"0xg", 0},           {"0x7fffffff", INT_MAX},
      {"4294967295", -1},   {"4294967296", 0},  {"4294967297", 1},  {"0xFFFFFFFF", -1},
      {"0x100000001", 1},   {"2147483648", INT_MIN},               {"-2147483648", INT_MIN},
      {"-2147483649", INT_MAX},                 {"037777777777", -1}, {"-4294967295", 1},
      {"1033", 1033},       {"0x407", 1031},    {"0x00000409", 1033}, {"12 34", 12},
  };
  for (const Case &c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(FormatNumber, SignedDecimalRoundTrips) {
  // INT_MIN is included because its negation does not fit in int32_t, so printing it needs care.
  // It must still print as "-2147483648" and parse back to itself.
  const int32_t values[] = {0, 1, -1, 4660, INT_MAX, INT_MIN, -16};
  const char *texts[] = {"0", "1", "-1", "4660", "2147483647", "-2147483648", "-16"};
  // The count of 7 matches both arrays. Each value must print as its text and parse back to the
  // same value.
  for (int i = 0; i < 7; i++) {
    char out[TEXT_SIZE];
    FormatNumber(out, values[i]);
    EXPECT_STREQ(out, texts[i]);
    EXPECT_EQ(ParseNumber(out), values[i]);
  }
}

// ------------------------------------------------------------------ expansion

struct Expansion : ::testing::Test {
  // Strings registered with b.Str are references into the script. They only resolve after b.Load.
  ScriptBuilder b;
  // gMainWindow is cleared so the main-window variable expands to 0 unless a test sets a handle.
  void SetUp() override {
    ResetRuntimeState();
    gMainWindow = 0;
  }
  // The handle is cleared again so a value set by one test cannot reach the next.
  void TearDown() override {
    gMainWindow = 0;
    ResetRuntimeState();
  }
  // Expands into the work area, or into dest when given.
  std::string Expand(int32_t ref, char *dest = nullptr) { return ExpandString(dest, ref); }
};

// Expanding into the work area and expanding into a caller's TEXT_SIZE buffer have different
// bounds. Plain text of 1100 characters gives 1024 in the work area but 1023 in dest.
TEST_F(Expansion, LengthBounds) {
  int32_t longPlain = b.Str(Plain(1100));
  int32_t withVar = b.Str(Plain(1000) + ScriptBuilder::VarCode(3));
  int32_t varOnly = b.Str(ScriptBuilder::VarCode(3) + ScriptBuilder::VarCode(3) + "z");
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(3), Plain(900, 'v').c_str());

  char dest[TEXT_SIZE + 16];
  // The bytes past TEXT_SIZE are filled with 0x5A so that any write beyond the destination buffer
  // shows up.
  memset(dest, 0x5A, sizeof dest);
  EXPECT_EQ(Expand(longPlain).size(), 1024u);
  EXPECT_EQ(Expand(longPlain, dest), Plain(1023));
  for (int i = TEXT_SIZE; i < (int)sizeof dest; i++) ASSERT_EQ(dest[i], 0x5A) << i;

  // With 1000 plain characters and a 900-character variable, the work area holds all 1900. The
  // TEXT_SIZE destination keeps 1023: the 1000 plain ones plus 23 of the variable.
  std::string whole = Expand(withVar);
  EXPECT_EQ(whole, Plain(1000) + Plain(900, 'v'));
  EXPECT_EQ(Expand(withVar, dest), Plain(1000) + Plain(23, 'v'));

  // Two 900-character insertions: the second starts below the bound and is
  // inserted whole; the 'z' after it is not.
  EXPECT_EQ(Expand(varOnly), Plain(1800, 'v'));
  // A full variable inserted at position 1023 reaches 2046 characters.
  int32_t edge = b.Str(Plain(1023) + ScriptBuilder::VarCode(4) + "tail");
  // Load runs again so the newly added string is part of the loaded script.
  ASSERT_EQ(b.Load(), 0);
  // Variable 4 is made as full as it can be: 1023 'w' characters and a terminator in the last
  // byte.
  memset(Var(4), 'w', TEXT_SIZE - 1);
  Var(4)[TEXT_SIZE - 1] = 0;
  // 1023 plain characters plus 1023 inserted ones make 2046. The "tail" is dropped because the
  // bound was passed.
  EXPECT_EQ(Expand(edge), Plain(1023) + Plain(1023, 'w'));
}

// ExpandString returns the pointer it wrote to. That is dest when one is given, otherwise the
// calling thread's work area.
TEST_F(Expansion, ReturnsDestinationOrWorkArea) {
  int32_t ref = b.Str("abc");
  ASSERT_EQ(b.Load(), 0);
  char dest[TEXT_SIZE];
  EXPECT_EQ(ExpandString(dest, ref), dest);
  EXPECT_EQ(ExpandString(nullptr, ref), Ctx()->work);
  EXPECT_STREQ(Ctx()->work, "abc");
  // A destination inside the work area is written in place.
  char *inside = Ctx()->work + 100;
  EXPECT_EQ(ExpandString(inside, ref), inside);
  EXPECT_STREQ(inside, "abc");
}

TEST_F(Expansion, EscapeKeepsDoubleByteTrailBytes) {
  // GBK text whose trail bytes are 0xFD / 0xFE / 0xFF / 0xFC is stored with
  // each such byte escaped by 252.
  std::string stored = "\xB0\xFC\xFD";
  stored += "\xB1\xFC\xFE\xB2\xFC\xFF\xB3\xFC\xFC!";
  int32_t ref = b.Str(stored);
  // An escape byte that is the last byte of the string escapes nothing. It is dropped rather than
  // read past.
  int32_t dangling = b.Str("ab\xFC");  // escape of the terminator
  // The code byte is missing one of its operands, so expansion stops where the string ends.
  int32_t cut = b.Str(std::string("x\xFD\x83"));  // code without its last operand
  ASSERT_EQ(b.Load(), 0);
  // Each escaped byte comes out as the literal byte that follows it, including an escaped escape
  // byte.
  EXPECT_EQ(Expand(ref), "\xB0\xFD\xB1\xFE\xB2\xFF\xB3\xFC!");
  EXPECT_EQ(Expand(dangling), "ab");
  EXPECT_EQ(Expand(cut), "x");
}

// The cases show which variables are cleaned when inserted. The instance, output, exe, temp and
// scratch variables lose their trailing backslashes and the characters ? < >. Variable 0, variable
// 19, the command line, the click text and variable 39 are inserted exactly as stored.
TEST_F(Expansion, VariablesAndCleaning) {
  struct Case {
    int n;
    const char *stored, *inserted;
  } cases[] = {
      {VAR_INSTDIR, "C:\\Program Files\\App\\", "C:\\Program Files\\App"},
      {VAR_OUTDIR, "C:\\a\\b\\\\", "C:\\a\\b"},
      {VAR_EXEDIR, "C:\\x?y\\", "C:\\xy"},
      {VAR_LANGUAGE, "1033", "1033"},
      {VAR_TEMP, "C:\\temp\\", "C:\\temp"},
      {VAR_SCRATCH, "C:\\s<>\\", "C:\\s"},
      {VAR_CMDLINE, "\"C:\\setup.exe\" /S\\", "\"C:\\setup.exe\" /S\\"},
      {0, "C:\\zero\\", "C:\\zero\\"},
      {19, "a*b\\", "a*b\\"},
      {VAR_CLICK_TEXT, "Next >\\", "Next >\\"},
      {39, "last\\", "last\\"},
  };
  for (const Case &c : cases) {
    // Each case loads its own one-string script, so every reference resolves against a freshly
    // loaded table.
    ScriptBuilder local;
    int32_t ref = local.Str("[" + ScriptBuilder::VarCode(c.n) + "]");
    ASSERT_EQ(local.Load(), 0);
    lstrcpyA(Var(c.n), c.stored);
    EXPECT_EQ(Expand(ref), std::string("[") + c.inserted + "]") << c.n;
    // The variable itself is left as it was.
    EXPECT_STREQ(Var(c.n), c.stored);
  }
}

// The main-window variable is computed from gMainWindow at expansion time, and its stored "stale"
// text is ignored. A null handle gives "<0>" and handle 4660 gives "<4660>". Variable numbers 40
// and 16383 are past the table and insert nothing.
TEST_F(Expansion, MainWindowIsComputedAndBadNumbersInsertNothing) {
  int32_t ref = b.Str("<" + ScriptBuilder::VarCode(VAR_MAIN_WINDOW) + ">");
  int32_t bad = b.Str("<" + ScriptBuilder::VarCode(40) + ScriptBuilder::VarCode(16383) + ">");
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(VAR_MAIN_WINDOW), "stale");
  EXPECT_EQ(Expand(ref), "<0>");
  gMainWindow = (HWND)(INT_PTR)4660;
  EXPECT_EQ(Expand(ref), "<4660>");
  gMainWindow = 0;
  EXPECT_EQ(Expand(bad), "<>");
}

// Any reference past either end of the string tables expands to an empty string rather than
// reading outside them.
TEST_F(Expansion, ReferencesOutsideTheirTablesAreEmpty) {
  ASSERT_EQ(b.Load(), 0);  // 40 language strings, none set but offset 0 = ""
  EXPECT_EQ(Expand(-1000), "");
  EXPECT_EQ(Expand(INT_MIN), "");
  EXPECT_EQ(Expand(INT_MAX), "");
  EXPECT_EQ(Expand(1 << 24), "");
}

// A negative reference -(k+1) selects language string k, so -4 is string 3 and -7 is string 6.
TEST_F(Expansion, LanguageStringsNestAndStop) {
  b.AddLanguage(1033, {{1, "Setup " + ScriptBuilder::LangCode(2)},
                       {2, "of " + ScriptBuilder::VarCode(0)},
                       {3, "a" + ScriptBuilder::LangCode(3)},
                       {4, ScriptBuilder::LangCode(5) + "b" + ScriptBuilder::LangCode(4)},
                       {5, "c" + ScriptBuilder::LangCode(4)},
                       {6, ScriptBuilder::LangCode(99999 & 0x3FFF)}});
  int32_t ref = b.Str(">" + ScriptBuilder::LangCode(1) + "<");
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(0), "App");
  // String 1 inserts string 2, which inserts variable 0, so the expansion nests two levels deep.
  EXPECT_EQ(Expand(ref), ">Setup of App<");
  // A self-referencing string stops after MAX_LANG_NESTING nested levels.
  EXPECT_EQ(Expand(-4), Plain(MAX_LANG_NESTING + 1));
  EXPECT_EQ(Ctx()->langDepth, 0);
  // Mutual references terminate as well and stay within the bound.
  std::string mutual = Expand(-5);
  EXPECT_GT(mutual.size(), 0u);
  // 2047 is the work-area bound that the length tests also use.
  EXPECT_LE(mutual.size(), 2047u);
  EXPECT_EQ(Ctx()->langDepth, 0);
  // String 6 refers to an id past the table, so it expands to nothing.
  EXPECT_EQ(Expand(-7), "");
}

// Strings 1 to 15 each refer 300 times to the next string. String 20 refers 300 times to itself.
TEST_F(Expansion, ReferenceFloodsEndQuickly) {
  // Each string refers 300 times to the next, the last is empty: without a
  // limit on insertions this would take 300^15 steps.
  std::map<int, std::string> texts;
  for (int k = 1; k < 16; k++) {
    std::string s;
    for (int i = 0; i < 300; i++) s += ScriptBuilder::LangCode(k + 1);
    texts[k] = s;
  }
  std::string self;
  for (int i = 0; i < 300; i++) self += ScriptBuilder::LangCode(20);
  texts[20] = self;
  b.AddLanguage(1033, texts);
  ASSERT_EQ(b.Load(), 0);
  // Bounded by the insertion budget (InsertionBudgetBoundsEachExpansion).
  EXPECT_EQ(Expand(-2), "");
  EXPECT_EQ(Expand(-21), "");
  EXPECT_EQ(Ctx()->langDepth, 0);
}

// The work of one expansion is bounded by a count, not by time: after
// EXPAND_INSERTION_BUDGET insertions (variables and language strings alike,
// nested ones included) no more is inserted, and the string in which the
// budget ran out loses the rest of its text.
TEST_F(Expansion, InsertionBudgetBoundsEachExpansion) {
  // Each copy of this code counts as one insertion but adds no text.
  const std::string empty = ScriptBuilder::VarCode(5);  // variable 5 stays empty
  struct Case {
    const char *name;
    int direct;  // insertions before language string 1, which makes 11 more
    bool language;
    const char *text;
  } cases[] = {
      {"exactly the budget: the text after them stays", EXPAND_INSERTION_BUDGET, false, "end"},
      {"one more: the rest is dropped", EXPAND_INSERTION_BUDGET + 1, false, ""},
      {"a language string counts with its own insertions", EXPAND_INSERTION_BUDGET - 11, true, "inend"},
      {"running out inside it drops its rest", EXPAND_INSERTION_BUDGET - 10, true, "end"},
  };
  for (const Case &c : cases) {
    // A fresh builder for each case keeps earlier strings and languages out of the table.
    b = ScriptBuilder();
    std::string inner;
    for (int i = 0; i < 10; i++) inner += empty;
    b.AddLanguage(1033, {{1, inner + "in"}});
    std::string text;
    for (int i = 0; i < c.direct; i++) text += empty;
    if (c.language) text += ScriptBuilder::LangCode(1);
    int32_t ref = b.Str(text + "end");
    ASSERT_EQ(b.Load(), 0) << c.name;
    // Tracing the third case: BUDGET-11 direct insertions, plus 1 for string 1, plus its 10 inner
    // ones, come to exactly the budget. So "in" and "end" both stay. With one more direct
    // insertion, the budget runs out inside string 1, which loses "in". The outer "end" is plain
    // text, not an insertion, so it still appears.
    EXPECT_EQ(Expand(ref), c.text) << c.name;
  }
}

// ------------------------------------------------------------------ shell folders

std::string Folder(int o1, int o2) {
  // Makes a script holding one shell-folder code with operands o1 and o2, loads it and expands it
  // into the work area.
  ScriptBuilder b;
  int32_t ref = b.Str(ScriptBuilder::FolderCode(o1, o2));
  EXPECT_EQ(b.Load(), 0);
  return ExpandString(nullptr, ref);
}

// Applies the same CleanPath that expansion uses, to a copy limited to TEXT_SIZE-1 characters.
// This lets expected folder paths be compared directly.
std::string Cleaned(std::string s) {
  char buffer[TEXT_SIZE];
  lstrcpynA(buffer, s.c_str(), TEXT_SIZE);
  CleanPath(buffer);
  return buffer;
}

// Asks the shell for a folder's path. It returns "" when the folder has no location or no
// file-system path, and it releases the item list before returning.
std::string ShellPath(int csidl) {
  char path[MAX_PATH] = "";
  LPITEMIDLIST list;
  if (SHGetSpecialFolderLocation(0, csidl, &list) != S_OK) return "";
  if (!SHGetPathFromIDListA(list, path)) path[0] = 0;
  FreeShellItemList(list);
  return path;
}

// Reuses the Expansion fixture's setup and teardown, including the reset of gMainWindow.
struct ShellFolders : Expansion {};

// The special operand pairs map to folders as follows. '$' gives the Windows directory and '%' the
// system directory. '&' gives ProgramFilesDir from the registry, or the fixed "C:\Program Files"
// when that value is empty. '+' gives CommonFilesDir.
TEST_F(ShellFolders, SpecialCodes) {
  char windows[TEXT_SIZE], system[TEXT_SIZE], value[TEXT_SIZE];
  GetWindowsDirectoryA(windows, TEXT_SIZE);
  GetSystemDirectoryA(system, TEXT_SIZE);
  EXPECT_EQ(Folder('$', '$'), Cleaned(windows));
  EXPECT_EQ(Folder('%', '%'), Cleaned(system));
  const char *key = "Software\\Microsoft\\Windows\\CurrentVersion";
  ReadRegistryString(HKEY_LOCAL_MACHINE, key, "ProgramFilesDir", value);
  EXPECT_EQ(Folder('&', '&'), value[0] ? Cleaned(value) : std::string("C:\\Program Files"));
  ReadRegistryString(HKEY_LOCAL_MACHINE, key, "CommonFilesDir", value);
  // The value is only compared when the registry has it. Otherwise the test only requires that '+'
  // expands to something.
  if (value[0]) EXPECT_EQ(Folder('+', '+'), Cleaned(value));
  EXPECT_FALSE(Folder('+', '+').empty());
}

// With HKEY_LOCAL_MACHINE mapped onto an empty key opened for reading only
// (so that nothing, the shell included, can write into it), the registry
// lookup comes back empty and '&' falls back to its fixed text.
TEST_F(ShellFolders, ProgramFilesFallback) {
  const char *path = "Software\\SatchelUnitEmptyRoot";
  HKEY created, empty;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, 0, 0, KEY_ALL_ACCESS, 0, &created, 0),
            ERROR_SUCCESS);
  RegCloseKey(created);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &empty), ERROR_SUCCESS);
  // For this process, RegOverridePredefKey maps HKEY_LOCAL_MACHINE onto the empty read-only key.
  // Passing 0 later restores it.
  LONG overridden = RegOverridePredefKey(HKEY_LOCAL_MACHINE, empty);
  char value[TEXT_SIZE] = "";
  std::string programFiles;
  if (overridden == ERROR_SUCCESS) {
    ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                       "ProgramFilesDir", value);
    programFiles = Folder('&', '&');
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, 0);
  }
  RegCloseKey(empty);
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
  // The decision to skip comes after cleanup, so the temporary key is deleted either way. It also
  // skips when the read still found a value, meaning the override did not take effect.
  if (overridden != ERROR_SUCCESS || value[0]) GTEST_SKIP() << "registry root override not available";
  EXPECT_EQ(programFiles, "C:\\Program Files");
}

TEST_F(ShellFolders, QuickLaunchSuffix) {
  std::string appData = ShellPath(CSIDL_APPDATA);
  ASSERT_FALSE(appData.empty());
  // Operand 4 in the second place appends the Quick Launch suffix to o1's path.
  EXPECT_EQ(Folder(CSIDL_APPDATA, 4),
            Cleaned(appData) + "\\Microsoft\\Internet Explorer\\Quick Launch");
  // o1 without a file-system path: nothing, not the suffix alone.
  EXPECT_EQ(Folder(CSIDL_PRINTERS, 4), "");
  // Setting the all-users flag leaves this result unchanged.
  gFlags[RF_ALL_USERS] = 1;
  EXPECT_EQ(Folder(CSIDL_APPDATA, 4),
            Cleaned(appData) + "\\Microsoft\\Internet Explorer\\Quick Launch");
}

TEST_F(ShellFolders, AllUsersCandidates) {
  // o1 names no folder at all, o2 the Windows folder: only the all-users
  // search reaches o2.
  ASSERT_EQ(ShellPath(0x7E), "");
  std::string windows = Cleaned(ShellPath(CSIDL_WINDOWS));
  ASSERT_FALSE(windows.empty());
  // Without the all-users flag only o1 is tried. Since o1 names no folder, the result is empty.
  gFlags[RF_ALL_USERS] = 0;
  EXPECT_EQ(Folder(0x7E, CSIDL_WINDOWS), "");
  gFlags[RF_ALL_USERS] = 1;
  EXPECT_EQ(Folder(0x7E, CSIDL_WINDOWS), windows);
  // The all-users folder comes first when it exists.
  EXPECT_EQ(Folder(CSIDL_APPDATA, CSIDL_WINDOWS), windows);
  // Without the flag, o1's per-user folder is used even though o2 exists.
  gFlags[RF_ALL_USERS] = 0;
  EXPECT_EQ(Folder(CSIDL_APPDATA, CSIDL_WINDOWS), Cleaned(ShellPath(CSIDL_APPDATA)));
}

TEST_F(ShellFolders, InsertedBetweenText) {
  char windows[TEXT_SIZE];
  GetWindowsDirectoryA(windows, TEXT_SIZE);
  // The backslash that follows the folder path survives, and cleaning the path prevents a doubled
  // separator.
  int32_t ref = b.Str("[" + ScriptBuilder::FolderCode('$', '$') + "\\x]");
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(Expand(ref), "[" + Cleaned(windows) + "\\x]");
}

// The cases show the rules. REG_SZ and REG_EXPAND_SZ are copied as stored, so %TEMP% is not
// expanded. A null name reads the default value. A DWORD value, a value longer than the buffer and
// a missing value all give "".
TEST(ReadRegistryString, TypesAndMissingValues) {
  HKEY key;
  const char *path = "Software\\SatchelUnitRegistry";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0),
            ERROR_SUCCESS);
  // The length counts the terminator, so "text" takes 5 bytes.
  RegSetValueExA(key, "sz", 0, REG_SZ, (const BYTE *)"text", 5);
  RegSetValueExA(key, "expand", 0, REG_EXPAND_SZ, (const BYTE *)"%TEMP%\\x", 9);
  RegSetValueExA(key, 0, 0, REG_SZ, (const BYTE *)"default", 8);
  DWORD dword = 5;
  RegSetValueExA(key, "dword", 0, REG_DWORD, (const BYTE *)&dword, 4);
  std::string big(1500, 'b');
  RegSetValueExA(key, "big", 0, REG_SZ, (const BYTE *)big.c_str(), (DWORD)big.size() + 1);
  RegCloseKey(key);
  struct Case {
    const char *value, *expected;
  } cases[] = {{"sz", "text"}, {"expand", "%TEMP%\\x"}, {0, "default"}, {"dword", ""},
               {"big", ""},    {"missing", ""}};
  for (const Case &c : cases) {
    char out[TEXT_SIZE];
    // The buffer is filled with 'q' so the test shows a terminator is written even when the result
    // is empty.
    memset(out, 'q', sizeof out);
    ReadRegistryString(HKEY_CURRENT_USER, path, c.value, out);
    EXPECT_STREQ(out, c.expected) << (c.value ? c.value : "(default)");
  }
  // A key that does not exist still clears the output.
  char out[TEXT_SIZE] = "junk";
  ReadRegistryString(HKEY_CURRENT_USER, "Software\\SatchelUnitNoSuchKey", "sz", out);
  EXPECT_STREQ(out, "");
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
}

// ------------------------------------------------------------------ operands

struct Operands : Expansion {
  // Six string references serve as the current instruction's operands. currentParams points at
  // them during each test and is cleared in TearDown, before the fixture is destroyed.
  int32_t params[6];
  void SetUp() override {
    Expansion::SetUp();
    params[0] = b.Str("zero\\");
    params[1] = b.Str("C:\\one\\dir\\");
    params[2] = b.Str("0x20");
    params[3] = b.Str("-" + ScriptBuilder::VarCode(5));
    params[4] = b.Str("C:\\f?our\\");
    params[5] = b.Str("five\\");
    ASSERT_EQ(b.Load(), 0);
    // Operand 3 is "-" followed by variable 5, so it expands to "-12".
    lstrcpyA(Var(5), "12");
    Ctx()->currentParams = params;
  }
  void TearDown() override {
    Ctx()->currentParams = nullptr;
    Expansion::TearDown();
  }
};

// From the cases, the low nibble of a selector picks the operand and the next nibble picks the
// buffer, and a negative selector also cleans the result. So 0x45 puts operand 5 into buffer 4.
// -0x14 puts operand 4 into buffer 1, cleaned, which gives "C:\four".
TEST_F(Operands, StringSelectors) {
  struct Case {
    int32_t selector;
    int buffer;
    const char *text;
  } cases[] = {
      {0, 0, "zero\\"},         {-1, 0, "C:\\one\\dir"},  {0x45, 4, "five\\"},
      {-0x30, 3, "zero"},       {0x22, 2, "0x20"},        {-0x14, 1, "C:\\four"},
      {0x14, 1, "C:\\f?our\\"}, {0x41, 4, "C:\\one\\dir\\"},
  };
  for (const Case &c : cases) {
    char *out = GetStringParam(c.selector);
    EXPECT_EQ(out, ParamBuffer(c.buffer)) << c.selector;
    EXPECT_STREQ(out, c.text) << c.selector;
  }
}

TEST_F(Operands, OutOfRangeSelectorsGiveEmptyBufferZero) {
  // 6 and 0xF name operands past the sixth, and 0x50 names buffer 5. Each such selector gives
  // buffer 0 emptied and leaves the other buffers alone.
  const int32_t selectors[] = {6, 0xF, 0x50, -0x50, 0x7FF, INT_MIN, INT_MAX, -0x46};
  for (int32_t s : selectors) {
    for (int n = 0; n < PARAM_BUFFER_COUNT; n++) lstrcpyA(ParamBuffer(n), "keep");
    char *out = GetStringParam(s);
    EXPECT_EQ(out, ParamBuffer(0)) << s;
    EXPECT_STREQ(out, "") << s;
    for (int n = 1; n < PARAM_BUFFER_COUNT; n++) EXPECT_STREQ(ParamBuffer(n), "keep") << s;
  }
  // Buffer numbers out of range fall back to buffer 0.
  EXPECT_EQ(ParamBuffer(5), ParamBuffer(0));
  EXPECT_EQ(ParamBuffer(-1), ParamBuffer(0));
  EXPECT_EQ(ParamBuffer(4), Ctx()->params[4]);
}

TEST_F(Operands, IntegerParameters) {
  // GetIntParam expands an operand and parses it: "0x20" gives 32, "-12" gives -12, and "zero\"
  // gives 0.
  EXPECT_EQ(GetIntParam(2), 32);
  EXPECT_EQ(GetIntParam(3), -12);
  EXPECT_EQ(GetIntParam(0), 0);
  EXPECT_EQ(GetIntParam(6), 0);
  EXPECT_EQ(GetIntParam(-1), 0);
  // With no current instruction, integer operands read as 0 and string operands as "".
  Ctx()->currentParams = nullptr;
  EXPECT_EQ(GetIntParam(2), 0);
  EXPECT_STREQ(GetStringParam(0x22), "");
}

// Records which work area and buffer 0 a second thread sees.
struct AreaProbe {
  char *work, *buffer;
};

DWORD WINAPI ProbeAreas(void *p) {
  AreaProbe *probe = (AreaProbe *)p;
  probe->work = Ctx()->work;
  probe->buffer = ParamBuffer(0);
  return 0;
}

TEST_F(Operands, ThreadsHaveTheirOwnAreas) {
  AreaProbe probe{};
  // The probe thread is waited for, so the probe's fields are set before they are compared.
  HANDLE t = CreateThread(0, 0, ProbeAreas, &probe, 0, 0);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_NE(probe.work, Ctx()->work);
  EXPECT_NE(probe.buffer, ParamBuffer(0));
}

// ------------------------------------------------------------------ code page 936

TEST_F(Expansion, DoubleByteVariablesUnderGbk) {
  // The trail bytes that matter here only form double-byte characters under code page 936, so the
  // test is skipped elsewhere.
  if (GetACP() != 936) GTEST_SKIP() << "ANSI code page " << GetACP();
  // 0x81 0x5C and 0x81 0x7C are single characters whose trail bytes are '\'
  // and '|': cleaning on insertion keeps them whole.
  int32_t ref = b.Str(ScriptBuilder::VarCode(VAR_INSTDIR));
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(VAR_INSTDIR), "C:\\\x81\x7C\\\xB0\xB2\x81\x5C");
  EXPECT_EQ(Expand(ref), "C:\\\x81\x7C\\\xB0\xB2\x81\x5C");
}

// ------------------------------------------------------------------ hostile input

// Random stored strings, language tables and variables: every expansion ends,
// stays within its bounds and leaves the nesting counter at 0.
TEST(ExpansionMutation, RandomStringsStayBounded) {
  // A fixed seed makes any failing round reproducible.
  std::mt19937 rng(20240611);
  // Generates random text that mixes several pieces. It includes language codes up to 47, past the
  // 40 strings. It includes variable codes up to 63, bytes 252 to 255 whose operands are whatever
  // bytes follow, any nonzero byte, and runs of up to 199 letters.
  auto randomText = [&](int maxLength) {
    std::string s;
    int n = rng() % maxLength;
    for (int i = 0; i < n; i++) {
      switch (rng() % 8) {
        case 0: s += ScriptBuilder::LangCode(rng() % 48); break;
        case 1: s += ScriptBuilder::VarCode(rng() % 64); break;
        case 2: s += (char)(252 + rng() % 4); break;  // codes with random operands
        case 3: s += (char)(1 + rng() % 255); break;
        default: s += std::string(rng() % 200, (char)('a' + rng() % 26)); break;
      }
    }
    return s;
  };
  for (int round = 0; round < 300; round++) {
    ResetRuntimeState();
    ScriptBuilder b;
    std::map<int, std::string> texts;
    // About two thirds of the 40 language ids get text, and the rest stay unset.
    for (int k = 0; k < 40; k++)
      if (rng() % 3) texts[k] = randomText(12);
    b.AddLanguage(1033, texts);
    std::vector<int32_t> refs;
    for (int i = 0; i < 8; i++) refs.push_back(b.Str(randomText(16)));
    ASSERT_EQ(b.Load(), 0);
    // Each variable gets up to TEXT_SIZE-1 random nonzero bytes and then a terminator.
    for (int v = 0; v < VAR_COUNT; v++) {
      int n = rng() % TEXT_SIZE;
      for (int i = 0; i < n; i++) Var(v)[i] = (char)(1 + rng() % 255);
      Var(v)[n] = 0;
    }
    for (int i = 0; i < 16; i++) {
      // The first 8 expansions use stored strings. The other 8 use language references -1 to -48,
      // which cover strings 0 to 47.
      int32_t ref = i < 8 ? refs[i] : -(int32_t)(rng() % 48) - 1;
      char dest[TEXT_SIZE + 8];
      // Only the 8 guard bytes past TEXT_SIZE are filled, since expansion writes the rest.
      memset(dest + TEXT_SIZE, 0x5A, 8);
      EXPECT_LE(lstrlenA(ExpandString(nullptr, ref)), 2047);
      EXPECT_LE(lstrlenA(ExpandString(dest, ref)), 1023);
      for (int g = TEXT_SIZE; g < TEXT_SIZE + 8; g++) ASSERT_EQ(dest[g], 0x5A);
      ASSERT_EQ(Ctx()->langDepth, 0);
    }
  }
  // Resetting again keeps the random variables and tables out of later tests.
  ResetRuntimeState();
}

}  // namespace
