// The encoder half of the codec: native builds only (the Windows liblzma
// decodes only).
#include <lzma.h>

#include <algorithm>

#include "../../format/lzma_props.h"
#include "codec.h"
#include "progress.h"

namespace satchel {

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
  if (options.lc >= 0) lz.lc = (uint32_t)options.lc;
  if (options.lp >= 0) lz.lp = (uint32_t)options.lp;
  if (options.pb >= 0) lz.pb = (uint32_t)options.pb;
  if (lz.dict_size < LZMA_DICT_SIZE_MIN) {
    error = "dictionary size below 4096";
    return false;
  }
  // Only what the runtime's decoder accepts is written.
  uint8_t props[LZMA_PROPS_SIZE];
  LzmaProps checked = {lz.lc, lz.lp, lz.pb, lz.dict_size};
  switch (EncodeLzmaProps(&checked, props)) {
    case LZMA_PROPS_OK:
      break;
    case LZMA_PROPS_DICT_TOO_LARGE:
      error = "dictionary size above the runtime's limit of " + std::to_string(LZMA_DICT_SIZE_MAX);
      return false;
    default:
      error = "lc " + std::to_string(lz.lc) + ", lp " + std::to_string(lz.lp) + ", pb " + std::to_string(lz.pb) +
              ": the runtime takes pb up to 4 and lc + lp up to 4";
      return false;
  }
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &lz}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
    error = "the LZMA encoder cannot be set up (dictionary size " + std::to_string(lz.dict_size) + ")";
    return false;
  }
  out.assign(props, props + LZMA_PROPS_SIZE);
  ReportCompressing(input.size());
  // Fed in pieces, so that progress comes at a steady pace.
  const size_t kPiece = 256 << 10;
  size_t fed = 0;
  uint8_t buffer[65536];
  lzma_ret ret;
  do {
    if (!stream.avail_in && fed < input.size()) {
      stream.next_in = input.data() + fed;
      stream.avail_in = std::min(kPiece, input.size() - fed);
      fed += stream.avail_in;
    }
    size_t before = stream.avail_in;
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    ret = lzma_code(&stream, fed < input.size() ? LZMA_RUN : LZMA_FINISH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    ReportCompressed(before - stream.avail_in, sizeof buffer - stream.avail_out);
  } while (ret == LZMA_OK);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) {
    error = "LZMA compression failed (code " + std::to_string((int)ret) + ")";
    return false;
  }
  return true;
}

}  // namespace satchel
