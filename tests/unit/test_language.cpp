// Interface language: detection and choice of the language table.
#include <string>
#include <vector>

#include "script_builder.h"

namespace {

// Each test starts from reset runtime state and a known caption, so a test can tell whether
// selection touched gCaption. The two hook globals are cleared both before and after each test, so
// one test cannot leak them into the next.
struct Language : ::testing::Test {
  ScriptBuilder b;
  void SetUp() override {
    ResetRuntimeState();
    // NoTablesChangesNothing expects this exact text to survive a selection that finds no tables.
    lstrcpyA(gCaption, "start-up caption");
    gBackgroundWindow = 0;
    gHideSystemFunction = 0;
  }
  void TearDown() override {
    gBackgroundWindow = 0;
    gHideSystemFunction = 0;
    ResetRuntimeState();
  }
  // Tables with the given ids; table i has dialog offset 100 * (i + 1), is
  // right-to-left when i is odd, and its string 1 reads "caption <i>".
  void LoadTables(const std::vector<uint16_t> &ids) {
    // For ids {1033, 1028}: table 0 is left-to-right with offset 100 and caption "caption 0", and
    // table 1 is right-to-left with offset 200 and caption "caption 1".
    for (size_t i = 0; i < ids.size(); i++)
      b.AddLanguage(ids[i], {{1, "caption " + std::to_string(i)}}, (uint32_t)(i % 2),
                    (uint32_t)(100 * (i + 1)));
    // An ASSERT inside a void helper only returns from the helper, so callers must not rely on it
    // to stop the test.
    ASSERT_EQ(b.Load(), 0);
  }
  // Finds the chosen table by comparing gScript.language with each loaded table's address. It
  // returns -1 when no table is selected.
  int Chosen() {
    for (uint32_t i = 0; i < LanguageCount(); i++)
      if (gScript.language == GetLanguageTable(i)) return (int)i;
    return -1;
  }
};

// Selection rules as the cases trace them. An exact id wins. Otherwise the last table with the
// same primary language (low 10 bits) wins. Otherwise the last table is used. For example, "2052"
// is 0x804, whose primary language is 4, and 1028 is 0x404, also 4, so table 1 is chosen. "02011"
// is octal for 1033, and "-64503" and "66569" both come to 1033 in their low 16 bits.
TEST_F(Language, ChoiceOfTable) {
  struct Case {
    const char *what, *language;
    std::vector<uint16_t> tables;
    int chosen;
  } cases[] = {
      {"primary language match", "2052", {1033, 1028}, 1},
      {"last primary match wins", "4105", {1033, 2057, 3081}, 2},
      {"exact beats primary", "1033", {1033, 2057}, 0},
      {"primary beats fallback", "2057", {1031, 1033, 1036}, 1},
      {"duplicate ids: the later one", "1033", {1033, 1036, 1033}, 2},
      {"no match: the last table", "1049", {1033, 1031, 1036}, 2},
      {"hexadecimal id", "0x407", {1033, 1031, 1036}, 1},
      {"octal id", "02011", {1036, 1033}, 1},
      {"only the low 16 bits count", "66569", {1031, 1033, 1036}, 1},
      {"negative id, low 16 bits", "-64503", {1033, 1036}, 0},
      {"empty: id 0 matches only id 0", "", {0, 1033, 1036}, 0},
      {"empty: primary language 0", "", {1033, 0x0400, 1036}, 1},
      {"empty: otherwise the last", "", {1033, 1036}, 1},
      {"not numeric", "German", {1031, 1033}, 1},
      {"one table", "1031", {1033}, 0},
  };
  for (const Case &c : cases) {
    // Fresh state and a fresh builder for each case, so tables from the previous case are not
    // added on top.
    ResetRuntimeState();
    b = ScriptBuilder();
    LoadTables(c.tables);
    // SelectLanguage takes the requested id from this variable, so it is written after loading.
    lstrcpyA(Var(VAR_LANGUAGE), c.language);
    SelectLanguage();
    ASSERT_EQ(Chosen(), c.chosen) << c.what;
    uint16_t id = c.tables[c.chosen];
    // The variable is rewritten as the chosen table's decimal id. For example, "0x407" becomes
    // "1031", and the unmatched "1049" becomes "1036".
    EXPECT_EQ(std::string(Var(VAR_LANGUAGE)), std::to_string(id)) << c.what;
    EXPECT_EQ(gScript.dialogIdOffset, 100u * (c.chosen + 1)) << c.what;
    // LoadTables made the odd indices right-to-left, so the flag equals chosen % 2.
    EXPECT_EQ(gFlags[RF_RTL], c.chosen % 2) << c.what;
    EXPECT_EQ(std::string(gCaption), "caption " + std::to_string(c.chosen)) << c.what;
  }
}

TEST_F(Language, SelectionAppliesTextsInTheChosenLanguage) {
  using SB = ScriptBuilder;
  // The caption embeds variable 0, which is expanded at selection time, so it reads "App" even
  // though Var(0) is set after loading.
  b.AddLanguage(1033, {{1, "Setup: " + SB::VarCode(0)}, {2, "Core"}, {3, "Extras"}});
  b.AddLanguage(1031, {{1, "Installation: " + SB::VarCode(0)}, {2, "Kern"}, {3, "Extras DE"}},
                1, 7);
  // A plain script string that refers to language string 3, so its expansion depends on the
  // current table.
  int32_t raw = b.Str("[" + SB::LangCode(3) + "]");
  b.AddSection("stored", 0, -1, 0, 0, -3);   // language string 2
  b.AddSection("fixed text", 0, -1, 0, 0, 0);  // name 0: kept
  // Section 2 takes its text from the raw string, giving "[Extras]" under English and "[Extras
  // DE]" under German.
  b.AddSection("", SF_GROUP_START, -1, 0, 0, raw);
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(0), "App");

