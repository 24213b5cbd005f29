// CRC-32 by folding with carry-less multiplication (PCLMULQDQ): four 128-bit
// lanes fold 64 bytes per step, then fold to one lane, to 64 bits, and a
// Barrett reduction gives the 32-bit remainder. The constants are powers of x
// modulo the reflected polynomial 0xEDB88320. Chosen at run time where the
// processor has the instruction; verification then runs near reading speed.
#include "crc32.h"

#include <cpuid.h>
#include <wmmintrin.h>

bool Crc32FoldingAvailable() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_PCLMUL) && (d & bit_SSE2);
}

alignas(16) static const uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};  // x^(512+32), x^(512-32)
alignas(16) static const uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};  // x^(128+32), x^(128-32)
alignas(16) static const uint64_t kFold64[2] = {0x0163cd6124, 0};            // x^64
alignas(16) static const uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};  // P(x), floor(x^64 / P(x))

#define CLMUL(a, b, which) _mm_clmulepi64_si128(a, b, which)

// Folds x into the next 16 bytes y: (x.low * k.low) ^ (x.high * k.high) ^ y.
__attribute__((target("pclmul,sse2"))) static inline __m128i Fold(__m128i x, __m128i k, __m128i y) {
  return _mm_xor_si128(_mm_xor_si128(CLMUL(x, k, 0x00), CLMUL(x, k, 0x11)), y);
}

// The stack of a 32-bit Windows thread is only 4-byte aligned: realign it
// for the 16-byte vector spills.
__attribute__((target("pclmul,sse2"), force_align_arg_pointer)) static uint32_t FoldBlocks(
    uint32_t state, const uint8_t *p, uint32_t length) {
  // length >= 64 and a multiple of 16; state is the inverted CRC register.
  const __m128i *v = (const __m128i *)p;
  __m128i x1 = _mm_xor_si128(_mm_loadu_si128(v), _mm_cvtsi32_si128((int)state));
  __m128i x2 = _mm_loadu_si128(v + 1), x3 = _mm_loadu_si128(v + 2), x4 = _mm_loadu_si128(v + 3);
  v += 4;
  length -= 64;
  __m128i k = _mm_load_si128((const __m128i *)kFold4);
  for (; length >= 64; length -= 64, v += 4) {
    x1 = Fold(x1, k, _mm_loadu_si128(v));
    x2 = Fold(x2, k, _mm_loadu_si128(v + 1));
    x3 = Fold(x3, k, _mm_loadu_si128(v + 2));
    x4 = Fold(x4, k, _mm_loadu_si128(v + 3));
  }
  k = _mm_load_si128((const __m128i *)kFold1);
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  for (; length >= 16; length -= 16, v++) x1 = Fold(x1, k, _mm_loadu_si128(v));

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), CLMUL(x1, k, 0x10));
  k = _mm_loadl_epi64((const __m128i *)kFold64);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), CLMUL(_mm_and_si128(x1, low32), k, 0x00));
  // Barrett reduction to 32 bits.
  k = _mm_load_si128((const __m128i *)kBarrett);
  __m128i t = CLMUL(_mm_and_si128(x1, low32), k, 0x10);
  t = CLMUL(_mm_and_si128(t, low32), k, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(x1, 4));
}

uint32_t Crc32Folding(uint32_t crc, const void *bytes, uint32_t length) {
  const uint8_t *p = (const uint8_t *)bytes;
  uint32_t blocks = length >= 64 ? length & ~15u : 0;
  if (blocks) {
    crc = ~FoldBlocks(~crc, p, blocks);
    p += blocks;
    length -= blocks;
  }
  return Crc32Portable(crc, p, length);
}
