// A setup file from a prefix and a decompressed payload stream: the stream
// compressed, framed by a PayloadHeader and followed by its CRC.
#ifndef SATCHEL_TOOLS_ASSEMBLE_H
#define SATCHEL_TOOLS_ASSEMBLE_H

#include "../format/codec.h"
#include "setup_image.h"

namespace satchel {

// Where a setup goes: `write` appends; `patch` overwrites bytes written
// before (the payload header, once the compressed length is known).
struct SetupWriter {
  std::function<bool(const uint8_t *data, size_t n)> write;
  std::function<bool(uint64_t at, const uint8_t *data, size_t n)> patch;
  const std::string *error = nullptr;  // where the writer says why it failed, if it does
};

// Writes into `out` (emptied first).
SetupWriter MemoryWriter(Bytes &out);

// Empty when a stream of `size` bytes fits, else the reason.
std::string CheckPayloadStreamSize(uint64_t size);

// The prefix (padded to a multiple of 512, at least 512), the payload header,
// the stream of `streamSize` bytes compressed as `stream` yields it, the CRC;
// written in pieces, holding only the encoder's memory. False with `error`
// set when the compressor refuses the options, `stream` fails (its own
// message, if it set one, is the caller's) or `out` cannot write.
bool AssembleSetupPieces(const Bytes &prefix, const PieceSource &stream, uint64_t streamSize, uint32_t headerSize,
                         uint32_t flags, const CompressOptions &compression, const SetupWriter &out,
                         std::string &error);

// The same in memory; the script header size is the stream's first item
// length.
bool AssembleSetup(const Bytes &prefix, const Bytes &stream, uint32_t flags, const CompressOptions &compression,
                   Bytes &out, std::string &error);

// The runtime padded with zeros to a multiple of 512 (at least 512): the prefix.
Bytes PadRuntime(const Bytes &runtime);

}  // namespace satchel

#endif
