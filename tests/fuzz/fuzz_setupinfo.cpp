// setupinfo's reader and renderers on fuzzed setups. FUZZ_SETUPINFO_STREAM:
// the input is the decompressed payload stream (header item, then items),
// compressed and framed with a valid CRC here, so that mutations get past
// the CRC and reach the stream and script readers.
#include <cstdint>

#include "image/assemble.h"
#include "setupinfo/inspect.h"

using namespace satchel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes input(data, data + size);
#ifdef FUZZ_SETUPINFO_STREAM
  static const Bytes prefix(PAYLOAD_ALIGN, 0);
  CompressOptions co;
  co.preset = 0;
  co.dictSize = 1 << 16;
  Bytes compressed;
  std::string error;
  if (!CompressStream(input, co, compressed, error)) return 0;
  input = FramePayload(prefix, compressed, 0, size >= 4 ? Le32(data) : 0);
#endif
  InspectSettings settings;
  settings.limit = (size_t)64 << 20;
  Inspection in = Inspect(input, settings);
  std::string text = RenderText(in, TextParts{});
  std::string json = in.report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return (int)(text.empty() && json.empty());
}
