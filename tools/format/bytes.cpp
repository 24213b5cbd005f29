/*
 * Reads whole files up to a size limit, writes files that either replace or refuse an existing
 * name, and converts between bytes and hex text. Each function returns false on failure and puts a
 * message starting with the path into `error`. On POSIX the reader opens without blocking, checks
 * type and size with fstat, then reads into a buffer of exactly that size. On Windows it reads 64
 * KiB chunks through stdio and stops once the total passes the limit. WriteNewFile shares the
 * stdio helper on Windows and uses open with O_EXCL elsewhere.
 */
#include "bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace satchel {

#ifdef _WIN32
bool ReadFile(const std::string &path, Bytes &out, std::string &error, uint64_t limit) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  out.clear();
  uint8_t buffer[65536];
  size_t n;
  bool ok = true;
  // The size is only known by reading, so the limit is checked after each chunk is appended. The
  // vector can briefly hold up to 64 KiB past the limit before the loop stops.
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    out.insert(out.end(), buffer, buffer + n);
    ok = out.size() <= limit;
  }
  if (!ok) error = path + ": larger than " + std::to_string(limit) + " bytes";
  else if ((ok = !std::ferror(f)) == false) error = path + ": read error";
  std::fclose(f);
  return ok;
}
#else
// Only regular files: a device never ends and a pipe may never deliver. The
// open does not wait for a writer (O_NONBLOCK), and the size is checked
// before anything is read.
bool ReadFile(const std::string &path, Bytes &out, std::string &error, uint64_t limit) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // fstat works on the open descriptor, so the file checked is the one that is then read.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) error = path + ": not a regular file";
  if (ok && (uint64_t)st.st_size > limit) {
    error = path + ": " + std::to_string((uint64_t)st.st_size) + " bytes, more than the " + std::to_string(limit) +
            " allowed";
    ok = false;
  }
  if (ok) {
    out.resize((size_t)st.st_size);
    size_t done = 0;
    while (ok && done < out.size()) {
      ssize_t n = read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = path + ": " + (n < 0 ? std::strerror(errno) : "the file shrank while it was read");
        ok = false;
      } else {
        done += (size_t)n;
      }
    }
    uint8_t extra;
    // One byte past the fstat size means the buffer holds only part of a growing file.
    if (ok && read(fd, &extra, 1) > 0) {
      error = path + ": the file grew while it was read";
      ok = false;
    }
  }
  close(fd);
  if (!ok) out.clear();
  return ok;
}
#endif

// Writes through stdio; mode "wb" replaces the file, "wbx" refuses an
// existing name.
static bool WriteWithMode(const std::string &path, const char *mode, const Bytes &data, std::string &error) {
  FILE *f = std::fopen(path.c_str(), mode);
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // An empty buffer skips fwrite, but fclose is still checked because buffered data can fail to
  // flush there.
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = path + ": write error";
  return ok;
}

bool WriteFile(const std::string &path, const Bytes &data, std::string &error) {
  return WriteWithMode(path, "wb", data, error);
}

bool WriteNewFile(const std::string &path, const Bytes &data, std::string &error) {
#ifdef _WIN32
  return WriteWithMode(path, "wbx", data, error);
#else
  // O_EXCL refuses any existing name, a symbolic link (even a dangling one)
  // included: nothing outside the directory is ever written.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  // write may take fewer bytes than asked, so each pass advances by what it took. A return of 0,
  // or an error other than EINTR, fails.
  for (size_t done = 0; ok && done < data.size();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += (size_t)n;
  }
  ok = close(fd) == 0 && ok;
  if (!ok) error = path + ": write error";
  return ok;
#endif
}

// Uppercase, unpadded, with a 0x prefix: 31 gives "0x1F" and 0 gives "0x0". The longest,
// "0xFFFFFFFF", fits in 16 chars.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spaces, tabs, newlines and colons are skipped anywhere, even inside a pair, so "de:ad" and "d e
// a d" both give DE AD. `high` holds a pending first nibble, or -1 when there is none. A non-hex
// character or an odd digit count returns false, leaving `out` with the bytes decoded so far.
bool ParseHexBytes(const std::string &hex, Bytes &out) {
  out.clear();
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n' || c == '\t' || c == ':') continue;
    int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out.push_back((uint8_t)(high << 4 | d));
      high = -1;
    }
  }
  return high < 0;
}

}  // namespace satchel
