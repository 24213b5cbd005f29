// Little-endian byte access for the tools. Every read of untrusted input goes
// through these, so a bad offset becomes a false result, never a stray read.
#ifndef SATCHEL_TOOLS_BYTES_H
#define SATCHEL_TOOLS_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace satchel {

using Bytes = std::vector<uint8_t>;

inline uint32_t Le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void PutLe32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
inline void AppendLe32(Bytes &out, uint32_t v) {
  out.resize(out.size() + 4);
  PutLe32(&out[out.size() - 4], v);
}
inline void Append(Bytes &out, const void *data, size_t size) {
  const uint8_t *p = (const uint8_t *)data;
  out.insert(out.end(), p, p + size);
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes,
// without overflow.
inline bool InRange(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

// A data item's length is a signed 32-bit number: no input file may be larger.
enum : uint64_t { MAX_INPUT_FILE = 0x7FFFFFFF };
// The largest decompressed stream: its positions are signed 32-bit. The
// builder makes none larger; the inspector reads none further.
enum : uint64_t { MAX_PAYLOAD_STREAM = 0x7FFFFFFF };
// A whole regular file of at most `limit` bytes; anything else (a device, a
// pipe, a directory, a larger file) is an error, never a wait.
bool ReadFile(const std::string &path, Bytes &out, std::string &error, uint64_t limit = MAX_INPUT_FILE);
bool WriteFile(const std::string &path, const Bytes &data, std::string &error);
// Creates a new file; an existing name (a symbolic link included) is an error.
bool WriteNewFile(const std::string &path, const Bytes &data, std::string &error);
std::string Hex(uint32_t v);  // "0x1F"
bool ParseHexBytes(const std::string &hex, Bytes &out);

}  // namespace satchel

#endif
