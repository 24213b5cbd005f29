// CRC-32 of zlib (reflected, polynomial 0xEDB88320, inverted on entry and
// exit). Verification of the whole executable is the first thing every user
// waits for, so it runs slicing-by-16: sixteen bytes per step through sixteen
// tables. The tables are built on first use, which keeps their 16 KB out of
// the executable file. Where the processor multiplies without carries, the
// folding path (crc32_fold.cpp) takes the long runs instead.
#include "crc32.h"

#include "payload.h"

enum { CRC_SLICES = 16 };
static uint32_t gCrcTable[CRC_SLICES][256];

static void BuildCrcTables() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = c >> 1 ^ (0xEDB88320u & -(c & 1));
    gCrcTable[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++)
    for (int t = 1; t < CRC_SLICES; t++)
      gCrcTable[t][i] = gCrcTable[t - 1][i] >> 8 ^ gCrcTable[0][gCrcTable[t - 1][i] & 0xFF];
}

uint32_t Crc32Portable(uint32_t crc, const void *bytes, uint32_t length) {
  if (!length) return crc;
  // The last table entry is nonzero once the build has finished.
  if (!gCrcTable[CRC_SLICES - 1][255]) BuildCrcTables();
  const uint32_t(*t)[256] = gCrcTable;
  const uint8_t *p = (const uint8_t *)bytes;
  uint32_t c = ~crc;
  while (length && ((uintptr_t)p & 3)) {
    c = c >> 8 ^ t[0][(c ^ *p++) & 0xFF];
    length--;
  }
  for (; length >= 16; length -= 16, p += 16) {
    const uint32_t *w = (const uint32_t *)p;
    uint32_t a = c ^ w[0], b = w[1], d = w[2], e = w[3];
    c = t[15][a & 0xFF] ^ t[14][a >> 8 & 0xFF] ^ t[13][a >> 16 & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][b >> 8 & 0xFF] ^ t[9][b >> 16 & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][d >> 8 & 0xFF] ^ t[5][d >> 16 & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][e >> 8 & 0xFF] ^ t[1][e >> 16 & 0xFF] ^ t[0][e >> 24];
  }
  while (length--) c = c >> 8 ^ t[0][(c ^ *p++) & 0xFF];
  return ~c;
}

// 0 not yet decided, 1 portable, 2 folding.
static int gCrcPath;

uint32_t Crc32Update(uint32_t crc, const void *bytes, uint32_t length) {
  if (!gCrcPath) gCrcPath = Crc32FoldingAvailable() ? 2 : 1;
  return gCrcPath == 2 ? Crc32Folding(crc, bytes, length) : Crc32Portable(crc, bytes, length);
}
