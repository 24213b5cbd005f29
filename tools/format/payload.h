// Reading a setup file the way the runtime does: the PayloadHeader at a
// 512-byte boundary, the CRC, the stream and its items, the script header
// item with its blocks. Everything is bounds-checked: damaged input gives
// problems to report, never a read outside the buffers.
#ifndef SATCHEL_TOOLS_PAYLOAD_H
#define SATCHEL_TOOLS_PAYLOAD_H

#include <string>
#include <vector>

#include "../../format/records.h"
#include "bytes.h"
#include "codec.h"

namespace satchel {

enum { SCRIPT_HEADER_FIXED = (int)sizeof(ScriptHeader) };

struct PayloadInfo {
  bool found = false;
  uint64_t offset = 0;  // H
  alignas(8) PayloadHeader header{};  // aligned: its fields are bound to references
  std::string error;    // set when the runtime would refuse the file
  bool hasCrc = false;
  bool crcOk = false;
  uint32_t storedCrc = 0, computedCrc = 0;
  uint64_t streamStart = 0, streamEnd = 0;  // [H+28, E)
};

// Scans like the runtime: first header at a multiple of 512 wins.
PayloadInfo LocatePayload(const uint8_t *data, size_t size);
// CRC of [PayloadCrcStart(headerOffset), end), end being H+T-4: what the
// runtime compares with the stored dword.
uint32_t PayloadCrc(const uint8_t *data, uint64_t headerOffset, size_t end);

struct Problem {
  bool fatal;         // the runtime refuses the setup (damaged-payload message)
  std::string where;  // "payload", "stream", "code[3] param 1", ...
  std::string what;
};

struct LanguageView {
  uint16_t id = 0;
  uint32_t dialogIdOffset = 0, rightToLeft = 0;
  std::vector<uint32_t> strings;
};

struct ScriptView {
  bool loaded = false;  // passes the runtime's load-time checks
  alignas(8) ScriptHeader header{};
  size_t itemSize = 0;
  std::vector<PageRecord> pages;
  std::vector<SectionRecord> sections;
  std::vector<Instruction> code;
  std::vector<LanguageView> languages;
  std::vector<ControlColors> colors;
  Bytes font;
  std::string strings;  // from the strings block's start to the item's end
  std::vector<Problem> problems;

  // Raw bytes of the string at `offset`; false when outside the block (the
  // runtime then uses the empty text).
  bool StringAt(int64_t offset, std::string &out) const;
};

ScriptView ReadScript(const uint8_t *item, size_t size);

// One item, or a run of `count` empty items back to back (each 4 bytes of
// stream): a stream of zeros holds a billion of them, kept as one entry.
struct ItemView {
  uint32_t offset;  // from the data base
  uint32_t size;    // bytes of the item (0 for L <= 0)
  uint32_t count;   // 1, or the empty items of the run starting at offset
};

// The item or run holding data offset `offset` as an item start, or null.
// Items are in stream order: a binary search.
const ItemView *FindItem(const std::vector<ItemView> &items, int64_t offset);

struct StreamView {
  DecodeResult decoded;
  uint32_t headerItemLength = 0;
  uint32_t dataBase = 0;  // 4 + script header size
  std::vector<ItemView> items;
  bool itemsComplete = false;  // every item lies inside the decoded data
  uint64_t walked = 0;         // stream position of the first item not walked yet (0: none walked)
};

// Reading stops after this many empty items in a row: a few KB of zeros
// decompress into hundreds of millions of them, and no builder writes such a
// run (identical items are stored once).
enum : uint32_t { MAX_EMPTY_RUN = 1u << 20 };

// Decodes [streamStart, streamEnd) (at most `limit` bytes out) and walks the items.
StreamView ReadStream(const uint8_t *file, const PayloadInfo &payload, size_t limit,
                      std::vector<Problem> &problems);

}  // namespace satchel

#endif
