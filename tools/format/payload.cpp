#include "payload.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "../../format/layout.h"
#include "tables.h"

namespace satchel {

uint32_t PayloadCrc(const uint8_t *data, uint64_t headerOffset, size_t end) {
  size_t start = PayloadCrcStart(headerOffset);
  if (start > end) start = end;
  return Crc32Update(0, data + start, end - start);
}

PayloadInfo LocatePayload(const uint8_t *data, size_t size) {
  PayloadInfo info;
  for (uint64_t at = 0; at < size; at += PAYLOAD_ALIGN) {
    if (size - at < sizeof(PayloadHeader)) continue;
    std::memcpy(&info.header, data + at, sizeof info.header);
    if (!IsPayloadHeader(&info.header)) continue;
    info.found = true;
    info.offset = at;
    break;
  }
  if (!info.found) {
    info.error = "no payload header at any 512-byte boundary";
    return info;
  }
  uint64_t h = info.offset, t = info.header.totalLength;
  info.hasCrc = PayloadStoresCrc(info.header.flags);
  switch (CheckPayloadLength(&info.header, size - h)) {
    case LAYOUT_TOTAL_BEYOND_FILE:
      info.error = "total length " + std::to_string(t) + " exceeds the " + std::to_string(size - h) +
                   " bytes from the header to the end of the file (truncated?)";
      return info;
    case LAYOUT_TOTAL_TOO_SMALL:
      info.error = "total length " + std::to_string(t) + " is too small to hold a stream (at least " +
                   std::to_string(PayloadMinimumLength(info.header.flags)) + ")";
      return info;
  }
  info.streamStart = h + sizeof(PayloadHeader);
  info.streamEnd = h + t - (info.hasCrc ? 4 : 0);
  // With PH_NO_CRC and PH_FORCE_CRC both in the header, the runtime still
  // compares the dword before H+T, which is stream data.
  if (PayloadCrcChecked(info.header.flags)) {
    info.storedCrc = Le32(data + h + t - 4);
    info.computedCrc = PayloadCrc(data, h, (size_t)(h + t - 4));
    info.crcOk = info.storedCrc == info.computedCrc;
    if (!info.crcOk) info.error = "CRC mismatch: stored " + Hex(info.storedCrc) + ", computed " + Hex(info.computedCrc);
  }
  return info;
}

bool ScriptView::StringAt(int64_t offset, std::string &out) const {
  out.clear();
  if (offset < 0 || (uint64_t)offset >= strings.size()) return false;
  size_t end = strings.find('\0', (size_t)offset);
  out = strings.substr((size_t)offset, end == std::string::npos ? std::string::npos : end - (size_t)offset);
  return true;
}

ScriptView ReadScript(const uint8_t *item, size_t size) {
  ScriptView v;
  v.itemSize = size;
  auto fatal = [&](const std::string &where, const std::string &what) {
    v.problems.push_back({true, where, what});
  };
  if (CheckItemSize((uint32_t)std::min<size_t>(size, UINT32_MAX)) != LAYOUT_OK) {
    fatal("header", "the header item has " + std::to_string(size) + " bytes, fewer than " +
                        std::to_string(sizeof(ScriptHeader)));
    return v;
  }
  std::memcpy(&v.header, item, sizeof v.header);
  const ScriptHeader &h = v.header;
  bool ok = true;
  if (CheckLanguageStride(&h) != LAYOUT_OK) {
    fatal("header", "language table size " + std::to_string(h.langTableSize) + " is below " +
                        std::to_string((int)LANG_TABLE_FIXED));
    ok = false;
  }
  // Every block is checked, so that the report names each fault.
  uint64_t bytes[BLOCK_COUNT] = {};
  for (int i = 0; i < BLOCK_DATA; i++) {
    uint64_t offset = h.blocks[i].offset, count = h.blocks[i].count;
    uint64_t stride = BlockRecordSize(i, h.langTableSize);
    std::string where = std::string("block ") + BlockName(i);
    switch (CheckBlock(&h, (uint32_t)size, i)) {
      case LAYOUT_BLOCK_OUTSIDE_ITEM:
        fatal(where, "offset " + std::to_string(offset) + " lies outside the " + std::to_string(size) + "-byte item");
        ok = false;
        continue;
      case LAYOUT_RECORDS_PAST_ITEM:
        fatal(where, std::to_string(count) + " records of " + std::to_string(stride) + " bytes do not fit in the " +
                         std::to_string(size - offset) + " bytes left in the item");
        ok = false;
        break;
    }
    bytes[i] = size - offset;
  }
  if (ok && CheckLanguagePresent(&h) != LAYOUT_OK) {
    fatal("block language tables", "no language table");
    ok = false;
  }
  if (!ok) return v;
  v.loaded = true;
  const uint8_t *at;
  at = item + h.blocks[BLOCK_PAGES].offset;
  v.pages.resize(h.blocks[BLOCK_PAGES].count);
  if (!v.pages.empty()) std::memcpy(v.pages.data(), at, v.pages.size() * sizeof(PageRecord));
  at = item + h.blocks[BLOCK_SECTIONS].offset;
  v.sections.resize(h.blocks[BLOCK_SECTIONS].count);
  if (!v.sections.empty()) std::memcpy(v.sections.data(), at, v.sections.size() * sizeof(SectionRecord));
  uint64_t fit = bytes[BLOCK_INSTRUCTIONS] / sizeof(Instruction);
  uint64_t count = h.blocks[BLOCK_INSTRUCTIONS].count;
  if (count > fit) {
    v.problems.push_back({false, "block instructions",
                          std::to_string(count) + " instructions stored but only " + std::to_string(fit) +
                              " fit before the item's end"});
    count = fit;
  }
  v.code.resize((size_t)count);
  if (count) std::memcpy(v.code.data(), item + h.blocks[BLOCK_INSTRUCTIONS].offset, count * sizeof(Instruction));
  v.strings.assign((const char *)item + h.blocks[BLOCK_STRINGS].offset, (size_t)bytes[BLOCK_STRINGS]);
  if (v.strings.empty() || v.strings[0] != 0)
    v.problems.push_back({false, "block strings", "does not begin with the empty string"});
  at = item + h.blocks[BLOCK_LANGTABLES].offset;
  uint32_t perTable = (h.langTableSize - LANG_TABLE_FIXED) / 4;
  for (uint32_t i = 0; i < h.blocks[BLOCK_LANGTABLES].count; i++) {
    const uint8_t *t = at + (size_t)i * h.langTableSize;
    LanguageView l;
    l.id = (uint16_t)(t[0] | t[1] << 8);
    l.dialogIdOffset = Le32(t + 2);
    l.rightToLeft = Le32(t + 6);
    for (uint32_t k = 0; k < perTable; k++) l.strings.push_back(Le32(t + LANG_TABLE_FIXED + 4 * k));
    v.languages.push_back(l);
  }
  uint64_t colors = h.blocks[BLOCK_CTLCOLORS].count;
  uint64_t colorsFit = bytes[BLOCK_CTLCOLORS] / sizeof(ControlColors);
  if (colors > colorsFit) {
    v.problems.push_back({false, "block control colours", std::to_string(colors) + " records stored but only " +
                                                              std::to_string(colorsFit) + " fit"});
    colors = colorsFit;
  }
  v.colors.resize((size_t)colors);
  if (colors) std::memcpy(v.colors.data(), item + h.blocks[BLOCK_CTLCOLORS].offset, colors * sizeof(ControlColors));
  if (bytes[BLOCK_BGFONT] >= BGFONT_SIZE) {
    const uint8_t *f = item + h.blocks[BLOCK_BGFONT].offset;
    v.font.assign(f, f + BGFONT_SIZE);
  }
  return v;
}

const ItemView *FindItem(const std::vector<ItemView> &items, int64_t offset) {
  if (offset < 0 || offset > UINT32_MAX) return nullptr;
  auto after = std::upper_bound(items.begin(), items.end(), (uint32_t)offset,
                                [](uint32_t value, const ItemView &item) { return value < item.offset; });
  if (after == items.begin()) return nullptr;
  const ItemView &run = *(after - 1);
  uint64_t into = (uint64_t)offset - run.offset;
  return into % 4 == 0 && into / 4 < run.count && (run.count > 1 || into == 0) ? &run : nullptr;
}

// An item at data offset `offset`: empty items back to back join one run.
static void AddItemView(StreamView &s, uint32_t offset, uint32_t bytes) {
  ItemView *last = s.items.empty() ? nullptr : &s.items.back();
  if (bytes == 0 && last && last->size == 0 && (uint64_t)last->offset + 4ull * last->count == offset)
    last->count++;
  else
    s.items.push_back({offset, bytes, 1});
}

// Walks the data items that are complete in the output so far, while it is
// being decoded; false once a run of empty items passes MAX_EMPTY_RUN.
static bool WalkCompleteItems(StreamView &s, const Bytes &out, uint32_t size) {
  if (s.walked == 0) {
    if (out.size() < 4 + (uint64_t)size) return true;
    s.walked = 4 + (uint64_t)size;
  }
  while (out.size() >= s.walked + 4) {
    int32_t length = (int32_t)Le32(out.data() + s.walked);
    uint32_t bytes = length > 0 ? (uint32_t)length : 0;
    if (bytes > out.size() - s.walked - 4) break;
    AddItemView(s, (uint32_t)(s.walked - 4 - size), bytes);
    s.walked += 4 + (uint64_t)bytes;
    if (bytes == 0 && s.items.back().count > MAX_EMPTY_RUN) return false;
  }
  return true;
}

// The header item, then every data item in order; false when one is cut off.
static bool WalkItems(StreamView &s, uint32_t size, std::vector<Problem> &problems) {
  const Bytes &out = s.decoded.out;
  if (out.size() < 4) {
    problems.push_back({true, "header item", "the stream ends before the header item's length"});
    return false;
  }
  s.headerItemLength = Le32(out.data());
  s.dataBase = 4 + size;
  // The runtime reads exactly scriptHeaderSize bytes of the first item.
  if (size > out.size() - 4) {
    problems.push_back({true, "header item", "the payload header announces " + std::to_string(size) +
                                                 " bytes but only " + std::to_string(out.size() - 4) +
                                                 " were decompressed"});
    return false;
  }
  if ((int32_t)s.headerItemLength < (int32_t)size) {
    problems.push_back({true, "header item", "the item holds " + std::to_string((int32_t)s.headerItemLength) +
                                                 " bytes, fewer than the payload header's " + std::to_string(size)});
    return false;
  }
  if (s.headerItemLength != size)
    problems.push_back({false, "header item", "item length " + std::to_string(s.headerItemLength) +
                                                  " differs from the payload header's " + std::to_string(size)});
  if (s.decoded.stopped) {
    const ItemView &run = s.items.back();
    problems.push_back({true, "items", "more than " + std::to_string(MAX_EMPTY_RUN) +
                                           " empty items in a row from data offset " + std::to_string(run.offset) +
                                           ": reading stops there"});
    return false;
  }
  WalkCompleteItems(s, out, size);
  uint64_t at = s.walked;
  if (at < out.size()) {
    if (out.size() - at < 4) {
      problems.push_back({true, "items", "stray " + std::to_string(out.size() - at) + " bytes at data offset " +
                                             std::to_string(at - s.dataBase)});
      return false;
    }
    int32_t length = (int32_t)Le32(out.data() + at);
    problems.push_back({true, "items", "item at offset " + std::to_string(at - s.dataBase) + " has length " +
                                           std::to_string(length > 0 ? length : 0) + " but only " +
                                           std::to_string(out.size() - at - 4) + " bytes follow"});
    return false;
  }
  return true;
}

StreamView ReadStream(const uint8_t *file, const PayloadInfo &payload, size_t limit,
                      std::vector<Problem> &problems) {
  StreamView s;
  uint32_t size = payload.header.scriptHeaderSize;
  // Items are walked while the stream decodes, so that a hostile run of
  // empty items ends the reading early instead of filling memory.
  s.decoded = DecompressStream(file + payload.streamStart, (size_t)(payload.streamEnd - payload.streamStart), limit,
                               [&](const Bytes &out) { return WalkCompleteItems(s, out, size); });
  const DecodeResult &d = s.decoded;
  std::string reached = " at file offset " + std::to_string(payload.streamStart + d.consumed) + " after " +
                        std::to_string(d.out.size()) + " decompressed bytes";
  if (!d.error.empty()) problems.push_back({true, "stream", d.error + reached});
  s.itemsComplete = WalkItems(s, size, problems);
  if (d.stopped) {
    // Reported by WalkItems.
  } else if (d.limited)
    problems.push_back({true, "stream", "decompressed data exceeds the limit of " + std::to_string(limit) + " bytes"});
  else if (!d.complete && d.error.empty())
    // Harmless when every item was complete: the runtime never reads further.
    problems.push_back({!s.itemsComplete, "stream", "no end-of-payload marker: the compressed data ends" + reached});
  else if (d.complete && payload.streamStart + d.consumed < payload.streamEnd)
    // The runtime feeds them to the decoder, which takes nothing after the
    // marker: a data error once the reading reaches them.
    problems.push_back({true, "stream", std::to_string(payload.streamEnd - payload.streamStart - d.consumed) +
                                            " bytes follow the end-of-payload marker; the runtime stops with a "
                                            "data error there"});
  return s;
}

}  // namespace satchel
