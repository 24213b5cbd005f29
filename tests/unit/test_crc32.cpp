#include <random>

#include "payload/crc32.h"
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
// calls split at random points equal one call over the whole: for the path
// this processor takes and for each path on its own.
typedef uint32_t (*CrcFunction)(uint32_t, const void *, uint32_t);

static void CheckAgainstReference(CrcFunction crc32, int trials, size_t maxLength) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> data(maxLength + 16);
  for (auto &b : data) b = (uint8_t)rng();
  for (int trial = 0; trial < trials; trial++) {
    size_t start = rng() % 16, length = rng() % maxLength;
    if (trial < 200) length = trial;  // every short length, and the folding thresholds
    const uint8_t *p = data.data() + start;
    uint32_t seed = trial & 1 ? (uint32_t)rng() : 0;
    uint32_t expected = BitwiseCrc(seed, p, length);
    ASSERT_EQ(expected, crc32(seed, p, (uint32_t)length)) << start << " " << length;
    size_t split = length ? rng() % length : 0;
    uint32_t chained = crc32(crc32(seed, p, (uint32_t)split), p + split, (uint32_t)(length - split));
    ASSERT_EQ(expected, chained) << start << " " << length << " " << split;
  }
}

TEST(Crc32, MatchesBitwiseReferenceAtAnyAlignmentAndSplit) { CheckAgainstReference(Crc32Update, 3000, 4096); }

TEST(Crc32, PortablePathMatchesReference) { CheckAgainstReference(Crc32Portable, 3000, 4096); }

TEST(Crc32, FoldingPathMatchesReference) {
  if (!Crc32FoldingAvailable()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  CheckAgainstReference(Crc32Folding, 3000, 4096);
  CheckAgainstReference(Crc32Folding, 40, 1 << 20);  // long runs through the four lanes
}
