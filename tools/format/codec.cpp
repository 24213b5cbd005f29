#include "codec.h"

#include <lzma.h>

#include <cstdlib>

#include "../../format/records.h"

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

bool CompressStream(const Bytes &input, const CompressOptions &options, Bytes &out,
                    std::string &error) {
  lzma_options_lzma lz;
  uint32_t preset = (uint32_t)options.preset | (options.extreme ? LZMA_PRESET_EXTREME : 0);
  if (options.preset < 0 || options.preset > 9 || lzma_lzma_preset(&lz, preset)) {
    error = "invalid compression preset " + std::to_string(options.preset);
    return false;
  }
  if (options.dictSize) {
    lz.dict_size = options.dictSize;
  } else {
    // The runtime's memory is the dictionary plus a little: never more than the data needs.
    uint32_t need = LZMA_DICT_SIZE_MIN;
    while (need < input.size() && need < lz.dict_size) need <<= 1;
    if (need < lz.dict_size) lz.dict_size = need;
  }
  if (lz.dict_size < LZMA_DICT_SIZE_MIN) {
    error = "dictionary size below 4096";
    return false;
  }
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &lz}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
    error = "the LZMA encoder cannot be set up (dictionary size " + std::to_string(lz.dict_size) + ")";
    return false;
  }
  out.clear();
  out.push_back((uint8_t)(lz.lc + 9 * lz.lp + 45 * lz.pb));
  AppendLe32(out, lz.dict_size);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  uint8_t buffer[65536];
  lzma_ret ret;
  do {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    ret = lzma_code(&stream, LZMA_FINISH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
  } while (ret == LZMA_OK);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) {
    error = "LZMA compression failed (code " + std::to_string((int)ret) + ")";
    return false;
  }
  return true;
}

DecodeResult DecompressStream(const uint8_t *data, size_t size, size_t limit) {
  DecodeResult r;
  if (size < LZMA_PROPS_SIZE) {
    r.error = "the stream is shorter than its 5 properties bytes";
    return r;
  }
  r.properties = data[0];
  r.dictSize = Le32(data + 1);
  lzma_filter filter = {LZMA_FILTER_LZMA1, nullptr};
  if (lzma_properties_decode(&filter, nullptr, data, LZMA_PROPS_SIZE) != LZMA_OK) {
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
