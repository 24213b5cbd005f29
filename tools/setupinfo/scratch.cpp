/*
 * Keeps decompressed data in an unlinked temporary file and reads a setup through a descriptor in
 * pieces. ScratchFile buffers appends in `pending_` and writes them at `flushed_`, where the
 * written part of the file ends, while `size` counts every byte appended, buffered or not. Read,
 * when it reaches past `flushed_`, and WriteAt first flush the buffer so the descriptor sees those
 * bytes. Pieces that are all zeros only lengthen the file, leaving holes. OpenSetupFile admits
 * only regular files within a size limit, and Reader hands out a bounded pread over that
 * descriptor.
 */
#include "scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace satchel {

// pread may return fewer bytes than asked, so the loop continues. EINTR is retried, while 0 (end
// of file before n bytes) or any other error fails.
static bool PreadAll(int fd, uint64_t at, uint8_t *out, size_t n) {
  while (n) {
    ssize_t got = pread(fd, out, n, (off_t)at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got, at += (uint64_t)got, n -= (size_t)got;
  }
  return true;
}

static bool PwriteAll(int fd, uint64_t at, const uint8_t *data, size_t n) {
  while (n) {
    ssize_t done = pwrite(fd, data, n, (off_t)at);
    if (done < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin.
    if (done <= 0) return false;
    data += done, at += (uint64_t)done, n -= (size_t)done;
  }
  return true;
}

// Appends `n` bytes at the file's end. A piece of zeros is left as a hole:
// a few KB of compressed zeros that decompress into gigabytes take no space.
static bool AppendAt(int fd, uint64_t end, const uint8_t *data, size_t n) {
  // Comparing the piece with itself shifted by one byte shows every byte equals the next; with a
  // zero first byte, all are zero. ftruncate acts as an append only because `end` is the file's
  // current length. For example, 64 KB of zeros at end 1000 sets the length to 66536 without
  // writing.
  if (n && data[0] == 0 && std::memcmp(data, data + 1, n - 1) == 0) return ftruncate(fd, (off_t)(end + n)) == 0;
  return PwriteAll(fd, end, data, n);
}

ScratchFile::ScratchFile() {
  const char *dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/setupinfo-XXXXXX";
  // mkstemp fills in the XXXXXX in `pattern`. Unlinking at once leaves the file reachable only
  // through `fd_`, and on failure `fd_` stays negative so every operation returns false.
  fd_ = mkstemp(&pattern[0]);
  if (fd_ >= 0) unlink(pattern.c_str());
  // This capacity is Append's flush threshold; the buffer is only filled up to it, never grown.
  pending_.reserve(1 << 16);
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) close(fd_);
}

bool ScratchFile::Flush() const {
  if (pending_.empty()) return true;
  bool ok = AppendAt(fd_, flushed_, pending_.data(), pending_.size());
  // `flushed_` advances even when the write failed, keeping offsets in step with `size`; the
  // failure is still returned.
  flushed_ += pending_.size();
  pending_.clear();
  return ok;
}

bool ScratchFile::Append(const uint8_t *data, size_t n) {
  if (fd_ < 0) return false;
  // `size` counts bytes when accepted, so Read's range check covers buffered bytes too.
  size += n;
  // With 60 KB pending, a 10 KB piece flushes the 60 KB and is then buffered. A 100 KB piece
  // flushes and is then written directly at `flushed_`.
  if (pending_.size() + n > pending_.capacity() && !Flush()) return false;
  if (n >= pending_.capacity()) {
    bool ok = AppendAt(fd_, flushed_, data, n);
    flushed_ += n;
    return ok;
  }
  pending_.insert(pending_.end(), data, data + n);
  return true;
}

bool ScratchFile::Read(uint64_t at, uint8_t *out, size_t n) const {
  if (fd_ < 0 || !InRange(at, n, size)) return false;
  // Only a read reaching past the written part needs the buffer flushed first.
  if (at + n > flushed_ && !Flush()) return false;
  return PreadAll(fd_, at, out, n);
}

bool ScratchFile::WriteAt(uint64_t at, const uint8_t *data, size_t n) {
  if (fd_ < 0 || !Flush()) return false;
  if (!PwriteAll(fd_, at, data, n)) return false;
  // After the flush the buffer is empty, so a write past the end moves both marks together, while
  // a write inside leaves them.
  if (at + n > size) size = flushed_ = at + n;
  return true;
}

SetupFile::~SetupFile() {
  if (fd >= 0) close(fd);
}

ReadAt SetupFile::Reader() const {
  // The reader keeps copies of the descriptor and size rather than the object, but it still needs
  // the descriptor, which the destructor closes.
  int f = fd;
  uint64_t total = size;
  return [f, total](uint64_t at, uint8_t *out, size_t n) { return InRange(at, n, total) && PreadAll(f, at, out, n); };
}

// Only regular files: a device never ends and a pipe may never deliver. The
// open does not wait for a writer (O_NONBLOCK).
bool OpenSetupFile(const std::string &path, uint64_t limit, SetupFile &file, std::string &error) {
  file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // On failure the descriptor stays open in `file`, and its destructor closes it.
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  if ((uint64_t)st.st_size > limit) {
    error = path + ": " + std::to_string((uint64_t)st.st_size) + " bytes, more than the " + std::to_string(limit) +
            " allowed";
    return false;
  }
  file.size = (uint64_t)st.st_size;
  return true;
}

}  // namespace satchel
