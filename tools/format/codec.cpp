/*
 * Computes and combines CRC-32 values and decodes the payload's raw LZMA1 stream with liblzma.
 * DecompressPieces reads the 5 properties bytes, validates them with the runtime's DecodeLzmaProps
 * and then with liblzma, and sets up a raw decoder. It then alternates between refilling a 64 KiB
 * input buffer through ReadAt and draining at most 64 KiB of output into the sink. It stops at the
 * end marker, the output limit, a sink refusal, truncation or an error. DecompressStream wraps it
 * for an in-memory buffer and collects the output in DecodeResult.out.
 */
#include "codec.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "../../format/lzma_props.h"

namespace satchel {

// Table-driven reflected CRC-32 with inversion before and after. Passing the previous result as
// `crc` continues a running checksum. The 256-entry table is filled on the first call.
uint32_t Crc32Update(uint32_t crc, const uint8_t *data, size_t size) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < size; i++) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Appending n zero bits to the message is a linear map of the CRC register:
// a 32x32 matrix over GF(2), squared for each doubling of n.
static uint32_t Gf2Times(const uint32_t *matrix, uint32_t vector) {
  // Multiplies over GF(2): XORs the matrix rows selected by the set bits of `vector`, low bit
  // first.
  uint32_t sum = 0;
  for (; vector; vector >>= 1, matrix++)
    if (vector & 1) sum ^= *matrix;
  return sum;
}

static void Gf2Square(uint32_t *square, const uint32_t *matrix) {
  for (int n = 0; n < 32; n++) square[n] = Gf2Times(matrix, matrix[n]);
}

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  if (lengthB == 0) return crcA;
  uint32_t even[32], odd[32];
  // The operator for one zero bit: bit 0 shifts out and brings in the polynomial, and every other
  // bit n moves to n-1.
  odd[0] = 0xEDB88320u;  // one zero bit
  for (int n = 1; n < 32; n++) odd[n] = 1u << (n - 1);
  Gf2Square(even, odd);  // two zero bits
  Gf2Square(odd, even);  // four
  // Each pass: the operator for the next power of two of zero bytes.
  do {
    Gf2Square(even, odd);
    // The first pass squares four bits into eight, so bit 0 of lengthB applies one zero byte; each
    // later pass doubles the count. Example: lengthB 5 applies the 1-byte operator, skips the
    // 2-byte one, then applies the 4-byte one.
    if (lengthB & 1) crcA = Gf2Times(even, crcA);
    lengthB >>= 1;
    if (!lengthB) break;
    Gf2Square(odd, even);
    if (lengthB & 1) crcA = Gf2Times(odd, crcA);
    lengthB >>= 1;
  } while (lengthB);
  return crcA ^ crcB;
}

