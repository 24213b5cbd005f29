/*
 * Reads input files for a build. When a file is added, its size and a CRC-64 digest are taken, and
 * its bytes can be compared with an earlier file that has the same size and digest. Later the
 * payload stream is read as a PieceSource. The source yields the start bytes, then each item run
 * in order, opening one file at a time and refusing a file whose size differs from the size
 * recorded when it was added.
 */
#include "stream_source.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace satchel {

namespace {

// Size of the read buffers, 64 KiB.
enum { PIECE = 1 << 16 };

// Only regular files: a device never ends and a pipe may never deliver. The
// open does not wait for a writer (O_NONBLOCK).
int OpenRegular(const std::string &path, uint64_t &size, std::string &error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then refuses anything that is not a
  // regular file and closes the descriptor.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    close(fd);
    return -1;
  }
  size = (uint64_t)st.st_size;
  return fd;
}

// Up to n bytes; 0 only at the end of the file; -1 with `error`.
ssize_t ReadSome(int fd, uint8_t *out, size_t n, const std::string &path, std::string &error) {
  for (;;) {
    ssize_t got = read(fd, out, n);
    // An interrupted read is retried; any other failure is reported with the path.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = path + ": " + std::strerror(errno);
    return -1;
  }
}

// Fills `out` with exactly n bytes unless the file ends first (`got` tells).
bool ReadFull(int fd, uint8_t *out, size_t n, size_t &got, const std::string &path, std::string &error) {
  got = 0;
  // A read may return fewer bytes than asked, so this loops until it has n bytes or reaches the
  // end of the file.
  while (got < n) {
    ssize_t r = ReadSome(fd, out + got, n - got, path, error);
    if (r < 0) return false;
    if (r == 0) break;
    got += (size_t)r;
  }
  return true;
}

// The stream's state: the run being read and, for a file's run, its handle.
struct StreamReader {
  // Stream order: run 0 is `start`, and run i > 0 is items->runs[i - 1]; `at` restarts at 0 for
  // each run.
  Bytes start;
  const ItemPool *items;
  std::string *error;
  size_t run = 0;       // runs.size() + 1 when done; 0 is `start`
  uint64_t at = 0;      // bytes of the current run already yielded
  int fd = -1;

  ~StreamReader() {
    if (fd >= 0) close(fd);
  }

  // Closes the open file so the destructor does not close it again; `what` may be *error itself,
  // as after a failed read.
  bool Fail(const std::string &what) {
    *error = what;
    if (fd >= 0) close(fd);
    fd = -1;
    return false;
  }

  bool Next(uint8_t *out, size_t n, size_t &got) {
    got = 0;
    // Loops until some bytes are yielded or every run is done, so empty runs are passed over; got
    // 0 with true means the end of the stream.
    while (got == 0 && run <= items->runs.size()) {
      const Bytes *held = run == 0 ? &start : items->runs[run - 1].file.empty() ? &items->runs[run - 1].bytes : nullptr;
      if (held) {
        size_t take = (size_t)std::min<uint64_t>(n, held->size() - at);
        std::memcpy(out, held->data() + at, take);
        got = take;
        at += take;
        if (at == held->size()) run++, at = 0;
        continue;
      }
      const ItemRun &file = items->runs[run - 1];
      if (fd < 0) {
        uint64_t size;
        fd = OpenRegular(file.file, size, *error);
        if (fd < 0) return false;
        // The size is checked once, when the file is opened, against the size AddFile recorded.
        if (size != file.size)
          return Fail(file.file + ": " + std::to_string(size) + " bytes now, " + std::to_string(file.size) +
                      " when it was added: the file changed during the build");
      }
      // Reads no further than the run's recorded size even if the file has grown; a zero-length
      // file reads nothing here.
      size_t want = (size_t)std::min<uint64_t>(n, file.size - at);
      size_t r = 0;
      if (want && !ReadFull(fd, out, want, r, file.file, *error)) return Fail(*error);
      if (r < want) return Fail(file.file + ": the file shrank during the build");
      got = r;
      at += r;
      if (at == file.size) {
        // One more byte is asked for at the recorded end: getting it means the file grew.
        uint8_t extra;
        size_t more = 0;
        if (!ReadFull(fd, &extra, 1, more, file.file, *error)) return Fail(*error);
        if (more) return Fail(file.file + ": the file grew during the build");
        close(fd);
        fd = -1;
        run++, at = 0;
      }
    }
    return true;
  }
};

}  // namespace

bool InputFileSize(const std::string &path, uint64_t &size, std::string &error) {
  int fd = OpenRegular(path, size, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The size limit is checked from fstat before any byte is read; the digest is lzma_crc64 chained
// over the pieces from 0, and a byte count that differs from the fstat size fails the scan.
bool ScanInputFile(const std::string &path, uint64_t limit, uint64_t &size, uint64_t &digest, std::string &error) {
  int fd = OpenRegular(path, size, error);
  if (fd < 0) return false;
  if (size > limit) {
    close(fd);
    error = path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) + " allowed";
    return false;
  }
  Bytes piece(PIECE);
  uint64_t total = 0;
  digest = 0;
  bool ok = true;
  for (;;) {
    ssize_t r = ReadSome(fd, piece.data(), piece.size(), path, error);
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    digest = lzma_crc64(piece.data(), (size_t)r, digest);
    total += (uint64_t)r;
  }
  close(fd);
  if (ok && total != size) {
    error = path + ": the file changed while it was read";
    ok = false;
  }
  return ok;
}

bool SameFileContents(const std::string &a, const std::string &b, bool &same, std::string &error) {
  uint64_t sizeA, sizeB;
  int fa = OpenRegular(a, sizeA, error);
  if (fa < 0) return false;
  int fb = OpenRegular(b, sizeB, error);
  if (fb < 0) {
    close(fa);
    return false;
  }
  // Files of different sizes are not the same and are not read; a read error leaves ok false with
  // `error` set.
  same = sizeA == sizeB;
  Bytes pa(PIECE), pb(PIECE);
  bool ok = true;
  while (ok && same) {
    size_t ga = 0, gb = 0;
    ok = ReadFull(fa, pa.data(), PIECE, ga, a, error) && ReadFull(fb, pb.data(), PIECE, gb, b, error);
    if (!ok) break;
    same = ga == gb && std::memcmp(pa.data(), pb.data(), ga) == 0;
    // A short piece means both files reached their end; equal full pieces go on to the next pair.
    if (ga < PIECE) break;
  }
  close(fa);
  close(fb);
  return ok;
}

PieceSource ImageStreamSource(const Bytes &start, const ItemPool &items, std::string &error) {
  // The reader is owned by the returned function, so its open file and position live as long as
  // the source; `items` and `error` are held by pointer and must outlive it.
  auto reader = std::make_shared<StreamReader>();
  reader->start = start;
  reader->items = &items;
  reader->error = &error;
  return [reader](uint8_t *out, size_t n, size_t &got) { return reader->Next(out, n, got); };
}

}  // namespace satchel