  // A real window, so the test can read back the title that the second selection sets.
  HWND background = CreateWindowA("STATIC", "old", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, 0);
  ASSERT_NE(background, (HWND)0);
  // First selection: no background window yet.
  lstrcpyA(Var(VAR_LANGUAGE), "1033");
  SelectLanguage();
  EXPECT_STREQ(gCaption, "Setup: App");
  EXPECT_STREQ(GetSection(0)->text, "Core");
  EXPECT_STREQ(GetSection(1)->text, "fixed text");
  EXPECT_STREQ(GetSection(2)->text, "[Extras]");
  EXPECT_EQ(gFlags[RF_RTL], 0);
  // The English table was added without direction or offset arguments, and both are expected to be
  // 0.
  EXPECT_EQ(gScript.dialogIdOffset, 0u);

  // The init callback asks for German; the second selection follows it and
  // also titles the background window.
  gBackgroundWindow = background;
  lstrcpyA(Var(VAR_LANGUAGE), "0x407");
  SelectLanguage();
  EXPECT_STREQ(Var(VAR_LANGUAGE), "1031");
  EXPECT_STREQ(gCaption, "Installation: App");
  char title[TEXT_SIZE];
  GetWindowTextA(background, title, sizeof title);
  EXPECT_STREQ(title, "Installation: App");
  EXPECT_STREQ(GetSection(0)->text, "Kern");
  EXPECT_STREQ(GetSection(1)->text, "fixed text");
  EXPECT_STREQ(GetSection(2)->text, "[Extras DE]");
  EXPECT_EQ(gFlags[RF_RTL], 1);
  EXPECT_EQ(gScript.dialogIdOffset, 7u);
  // A negative string reference now reads the German table.
  EXPECT_STREQ(ExpandString(nullptr, -3), "Kern");
  // Cleared before the window is destroyed, so the global never holds a dead handle.
  gBackgroundWindow = 0;
  DestroyWindow(background);
}

