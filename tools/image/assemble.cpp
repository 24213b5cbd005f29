#include "assemble.h"

namespace satchel {

Bytes PadRuntime(const Bytes &runtime) {
  Bytes prefix = runtime;
  size_t size = prefix.size() < (size_t)PAYLOAD_ALIGN ? (size_t)PAYLOAD_ALIGN : prefix.size();
  size = (size + PAYLOAD_ALIGN - 1) / PAYLOAD_ALIGN * PAYLOAD_ALIGN;
  prefix.resize(size, 0);
  return prefix;
}

bool AssembleSetup(const Bytes &prefix, const Bytes &stream, uint32_t flags, const CompressOptions &compression,
                   Bytes &out, std::string &error) {
  Bytes compressed;
  if (!CompressStream(stream, compression, compressed, error)) return false;
  uint32_t headerSize = stream.size() >= 4 ? Le32(stream.data()) : 0;
  out = FramePayload(PadRuntime(prefix), compressed, flags, headerSize);
  return true;
}

}  // namespace satchel
