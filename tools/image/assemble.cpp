/*
 * Writes a setup file in this order: the runtime padded to PAYLOAD_ALIGN, a PayloadHeader, the
 * compressed payload stream and, unless PH_NO_CRC is set, a 4-byte CRC. AssembleSetupPieces
 * streams through a SetupWriter. Its `write` appends, and its `patch` rewrites the header in place
 * once the compressed length is known. The CRC of the data is summed as the data passes, then
 * combined with the CRC of the prefix tail and the final header. AssembleSetup adapts in-memory
 * buffers to this path.
 */
#include "assemble.h"

#include <algorithm>

#include "../../format/layout.h"
#include "../format/payload.h"

namespace satchel {

Bytes PadRuntime(const Bytes &runtime) {
  Bytes prefix = runtime;
  // The runtime is raised to at least one PAYLOAD_ALIGN block and then rounded up to a multiple of
  // it. An empty runtime becomes one zero block, and PAYLOAD_ALIGN+1 bytes become two blocks.
  size_t size = prefix.size() < (size_t)PAYLOAD_ALIGN ? (size_t)PAYLOAD_ALIGN : prefix.size();
  size = (size + PAYLOAD_ALIGN - 1) / PAYLOAD_ALIGN * PAYLOAD_ALIGN;
  prefix.resize(size, 0);
  return prefix;
}

std::string CheckPayloadStreamSize(uint64_t size) {
  // An empty result means the size fits.
  if (size <= MAX_PAYLOAD_STREAM) return "";
  return "the payload would take " + std::to_string(size) + " bytes decompressed, more than the " +
         std::to_string((uint64_t)MAX_PAYLOAD_STREAM) + " a setup can address (signed 32-bit stream positions)";
}

bool AssembleSetupPieces(const Bytes &runtime, const PieceSource &stream, uint64_t streamSize, uint32_t headerSize,
                         uint32_t flags, const CompressOptions &compression, const SetupWriter &out,
                         std::string &error) {
  error = CheckPayloadStreamSize(streamSize);
  if (!error.empty()) return false;
  Bytes prefix = PadRuntime(runtime);
  bool crc = !(flags & PH_NO_CRC);
  PayloadHeader ph = NewPayloadHeader(flags, headerSize);
  // The header is written now and again with its length once the data is.
  if (!out.write(prefix.data(), prefix.size()) || !out.write((const uint8_t *)&ph, sizeof ph)) {
    error = "the setup cannot be written";
    return false;
  }
  uint64_t compressed = 0;
  uint32_t dataCrc = 0;
  bool writeFailed = false;
  // The sink sums the CRC over compressed bytes only. `writeFailed` lets the error below tell a
  // failed write apart from a compression or read failure.
  PieceSink sink = [&](const uint8_t *data, size_t n) {
    dataCrc = Crc32Update(dataCrc, data, n);
    compressed += n;
    writeFailed = !out.write(data, n);
    return !writeFailed;
  };
  if (!CompressPieces(stream, streamSize, compression, sink, error)) {
    if (writeFailed) error = "the setup cannot be written";
    else if (error.empty()) error = "the payload stream cannot be read";
    return false;
  }
  // The length counts the header, the data and the CRC, but not the prefix.
  uint64_t total = sizeof ph + compressed + (crc ? 4 : 0);
  if (total > 0xFFFFFFFFu) {
    error = "the compressed payload takes " + std::to_string(compressed) + " bytes: its length does not fit 32 bits";
    return false;
  }
  ph.totalLength = (uint32_t)total;
  // The CRC runs from PayloadCrcStart over the prefix, the header and the
  // data: the data's part was summed as it went by.
  size_t start = std::min<size_t>(PayloadCrcStart(prefix.size()), prefix.size());
  uint32_t lead = Crc32Update(0, prefix.data() + start, prefix.size() - start);
  lead = Crc32Update(lead, (const uint8_t *)&ph, sizeof ph);
  uint8_t sum[4];
  // Crc32Combine joins the two sums using the data length, so the data never has to be read back.
  PutLe32(sum, Crc32Combine(lead, dataCrc, compressed));
  if (!out.patch(prefix.size(), (const uint8_t *)&ph, sizeof ph) || (crc && !out.write(sum, sizeof sum))) {
    error = "the setup cannot be written";
    return false;
  }
  return true;
}

SetupWriter MemoryWriter(Bytes &out) {
  // The lambdas hold a reference to `out`, so `out` must outlive the writer. `patch` refuses any
  // range outside the bytes written so far.
  out.clear();
  SetupWriter writer;
  writer.write = [&out](const uint8_t *data, size_t n) {
    out.insert(out.end(), data, data + n);
    return true;
  };
  writer.patch = [&out](uint64_t where, const uint8_t *data, size_t n) {
    if (!InRange(where, n, out.size())) return false;
    std::copy(data, data + n, out.begin() + (ptrdiff_t)where);
    return true;
  };
  return writer;
}

bool AssembleSetup(const Bytes &prefix, const Bytes &stream, uint32_t flags, const CompressOptions &compression,
                   Bytes &out, std::string &error) {
  size_t at = 0;
  // Copies the stream in order and reports got = 0 at its end.
  PieceSource read = [&](uint8_t *to, size_t n, size_t &got) {
    got = std::min(n, stream.size() - at);
    std::copy(stream.begin() + (ptrdiff_t)at, stream.begin() + (ptrdiff_t)(at + got), to);
    at += got;
    return true;
  };
  // The header size is the stream's first four bytes read little-endian, or 0 when the stream is
  // shorter.
  uint32_t headerSize = stream.size() >= 4 ? Le32(stream.data()) : 0;
  return AssembleSetupPieces(prefix, read, stream.size(), headerSize, flags, compression, MemoryWriter(out), error);
}

}  // namespace satchel
