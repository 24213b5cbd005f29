// CRC-32 and the payload's raw LZMA1 stream (5 properties bytes, then the
// range-coded data ending with the end-of-payload marker).
#ifndef SATCHEL_TOOLS_CODEC_H
#define SATCHEL_TOOLS_CODEC_H

#include <functional>

#include "bytes.h"

namespace satchel {

// zlib CRC-32; chains like the runtime's Crc32Update (start with 0).
uint32_t Crc32Update(uint32_t crc, const uint8_t *data, size_t size);

struct CompressOptions {
  int preset = 9;
  bool extreme = false;
  uint32_t dictSize = 0;  // 0: the smallest power of two >= the input, within the preset's
  int lc = -1, lp = -1, pb = -1;  // literal context, literal position, position bits; -1: the preset's
};

// Returns false with `error` set when liblzma refuses (compress.cpp: native only).
bool CompressStream(const Bytes &input, const CompressOptions &options, Bytes &out,
                    std::string &error);

struct DecodeResult {
  Bytes out;               // DecompressStream only
  uint64_t produced = 0;   // bytes of output
  bool complete = false;   // end-of-payload marker reached
  bool limited = false;    // stopped at the output limit
  size_t consumed = 0;     // compressed bytes used, properties included
  uint8_t properties = 0;
  uint32_t dictSize = 0;
  bool stopped = false;    // the caller's keepGoing said stop
  std::string error;       // empty: no decoder error (truncation is !complete)
};

// The input read in pieces: `read` fills `out` with n bytes from `at` (an
// offset into the compressed data); false is a read error.
using ReadAt = std::function<bool(uint64_t at, uint8_t *out, size_t n)>;
// The output handed on in pieces; false stops the decoding there (`stopped`).
using PieceSink = std::function<bool(const uint8_t *data, size_t n)>;

// Decodes `size` compressed bytes read through `read` as far as the data
// allows, never more than `limit` bytes out, holding nothing but the
// decoder and two buffers.
DecodeResult DecompressPieces(const ReadAt &read, uint64_t size, uint64_t limit, const PieceSink &sink);

// Decodes as far as the data allows; never reads outside [data, data + size)
// and never produces more than `limit` bytes.
// keepGoing (optional) sees the output after each piece; false stops the
// decoding there (`stopped`).
DecodeResult DecompressStream(const uint8_t *data, size_t size, size_t limit,
                              const std::function<bool(const Bytes &out)> &keepGoing = nullptr);

}  // namespace satchel

#endif
