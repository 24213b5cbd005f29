// A setup file from a prefix and a decompressed payload stream: the stream
// compressed, framed by a PayloadHeader and followed by its CRC.
#ifndef SATCHEL_TOOLS_ASSEMBLE_H
#define SATCHEL_TOOLS_ASSEMBLE_H

#include "../format/codec.h"
#include "setup_image.h"

namespace satchel {

// The prefix is padded to a multiple of 512 (at least 512) first; the
// script header size is the stream's first item length. False with `error`
// set when the compressor refuses the options.
bool AssembleSetup(const Bytes &prefix, const Bytes &stream, uint32_t flags, const CompressOptions &compression,
                   Bytes &out, std::string &error);

// The runtime padded with zeros to a multiple of 512 (at least 512): the prefix.
Bytes PadRuntime(const Bytes &runtime);

}  // namespace satchel

#endif
