// Escape syntax <-> stored bytes.
#include <gtest/gtest.h>

#include <random>

#include "format/text.h"

using namespace satchel;

namespace {

// One round-trip expectation: escaped source text, the code page it is converted with, the exact
// stored bytes, and the form DecodeText must give back when that differs from the escaped text
// (null means the escaped text itself).
struct Case {
  const char *escaped;
  const char *codePage;
  std::string stored;
  const char *decoded = nullptr;  // the canonical form when it differs
};

// Each int is narrowed to a char, so values 128..255 become single high bytes and zero bytes are
// kept, since the string tracks its own length.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += (char)b;
  return s;
}

}  // namespace

TEST(text, EncodesAndDecodesCanonicalForms) {
  // A number after code byte 253 is stored low seven bits first, then the higher bits, each with
  // 0x80 set: 200 gives 0x80|72 = 0xC8, then 0x80|1 = 0x81, and 16383 gives 0xFF 0xFF, the largest
  // value, which is why "${16384}" is rejected below.
  const Case cases[] = {
      {"plain", "GBK", "plain"},
      {"$$5 and $$$$", "GBK", "$5 and $$"},
      {"${0}", "GBK", B({253, 0x80, 0x80})},
      {"${INSTDIR}\\a", "GBK", B({253, 0x80 | 21, 0x80, '\\', 'a'})},
      {"${200}", "GBK", B({253, 0x80 | (200 & 0x7F), 0x80 | 1})},
      {"${16383}", "GBK", B({253, 0xFF, 0xFF})},
      {"$[1]: x", "GBK", B({255, 0x81, 0x80, ':', ' ', 'x'})},
      {"$<'&','+'>", "GBK", B({254, '&', '+'})},
      {"$<26,35>", "GBK", B({254, 26, 35})},
      {"$<'%',127>", "GBK", B({254, '%', 127})},
      // GBK text whose trail byte is the backslash: no separator is invented.
      {"表", "GBK", B({0xB1, 0xED})},
      {"俞\\", "GBK", B({0xD3, 0xE1, '\\'})},
      {"乗\\", "GBK", B({0x81, 0x5C, 0x5C})},
      // Text bytes 252..255 are escaped after conversion.
      {"ü", "CP1252", B({252, 252})},
      {"ýþÿ", "CP1252", B({252, 253, 252, 254, 252, 255})},
      {"侟価", "GBK", B({0x81, 252, 0xFC, 0x81, 252, 0xFD})},
      {"${0}侢", "GBK", B({253, 0x80, 0x80, 0x81, 252, 0xFE})},
      // Raw bytes are stored verbatim.
      {"$%FC$%FD", "GBK", B({252, 253})},
      {"a$%FD", "GBK", B({'a', 253})},
      {"$%01License", "GBK", B({1, 'L', 'i', 'c', 'e', 'n', 's', 'e'}), "\x01License"},
      {"$%41$<38,36>", "GBK", B({'A', 254, 38, 36}), "A$<'&','$'>"},
  };
  // Every case must encode without error, match its stored bytes exactly, and decode back to its
  // canonical form.
  for (const Case &c : cases) {
    std::string stored, error;
    ASSERT_TRUE(EncodeText(c.escaped, c.codePage, stored, error)) << c.escaped << ": " << error;
    EXPECT_EQ(stored, c.stored) << c.escaped;
    EXPECT_EQ(DecodeText(stored, c.codePage), c.decoded ? c.decoded : c.escaped) << c.escaped;
  }
}

TEST(text, RejectsBadEscapesWithThePosition) {
  const char *bad[] = {"a$b", "$", "${", "${x", "${NOPE}", "${16384}", "$[-1]", "$[]", "$<1>", "$<0,1>",
                       "$<128,1>", "$<'ab',1>", "$%G0", "$%0", "$%00", "€ in GBK is fine but ☃ is not"};
  for (const char *text : bad) {
    std::string stored, error;
    EXPECT_FALSE(EncodeText(text, "GBK", stored, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string stored, error;
  EXPECT_FALSE(EncodeText("abc$q", "GBK", stored, error));
  // The failure position is reported as a character count; for "abc$q" the message must contain
  // "character 3".
  EXPECT_NE(error.find("character 3"), std::string::npos) << error;
  // An unknown code page name fails encoding as well.
  EXPECT_FALSE(EncodeText("x", "NO-SUCH-CODEPAGE", stored, error));
}

// Non-canonical stored bytes (broken codes, unconvertible text) must still
// come back exactly through the escape syntax.
TEST(text, DecodingIsExactForArbitraryBytes) {
  // A fixed seed makes the 3000 inputs the same on every run.
  std::mt19937 rng(1234);
  const char *pages[] = {"GBK", "CP1252", "UTF-8"};
  const std::string hard = B({252, 253, 254, 255, 0x80, 0x81, 0xFE, '$', '\\', 'a', 0x40, 0x7F, 1});
  for (int i = 0; i < 3000; i++) {
    std::string stored;
    // Lengths run from 0 to 11, so the empty input is covered too.
    int n = (int)(rng() % 12);
    for (int k = 0; k < n; k++)
      stored += rng() % 2 ? hard[rng() % hard.size()] : (char)(1 + rng() % 255);
    const char *cp = pages[i % 3];
    std::string text = DecodeText(stored, cp), back, error;
    ASSERT_TRUE(EncodeText(text, cp, back, error)) << text << ": " << error;
    // Decoding and then encoding again must give back the same bytes for each of the three code
    // pages.
    ASSERT_EQ(back, stored) << cp << " " << text;
  }
}
