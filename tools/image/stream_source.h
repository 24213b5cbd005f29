// The payload stream of a SetupImage read in pieces, its files opened one at
// a time as the encoder reaches them, and the checks of an input file when
// it is added: size, digest and contents, so that identical files are
// stored once. Native only (POSIX files).
#ifndef SATCHEL_TOOLS_STREAM_SOURCE_H
#define SATCHEL_TOOLS_STREAM_SOURCE_H

#include "../format/codec.h"
#include "setup_image.h"

namespace satchel {

// A regular file's size, from its directory entry (nothing is read).
bool InputFileSize(const std::string &path, uint64_t &size, std::string &error);

// A regular file's size and a 64-bit digest of its bytes, read once in
// pieces. False with `error` when it is no regular file, cannot be read or
// is larger than `limit` (checked before anything is read).
bool ScanInputFile(const std::string &path, uint64_t limit, uint64_t &size, uint64_t &digest, std::string &error);

// True when both files hold the same bytes (read side by side in pieces).
bool SameFileContents(const std::string &a, const std::string &b, bool &same, std::string &error);

// Yields `start` (PayloadStreamStart), then every item run; a file is read
// when its run comes. A file that no longer has the size it had when it was
// added, or that cannot be read, ends the stream with false and `error` set
// (`error` must outlive the source).
PieceSource ImageStreamSource(const Bytes &start, const ItemPool &items, std::string &error);

}  // namespace satchel

#endif
