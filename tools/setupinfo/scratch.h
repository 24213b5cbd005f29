// What the inspector keeps on disk instead of in memory: the decompressed
// stream and each uninstaller's patched prefix live in scratch files that
// are removed as soon as they are made; the setup itself is read in pieces.
#ifndef SATCHEL_TOOLS_SCRATCH_H
#define SATCHEL_TOOLS_SCRATCH_H

#include "../format/payload.h"

namespace satchel {

// A file in $TMPDIR (else /tmp), already unlinked; appends go through a
// 64 KB buffer, and pieces of zeros are left as holes.
class ScratchFile : public StreamStore {
 public:
  ScratchFile();
  ~ScratchFile() override;
  bool ok() const { return fd_ >= 0; }
  bool Append(const uint8_t *data, size_t n) override;
  bool Read(uint64_t at, uint8_t *out, size_t n) const override;
  bool WriteAt(uint64_t at, const uint8_t *data, size_t n);

 private:
  bool Flush() const;
  int fd_ = -1;
  mutable Bytes pending_;
  mutable uint64_t flushed_ = 0;
};

// An open regular file read in pieces; `size` is checked against `limit`.
struct SetupFile {
  int fd = -1;
  uint64_t size = 0;
  ~SetupFile();
  ReadAt Reader() const;
};
bool OpenSetupFile(const std::string &path, uint64_t limit, SetupFile &file, std::string &error);

}  // namespace satchel

#endif
