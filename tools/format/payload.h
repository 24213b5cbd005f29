// Reading a setup file the way the runtime does: the PayloadHeader at a
// 512-byte boundary, the CRC, the stream and its items, the script header
// item with its blocks. Everything is bounds-checked: damaged input gives
// problems to report, never a read outside the buffers.
#ifndef SATCHEL_TOOLS_PAYLOAD_H
#define SATCHEL_TOOLS_PAYLOAD_H

#include <functional>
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

// Scans like the runtime: first header at a multiple of 512 wins. The file
// is read in pieces through `read`, never whole.
PayloadInfo LocatePayload(const ReadAt &read, uint64_t size);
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

// Walks the data items of the decompressed stream as its bytes come, in one
// pass and in fixed memory: after the header item (4 + the payload header's
// size, whatever the item's own length says) each item's length and bytes.
class ItemWalker {
 public:
  explicit ItemWalker(uint32_t headerSize) : headerSize_(headerSize) {}
  // onItem(offset from the data base, bytes) for each item complete in the
  // bytes fed so far; false from it stops the walk (Feed returns false).
  using OnItem = std::function<bool(uint32_t offset, uint32_t bytes)>;
  bool Feed(const uint8_t *data, size_t n, const OnItem &onItem);

  uint64_t fed = 0;               // stream bytes seen
  uint32_t headerItemLength = 0;  // valid once fed >= 4
  uint64_t itemStart = 0;         // stream position of the item being read
  uint32_t lengthBytes = 0;       // bytes of its length field seen (4: reading its bytes)
  int32_t itemLength = 0;
  uint64_t remaining = 0;         // bytes of the header or of the current item still to come
  bool inHeader = true;           // the header item's bytes have not all come

 private:
  uint32_t headerSize_;
  uint8_t length_[4] = {};
};

// The decompressed stream as it is kept: appended while decoding, read back
// in pieces (in memory for small setups and tests, a scratch file for the
// inspector).
struct StreamStore {
  virtual ~StreamStore() = default;
  virtual bool Append(const uint8_t *data, size_t n) = 0;
  virtual bool Read(uint64_t at, uint8_t *out, size_t n) const = 0;
  uint64_t size = 0;
};

struct MemoryStore : StreamStore {
  Bytes bytes;
  bool Append(const uint8_t *data, size_t n) override;
  bool Read(uint64_t at, uint8_t *out, size_t n) const override;
};

struct StreamView {
  DecodeResult decoded;
  uint32_t headerItemLength = 0;
  uint32_t dataBase = 0;  // 4 + script header size
  uint64_t itemCount = 0;
  uint64_t emptyRun = 0, emptyRunStart = 0;  // the current run of empty items
  bool itemsComplete = false;  // every item lies inside the decoded data
};

// Calls `onItem` for every complete data item of the stored stream, reading
// it in pieces; false when onItem stopped the walk.
bool WalkStoredItems(const StreamStore &store, uint32_t headerSize, const ItemWalker::OnItem &onItem);

// Reading stops after this many empty items in a row: a few KB of zeros
// decompress into hundreds of millions of them, and no builder writes such a
// run (identical items are stored once).
enum : uint32_t { MAX_EMPTY_RUN = 1u << 20 };

// Decodes [streamStart, streamEnd) of the file (at most `limit` bytes out)
// into `store` and walks the items while it decodes.
StreamView ReadStream(const ReadAt &file, const PayloadInfo &payload, uint64_t limit, StreamStore &store,
                      std::vector<Problem> &problems);
StreamView ReadStream(const uint8_t *file, const PayloadInfo &payload, size_t limit, MemoryStore &store,
                      std::vector<Problem> &problems);

}  // namespace satchel

#endif
