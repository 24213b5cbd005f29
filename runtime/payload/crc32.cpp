// CRC-32 of zlib (reflected, polynomial 0xEDB88320, inverted on entry and
// exit). Verification of the whole executable is the first thing every user
// waits for, so it runs slicing-by-8: eight bytes per step through eight
// tables. The tables are built on first use, which keeps their 8 KB out of
// the executable file.
#include "../rt.h"

static uint32_t gCrcTable[8][256];

static void BuildCrcTables() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = c >> 1 ^ (0xEDB88320u & -(c & 1));
    gCrcTable[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++)
    for (int t = 1; t < 8; t++)
      gCrcTable[t][i] = gCrcTable[t - 1][i] >> 8 ^ gCrcTable[0][gCrcTable[t - 1][i] & 0xFF];
}

uint32_t Crc32Update(uint32_t crc, const void *bytes, uint32_t length) {
  if (!length) return crc;
  // The last table entry is nonzero once the build has finished.
  if (!gCrcTable[7][255]) BuildCrcTables();
  const uint32_t(*t)[256] = gCrcTable;
  const uint8_t *p = (const uint8_t *)bytes;
  uint32_t c = ~crc;
  while (length && ((uintptr_t)p & 3)) {
    c = c >> 8 ^ t[0][(c ^ *p++) & 0xFF];
    length--;
  }
  for (; length >= 8; length -= 8, p += 8) {
    uint32_t a = c ^ *(const uint32_t *)p;
    uint32_t b = *(const uint32_t *)(p + 4);
    c = t[7][a & 0xFF] ^ t[6][a >> 8 & 0xFF] ^ t[5][a >> 16 & 0xFF] ^ t[4][a >> 24] ^
        t[3][b & 0xFF] ^ t[2][b >> 8 & 0xFF] ^ t[1][b >> 16 & 0xFF] ^ t[0][b >> 24];
  }
  while (length--) c = c >> 8 ^ t[0][(c ^ *p++) & 0xFF];
  return ~c;
}
