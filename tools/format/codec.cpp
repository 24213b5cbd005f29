#include "codec.h"

#include <lzma.h>

#include <cstdlib>

#include "../../format/lzma_props.h"

namespace satchel {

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

DecodeResult DecompressStream(const uint8_t *data, size_t size, size_t limit,
                              const std::function<bool(const Bytes &out)> &keepGoing) {
  DecodeResult r;
  if (size < LZMA_PROPS_SIZE) {
    r.error = "the stream is shorter than its 5 properties bytes";
    return r;
  }
  r.properties = data[0];
  r.dictSize = Le32(data + 1);
  // The runtime's own check first: what it refuses is refused here alike.
  LzmaProps props;
  int fault = DecodeLzmaProps(data, &props);
  if (fault == LZMA_PROPS_DICT_TOO_LARGE) {
    r.error = "dictionary size " + std::to_string(r.dictSize) + " above the runtime's limit of " +
              std::to_string(LZMA_DICT_SIZE_MAX);
    return r;
  }
  lzma_filter filter = {LZMA_FILTER_LZMA1, nullptr};
  if (fault != LZMA_PROPS_OK || lzma_properties_decode(&filter, nullptr, data, LZMA_PROPS_SIZE) != LZMA_OK) {
    r.error = "invalid LZMA properties byte " + std::to_string(data[0]);
    return r;
  }
  r.consumed = LZMA_PROPS_SIZE;
  // No distance can reach further back than the output limit, so a bigger
  // dictionary would only cost memory.
  lzma_options_lzma *lz = (lzma_options_lzma *)filter.options;
  uint64_t cap = limit < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : limit;
  if (lz->dict_size > cap) lz->dict_size = (uint32_t)cap;
  if (lz->dict_size < LZMA_DICT_SIZE_MIN) lz->dict_size = LZMA_DICT_SIZE_MIN;
  lzma_filter filters[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_decoder(&stream, filters);
  std::free(filter.options);
  if (ret != LZMA_OK) {
    r.error = "the LZMA decoder cannot be set up (code " + std::to_string((int)ret) + ")";
    return r;
  }
  stream.next_in = data + LZMA_PROPS_SIZE;
  stream.avail_in = size - LZMA_PROPS_SIZE;
  uint8_t buffer[65536];
  for (;;) {
    stream.next_out = buffer;
    size_t room = limit - r.out.size();
    stream.avail_out = room < sizeof buffer ? room : sizeof buffer;
    if (stream.avail_out == 0) {
      r.limited = true;
      break;
    }
    ret = lzma_code(&stream, stream.avail_in ? LZMA_RUN : LZMA_FINISH);
    size_t produced = (size_t)(stream.next_out - buffer);
    r.out.insert(r.out.end(), buffer, buffer + produced);
    if (keepGoing && produced && !keepGoing(r.out)) {
      r.stopped = true;
      break;
    }
    if (ret == LZMA_STREAM_END) {
      r.complete = true;
      break;
    }
    if (ret == LZMA_BUF_ERROR || (ret == LZMA_OK && produced == 0 && stream.avail_in == 0)) break;
    // Running out of input mid-symbol is a truncation, not damage.
    if (ret == LZMA_DATA_ERROR && stream.avail_in == 0) break;
    if (ret != LZMA_OK) {
      r.error = ret == LZMA_MEM_ERROR ? "out of memory for the LZMA dictionary"
                                      : "corrupt compressed data";
      break;
    }
  }
  r.consumed = LZMA_PROPS_SIZE + (size - LZMA_PROPS_SIZE - stream.avail_in);
  lzma_end(&stream);
  return r;
}

}  // namespace satchel
