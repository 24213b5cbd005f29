// The five properties bytes in front of the payload's raw LZMA1 stream, their
// one check and their one encoder: the runtime refuses what the check
// refuses before its decoder allocates anything, the tools report the same,
// and the builder never writes a stream the runtime would refuse.
//
// Byte 0 is lc + 9 * (lp + 5 * pb), bytes 1..4 the dictionary size (u32).
// Plain code, no allocation.
#ifndef SATCHEL_FORMAT_LZMA_PROPS_H
#define SATCHEL_FORMAT_LZMA_PROPS_H

#include "records.h"

enum {
  LZMA_PROPS_LC_LP_MAX = 4,  // lc + lp; liblzma's encoder never writes more
  LZMA_PROPS_PB_MAX = 4,
};

// The faults of a properties header, in the order they are checked.
enum LzmaPropsFault {
  LZMA_PROPS_OK,
  LZMA_PROPS_DICT_TOO_LARGE,  // above LZMA_DICT_SIZE_MAX
  LZMA_PROPS_BAD_BYTE,        // pb above 4 (byte 0 above 224), or lc or lp alone above 4
  LZMA_PROPS_LC_LP,           // lc + lp above 4
};

struct LzmaProps {
  uint32_t lc;  // literal context bits
  uint32_t lp;  // literal position bits
  uint32_t pb;  // position bits
  uint32_t dictSize;
};

/**
 * \brief       Checks lc, lp, pb and the dictionary size
 *
 * \return      LZMA_PROPS_OK, or the first LzmaPropsFault.
 */
static inline int CheckLzmaProps(const LzmaProps *p) {
  if (p->dictSize > LZMA_DICT_SIZE_MAX) return LZMA_PROPS_DICT_TOO_LARGE;
  if (p->pb > LZMA_PROPS_PB_MAX || p->lc > LZMA_PROPS_LC_LP_MAX || p->lp > LZMA_PROPS_LC_LP_MAX) return LZMA_PROPS_BAD_BYTE;
  if (p->lc + p->lp > LZMA_PROPS_LC_LP_MAX) return LZMA_PROPS_LC_LP;
  return LZMA_PROPS_OK;
}

/**
 * \brief       Decodes and checks the LZMA_PROPS_SIZE bytes at `in`
 *
 * \param       out     Set whatever the result (lc, lp, pb are meaningless
 *                      after LZMA_PROPS_BAD_BYTE)
 *
 * \return      As CheckLzmaProps.
 */
static inline int DecodeLzmaProps(const uint8_t *in, LzmaProps *out) {
  uint32_t d = in[0];
  out->lc = d % 9;
  out->lp = d / 9 % 5;
  out->pb = d / 45;
  out->dictSize = in[1] | in[2] << 8 | in[3] << 16 | (uint32_t)in[4] << 24;
  return CheckLzmaProps(out);
}

/**
 * \brief       Encodes checked properties into the LZMA_PROPS_SIZE bytes at `out`
 *
 * \return      As CheckLzmaProps; nothing is written unless LZMA_PROPS_OK.
 */
static inline int EncodeLzmaProps(const LzmaProps *p, uint8_t *out) {
  int fault = CheckLzmaProps(p);
  if (fault != LZMA_PROPS_OK) return fault;
  out[0] = (uint8_t)(p->lc + 9 * (p->lp + 5 * p->pb));
  for (int i = 0; i < 4; i++) out[1 + i] = (uint8_t)(p->dictSize >> 8 * i);
  return LZMA_PROPS_OK;
}

#endif