// String 1 refers to itself. The caption is expected to be "x" repeated MAX_LANG_NESTING + 1
// times, so expansion has to stop at that depth rather than recurse without end.
TEST_F(Language, SelfReferencingCaptionEnds) {
  b.AddLanguage(1033, {{1, "x" + ScriptBuilder::LangCode(1)}});
  ASSERT_EQ(b.Load(), 0);
  SelectLanguage();
  EXPECT_EQ(std::string(gCaption), std::string(MAX_LANG_NESTING + 1, 'x'));
}

TEST_F(Language, NoTablesChangesNothing) {
  // A script without tables is refused at load; the state before any load
  // has none either.
  lstrcpyA(Var(VAR_LANGUAGE), "1033");
  // With no table loaded, the requested id, the caption and gScript.language are all expected to
  // stay as they were.
  SelectLanguage();
  EXPECT_STREQ(Var(VAR_LANGUAGE), "1033");
  EXPECT_STREQ(gCaption, "start-up caption");
  EXPECT_EQ(gScript.language, nullptr);
}

TEST_F(Language, DetectFromTheUserInterfaceLanguage) {
  DetectLanguageId();
  EXPECT_EQ(std::string(Var(VAR_LANGUAGE)), std::to_string(GetUserDefaultUILanguage()));
  // On a code page 936 system, the test also expects the UI language to be 2052.
  if (GetACP() == 936) EXPECT_STREQ(Var(VAR_LANGUAGE), "2052");
}

TEST_F(Language, DetectFromTheRegistryOnOlderSystems) {
  // Hides the UI-language query from GetProcFromModule, so DetectLanguageId has to fall back to
  // the registry.
  gHideSystemFunction = "GetUserDefaultUILanguage";
  const char *resourceLocale = "Control Panel\\Desktop\\ResourceLocale";
  HKEY key;
  // The per-user value comes first when the key exists.
  bool existed = RegOpenKeyExA(HKEY_CURRENT_USER, resourceLocale, 0, KEY_READ, &key) == 0;
  if (existed) RegCloseKey(key);
  if (!existed) {
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, resourceLocale, 0, 0, 0, KEY_ALL_ACCESS, 0,
                              &key, 0),
              ERROR_SUCCESS);
    // The 9-byte count includes the terminator. Detection prefixes "0x", so "00000407" reads as
    // hexadecimal 1031.
    RegSetValueExA(key, 0, 0, REG_SZ, (const BYTE *)"00000407", 9);
    RegCloseKey(key);
    DetectLanguageId();
    // The key is deleted before the checks, so a failing expectation does not leave it behind.
    RegDeleteKeyA(HKEY_CURRENT_USER, resourceLocale);
    EXPECT_STREQ(Var(VAR_LANGUAGE), "0x00000407");
    EXPECT_EQ(ParseNumber(Var(VAR_LANGUAGE)), 1031);
  }
  // Without it: the default user's locale, or just "0x".
  char locale[TEXT_SIZE] = "";
  ReadRegistryString(HKEY_USERS, ".DEFAULT\\Control Panel\\International", "Locale", locale);
  // While the per-user key exists, the fallback cannot be reached without deleting it, so the test
  // skips.
  if (existed) GTEST_SKIP() << "ResourceLocale present in this prefix";
  DetectLanguageId();
  EXPECT_EQ(std::string(Var(VAR_LANGUAGE)), std::string("0x") + locale);
  // A nonzero id is expected only when a locale was read; otherwise the variable is just "0x".
  if (locale[0]) EXPECT_NE(ParseNumber(Var(VAR_LANGUAGE)), 0);
}

TEST_F(Language, DetectedLanguageSelectsItsTable) {
  LoadTables({1033, 2052, 1031});
  DetectLanguageId();
  SelectLanguage();
  uint16_t user = GetUserDefaultUILanguage();
  // This applies the selection rules to {1033, 2052, 1031}. An exact 2052 gives index 1 and an
  // exact 1031 gives index 2. Any other English id (primary language 9) gives index 0. Anything
  // else falls back to the last table, index 2.
  int expected = user == 2052 ? 1 : user == 1031 ? 2 : (user & 0x3FF) == 9 ? 0 : 2;
  EXPECT_EQ(Chosen(), expected) << user;
}

}  // namespace
