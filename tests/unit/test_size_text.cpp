// The size texts of the directory and components pages: unit chosen before
// rounding, tenths rounded to nearest, prefix and suffix from the language.
#include "script_builder.h"
#include "ui/pages.h"
#include "ui/wizard_ops.h"

namespace {

struct SizeText : ::testing::Test {
  ScriptBuilder b;
  void SetUp() override { ResetRuntimeState(); }
  void TearDown() override {
    gPageWindow = 0;
    ResetRuntimeState();
  }
  void Load(std::map<int, std::string> strings) {
    b.AddLanguage(2052, strings);
    ASSERT_EQ(b.Load(), 0);
  }
  std::string Format(uint32_t kb, int32_t prefix = 0) {
    char text[TEXT_SIZE];
    FormatSizeText(text, kb, prefix);
    return text;
  }
};

TEST_F(SizeText, UnitsAndRounding) {
  Load({{33, "KB"}, {34, "MB"}, {35, "GB"}});
  struct Case {
    uint32_t kb;
    const char *text;
  } cases[] = {
      {0, "0.0KB"},
      {500, "500.0KB"},
      {1023, "1023.0KB"},         // still KB: no rounding up into the next unit's choice
      {1024, "1.0MB"},
      {1536, "1.5MB"},
      {2047, "2.0MB"},            // 1.999 rounds to 2.0
      {1075, "1.0MB"},            // 1.0498: down
      {1076, "1.1MB"},            // 1.0508: up
      {1048575, "1024.0MB"},      // the unit is chosen before rounding
      {1048576, "1.0GB"},
      {1572864, "1.5GB"},
      {0xFFFF3332, "4095.9GB"},   // the last value that is rounded
      {0xFFFF3333, "4095.9GB"},   // from here on the rounding would overflow
      {0xFFFFFFFF, "4095.9GB"},
  };
  for (const Case &c : cases) EXPECT_EQ(Format(c.kb), c.text) << c.kb;
}

TEST_F(SizeText, PrefixSuffixAndLongUnits) {
  // A unit longer than its 32-byte buffer keeps its first 31 bytes.
  std::string longUnit(40, 'm');
  Load({{4, "Space required: "}, {32, " approx."}, {33, "KB"}, {34, longUnit}, {35, "GB"}});
  EXPECT_EQ(Format(1536, -5), "Space required: 1.5" + longUnit.substr(0, 31) + " approx.");
  EXPECT_EQ(Format(12, -5), "Space required: 12.0KB approx.");
  EXPECT_EQ(Format(12, 0), "12.0KB approx.");
}

TEST_F(SizeText, ShownInTheCurrentPage) {
  Load({{33, "KB"}, {34, "MB"}, {35, "GB"}});
  HWND page = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, 0);
  HWND control = CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 50, 10, page, (HMENU)1023, 0, 0);
  gPageWindow = page;
  ShowSizeText(1572864, 1023, 0);
  char text[64];
  GetWindowTextA(control, text, sizeof text);
  EXPECT_STREQ(text, "1.5GB");
  DestroyWindow(page);
}

}  // namespace