DecodeResult DecompressPieces(const ReadAt &read, uint64_t size, uint64_t limit, const PieceSink &sink) {
  DecodeResult r;
  uint8_t props[LZMA_PROPS_SIZE];
  if (size < LZMA_PROPS_SIZE) {
    r.error = "the stream is shorter than its 5 properties bytes";
    return r;
  }
  if (!read(0, props, LZMA_PROPS_SIZE)) {
    r.error = "the stream cannot be read";
    return r;
  }
  // Recorded before validation, so a refused header still shows up in the result.
  r.properties = props[0];
  r.dictSize = Le32(props + 1);
  // The runtime's own check first: what it refuses is refused here alike.
  LzmaProps checked;
  int fault = DecodeLzmaProps(props, &checked);
  // Only the too-large dictionary gets its own message. Any other runtime fault, or liblzma
  // refusing the header, is reported as a bad properties byte.
  if (fault == LZMA_PROPS_DICT_TOO_LARGE) {
    r.error = "dictionary size " + std::to_string(r.dictSize) + " above the runtime's limit of " +
              std::to_string(LZMA_DICT_SIZE_MAX);
    return r;
  }
  lzma_filter filter = {LZMA_FILTER_LZMA1, nullptr};
  if (fault != LZMA_PROPS_OK || lzma_properties_decode(&filter, nullptr, props, LZMA_PROPS_SIZE) != LZMA_OK) {
    r.error = "invalid LZMA properties byte " + std::to_string(props[0]);
    return r;
  }
  r.consumed = LZMA_PROPS_SIZE;
  // No distance can reach further back than the output limit, so a bigger
  // dictionary would only cost memory.
  lzma_options_lzma *lz = (lzma_options_lzma *)filter.options;
  // Example: with a limit of 1 MiB, a header declaring 64 MiB decodes with a 1 MiB dictionary. A
  // limit below the minimum still gets the minimum.
  uint64_t cap = limit < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : limit;
  if (lz->dict_size > cap) lz->dict_size = (uint32_t)cap;
  if (lz->dict_size < LZMA_DICT_SIZE_MIN) lz->dict_size = LZMA_DICT_SIZE_MIN;
  lzma_filter filters[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_decoder(&stream, filters);
  std::free(filter.options);
  if (ret != LZMA_OK) {
    r.error = ret == LZMA_MEM_ERROR ? "out of memory for the LZMA dictionary"
                                    : "the LZMA decoder cannot be set up (code " + std::to_string((int)ret) + ")";
    return r;
  }
  // Heap buffers: the decoder may run on a small stack (a fuzzing thread).
  Bytes in(65536), outBuffer(65536);
  uint64_t fed = LZMA_PROPS_SIZE;
  for (;;) {
    if (stream.avail_in == 0 && fed < size) {
      size_t n = (size_t)std::min<uint64_t>(in.size(), size - fed);
      if (!read(fed, in.data(), n)) {
        r.error = "the stream cannot be read";
        break;
      }
      stream.next_in = in.data();
      stream.avail_in = n;
      fed += n;
    }
    stream.next_out = outBuffer.data();
    // `produced` never exceeds `limit`, so `room` cannot wrap. When it reaches zero, the stop is
    // marked `limited` rather than treated as an error.
    uint64_t room = limit - r.produced;
    stream.avail_out = room < outBuffer.size() ? (size_t)room : outBuffer.size();
    if (stream.avail_out == 0) {
      r.limited = true;
      break;
    }
    ret = lzma_code(&stream, stream.avail_in || fed < size ? LZMA_RUN : LZMA_FINISH);
    size_t produced = (size_t)(stream.next_out - outBuffer.data());
    r.produced += produced;
    // The sink receives each piece before the end check, so output from the call that reaches the
    // marker is still delivered.
    if (produced && !sink(outBuffer.data(), produced)) {
      r.stopped = true;
      break;
    }
    if (ret == LZMA_STREAM_END) {
      r.complete = true;
      break;
    }
    bool noInput = stream.avail_in == 0 && fed >= size;
    // BUF_ERROR, or no progress with no input left, ends the loop with `complete` false and no
    // error, which callers read as truncation.
    if (ret == LZMA_BUF_ERROR || (ret == LZMA_OK && produced == 0 && noInput)) break;
    // Running out of input mid-symbol is a truncation, not damage.
    if (ret == LZMA_DATA_ERROR && noInput) break;
    if (ret != LZMA_OK) {
      r.error = ret == LZMA_MEM_ERROR ? "out of memory for the LZMA dictionary"
                                      : "corrupt compressed data";
      break;
    }
  }
  // Input handed in but not yet used is subtracted, so `consumed` is the properties plus what the
  // decoder actually took.
  r.consumed = fed - stream.avail_in;
  lzma_end(&stream);
  return r;
}

DecodeResult DecompressStream(const uint8_t *data, size_t size, size_t limit,
                              const std::function<bool(const Bytes &out)> &keepGoing) {
  Bytes out;
  DecodeResult r = DecompressPieces(
      [&](uint64_t at, uint8_t *to, size_t n) {
        std::memcpy(to, data + at, n);
        return true;
      },
      size, limit,
      [&](const uint8_t *piece, size_t n) {
        out.insert(out.end(), piece, piece + n);
        return !keepGoing || keepGoing(out);
      });
  r.out = std::move(out);
  return r;
}

}  // namespace satchel
