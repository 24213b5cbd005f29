// CRC-32 and the payload's raw LZMA1 stream (5 properties bytes, then the
// range-coded data ending with the end-of-payload marker).
#ifndef SATCHEL_TOOLS_CODEC_H
#define SATCHEL_TOOLS_CODEC_H

#include <functional>

#include "bytes.h"

namespace satchel {

// zlib CRC-32; chains like the runtime's Crc32Update (start with 0).
uint32_t Crc32Update(uint32_t crc, const uint8_t *data, size_t size);
// The CRC-32 of A followed by B from the CRC-32 of each and B's length.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

struct CompressOptions {
  int preset = 9;
  bool extreme = false;
  uint32_t dictSize = 0;  // 0: the smallest power of two >= the input, within the preset's
  int lc = -1, lp = -1, pb = -1;  // literal context, literal position, position bits; -1: the preset's
  int threads = 2;  // 2: the match finder on threads of its own; 1: all on the caller's (same output)
};

// The input pulled in pieces: up to `n` bytes into `out`, `got` set to the
// count (0 at the end); false is a read error (the source keeps its message).
using PieceSource = std::function<bool(uint8_t *out, size_t n, size_t &got)>;
// The output handed on in pieces; false stops the work there.
using PieceSink = std::function<bool(const uint8_t *data, size_t n)>;

// Compresses what `read` yields into the payload's stream (the properties,
// then the data ending with the end marker), handed to `write` in pieces;
// `size` is the input's size (it picks the dictionary when
// options.dictSize is 0). The match finder runs on threads of its own.
// Holds only the encoder's memory. False with `error` set when the options
// are refused or compression fails (compress.cpp: native only); a false from
// `read` or `write` leaves `error` empty for the caller to fill.
bool CompressPieces(const PieceSource &read, uint64_t size, const CompressOptions &options, const PieceSink &write,
                    std::string &error);
// The same on a buffer.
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
