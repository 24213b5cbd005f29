#include <random>

#include "support.h"

static uint32_t BitwiseCrc(uint32_t crc, const uint8_t *p, size_t n) {
  crc = ~crc;
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; k++) crc = crc & 1 ? crc >> 1 ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, KnownVectors) {
  struct Case {
    const char *text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case &c : cases) EXPECT_EQ(c.crc, Crc32Update(0, c.text, (uint32_t)strlen(c.text))) << c.text;
  uint8_t zeros[32] = {};
  EXPECT_EQ(0x190A55ADu, Crc32Update(0, zeros, sizeof zeros));
}

TEST(Crc32, ZeroLengthKeepsValue) {
  EXPECT_EQ(0x12345678u, Crc32Update(0x12345678u, "x", 0));
  EXPECT_EQ(0u, Crc32Update(0, nullptr, 0));
}

// Every length and alignment against the bytewise reference, and chained
// calls split at random points equal one call over the whole.
TEST(Crc32, MatchesBitwiseReferenceAtAnyAlignmentAndSplit) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> data(4096 + 16);
  for (auto &b : data) b = (uint8_t)rng();
  for (int trial = 0; trial < 3000; trial++) {
    size_t start = rng() % 16, length = rng() % 4096;
    if (trial < 64) length = trial;  // all the short tails
    const uint8_t *p = data.data() + start;
    uint32_t expected = BitwiseCrc(0, p, length);
    ASSERT_EQ(expected, Crc32Update(0, p, (uint32_t)length)) << start << " " << length;
    size_t split = length ? rng() % length : 0;
    uint32_t chained = Crc32Update(Crc32Update(0, p, (uint32_t)split), p + split, (uint32_t)(length - split));
    ASSERT_EQ(expected, chained) << start << " " << length << " " << split;
  }
}
