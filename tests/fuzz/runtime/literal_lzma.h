// A raw LZMA1 stream that codes every byte as a literal, with lc = lp = pb = 0,
// followed by the end-of-payload marker. The fuzz driver re-encodes each
// mutated stream with it: the Windows liblzma decodes only, and a literal
// coder is a few dozen lines against the format, not against any library.
#ifndef SATCHEL_FUZZ_LITERAL_LZMA_H
#define SATCHEL_FUZZ_LITERAL_LZMA_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace literal_lzma {

struct RangeEncoder {
  std::vector<uint8_t> &out;
  uint64_t low = 0;
  uint32_t range = 0xFFFFFFFFu;
  uint8_t cache = 0;
  uint64_t cacheSize = 1;

  explicit RangeEncoder(std::vector<uint8_t> &o) : out(o) {}

  void ShiftLow() {
    if ((uint32_t)low < 0xFF000000u || (low >> 32) != 0) {
      uint8_t carry = (uint8_t)(low >> 32);
      uint8_t temp = cache;
      do {
        out.push_back((uint8_t)(temp + carry));
        temp = 0xFF;
      } while (--cacheSize != 0);
      cache = (uint8_t)((uint32_t)low >> 24);
    }
    cacheSize++;
    low = (uint32_t)low << 8;
  }

  void Bit(uint16_t *prob, int bit) {
    uint32_t bound = (range >> 11) * *prob;
    if (!bit) {
      range = bound;
      *prob = (uint16_t)(*prob + ((2048 - *prob) >> 5));
    } else {
      low += bound;
      range -= bound;
      *prob = (uint16_t)(*prob - (*prob >> 5));
    }
    while (range < (1u << 24)) {
      range <<= 8;
      ShiftLow();
    }
  }

  void Direct(uint32_t value, int bits) {
    while (bits--) {
      range >>= 1;
      if ((value >> bits) & 1) low += range;
      while (range < (1u << 24)) {
        range <<= 8;
        ShiftLow();
      }
    }
  }

  void Tree(uint16_t *probs, int bits, uint32_t symbol) {
    uint32_t m = 1;
    while (bits--) {
      int bit = (symbol >> bits) & 1;
      Bit(&probs[m], bit);
      m = m << 1 | bit;
    }
  }

  void ReverseTree(uint16_t *probs, int bits, uint32_t symbol) {
    uint32_t m = 1;
    while (bits--) {
      int bit = symbol & 1;
      symbol >>= 1;
      Bit(&probs[m], bit);
      m = m << 1 | bit;
    }
  }

  void Flush() {
    for (int i = 0; i < 5; i++) ShiftLow();
  }
};

// Properties byte 0 (lc 0, lp 0, pb 0) and the dictionary size, then the
// literals; the state machine stays in state 0 because no match is coded.
inline std::vector<uint8_t> Encode(const uint8_t *data, size_t size, uint32_t dictSize = 1 << 16) {
  std::vector<uint8_t> out = {0, (uint8_t)dictSize, (uint8_t)(dictSize >> 8), (uint8_t)(dictSize >> 16),
                              (uint8_t)(dictSize >> 24)};
  out.reserve(size + size / 8 + 32);
  const uint16_t kHalf = 1024;
  uint16_t isMatch = kHalf, isRep = kHalf, lenChoice = kHalf;
  uint16_t literal[0x300], lenLow[8], posSlot[64], align[16];
  for (auto &p : literal) p = kHalf;
  for (auto &p : lenLow) p = kHalf;
  for (auto &p : posSlot) p = kHalf;
  for (auto &p : align) p = kHalf;
  RangeEncoder rc(out);
  for (size_t i = 0; i < size; i++) {
    rc.Bit(&isMatch, 0);
    rc.Tree(literal, 8, data[i]);
  }
  // End marker: a match of length 2 at distance 0xFFFFFFFF (slot 63: 26
  // direct bits and 4 align bits, all ones).
  rc.Bit(&isMatch, 1);
  rc.Bit(&isRep, 0);
  rc.Bit(&lenChoice, 0);
  rc.Tree(lenLow, 3, 0);
  rc.Tree(posSlot, 6, 63);
  rc.Direct(0x3FFFFFFu, 26);
  rc.ReverseTree(align, 4, 15);
  rc.Flush();
  return out;
}

}  // namespace literal_lzma

#endif
