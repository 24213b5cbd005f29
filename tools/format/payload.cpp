/*
 * Reads a setup file the way the runtime does, each stage handing its result to the next.
 * LocatePayload finds the payload header, checks its length and the CRC, and returns PayloadInfo
 * with the stream's bounds. ReadStream decodes that stream into a StreamStore while an ItemWalker
 * splits the bytes into items, and CheckItemsEnd judges whatever the walk left unfinished.
 * ReadScript parses a script header item's blocks into a ScriptView. WalkStoredItems replays the
 * stored stream with a new walker, skipping long items unread. The pointer overloads wrap a buffer
 * in a bounds-checked ReadAt.
 */
#include "payload.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "../../format/layout.h"
#include "tables.h"

namespace satchel {

// A start past end is clamped, so the range is empty and the result is the initial CRC of 0.
uint32_t PayloadCrc(const uint8_t *data, uint64_t headerOffset, size_t end) {
  size_t start = PayloadCrcStart(headerOffset);
  if (start > end) start = end;
  return Crc32Update(0, data + start, end - start);
}

PayloadInfo LocatePayload(const ReadAt &read, uint64_t size) {
  PayloadInfo info;
  // Read in blocks of whole 512-byte steps, so that a header never straddles two.
  Bytes block(1 << 16);
  for (uint64_t base = 0; base < size && !info.found; base += block.size()) {
    size_t n = (size_t)std::min<uint64_t>(block.size(), size - base);
    if (!read(base, block.data(), n)) {
      info.error = "the file cannot be read at offset " + std::to_string(base);
      return info;
    }
    // A candidate is tested only when the whole header fits in the bytes read; the first match
    // breaks out, and found ends the outer loop.
    for (size_t at = 0; at + sizeof(PayloadHeader) <= n; at += PAYLOAD_ALIGN) {
      // Copied into the aligned info.header first, because the bytes in block have no alignment
      // for PayloadHeader.
      std::memcpy(&info.header, &block[at], sizeof info.header);
      if (!IsPayloadHeader(&info.header)) continue;
      info.found = true;
      info.offset = base + at;
      break;
    }
  }
  if (!info.found) {
    info.error = "no payload header at any 512-byte boundary";
    return info;
  }
  // h is the header's file offset and t the total length it announces; size - h cannot underflow,
  // because the header was found inside the file.
  uint64_t h = info.offset, t = info.header.totalLength;
  info.hasCrc = PayloadStoresCrc(info.header.flags);
  // Only these two results end the function; any other result of CheckPayloadLength falls through.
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
  // With a CRC stored, the last 4 bytes of [H, H+T) hold it. Example: H 0x2000 and T 100 give the
  // stream [0x201C, 0x2060).
  info.streamEnd = h + t - (info.hasCrc ? 4 : 0);
  // With PH_NO_CRC and PH_FORCE_CRC both in the header, the runtime still
  // compares the dword before H+T, which is stream data.
  if (PayloadCrcChecked(info.header.flags)) {
    uint8_t stored[4];
    // The stored dword lies at H+T-4, and the CRC covers [PayloadCrcStart(h), H+T-4), read in
    // pieces through the scan's block; a start past end reads nothing.
    uint64_t end = h + t - 4, start = std::min<uint64_t>(end, PayloadCrcStart(h));
    uint32_t crc = 0;
    // ok carries the first failed read, which ends the loop, so one message covers both kinds of
    // read.
    bool ok = read(end, stored, 4);
    for (uint64_t at = start; ok && at < end; at += block.size()) {
      size_t n = (size_t)std::min<uint64_t>(block.size(), end - at);
      ok = read(at, block.data(), n);
      crc = Crc32Update(crc, block.data(), n);
    }
    if (!ok) {
      info.error = "the file cannot be read";
      return info;
    }
    info.storedCrc = Le32(stored);
    info.computedCrc = crc;
    // A mismatch sets error, but found and the stream bounds are still returned.
    info.crcOk = info.storedCrc == info.computedCrc;
    if (!info.crcOk) info.error = "CRC mismatch: stored " + Hex(info.storedCrc) + ", computed " + Hex(info.computedCrc);
  }
  return info;
}

static ReadAt MemoryReader(const uint8_t *data, uint64_t size) {
  // The reader fails without copying when [at, at+n) leaves the buffer.
  return [data, size](uint64_t at, uint8_t *out, size_t n) {
    if (!InRange(at, n, size)) return false;
    std::memcpy(out, data + at, n);
    return true;
  };
}

PayloadInfo LocatePayload(const uint8_t *data, size_t size) { return LocatePayload(MemoryReader(data, size), size); }

bool ScriptView::StringAt(int64_t offset, std::string &out) const {
  out.clear();
  // A negative offset, or one at or past the end of strings, is refused and out stays empty.
  if (offset < 0 || (uint64_t)offset >= strings.size()) return false;
  size_t end = strings.find('\0', (size_t)offset);
  // Without a terminating NUL, the string runs to the item's end.
  out = strings.substr((size_t)offset, end == std::string::npos ? std::string::npos : end - (size_t)offset);
  return true;
}

ScriptView ReadScript(const uint8_t *item, size_t size) {
  ScriptView v;
  v.itemSize = size;
  // Fatal problems leave loaded false; the trimming notes further down are not fatal.
  auto fatal = [&](const std::string &where, const std::string &what) {
    v.problems.push_back({true, where, what});
  };
  // Sizes above UINT32_MAX are clamped before CheckItemSize takes 32 bits.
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
  // Only blocks before BLOCK_DATA are checked. A block outside the item keeps bytes[i] at 0, while
  // one whose records overrun still gets its bytes counted.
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
    // bytes[i] counts from the block's offset to the item's end, not the block's own size.
    // Example: a 1000-byte item with the block at 800 gives 200.
    bytes[i] = size - offset;
  }
  if (ok && CheckLanguagePresent(&h) != LAYOUT_OK) {
    fatal("block language tables", "no language table");
    ok = false;
  }
  // Records are copied only when every check has passed, and loaded marks that.
  if (!ok) return v;
  v.loaded = true;
  const uint8_t *at;
  at = item + h.blocks[BLOCK_PAGES].offset;
  v.pages.resize(h.blocks[BLOCK_PAGES].count);
  if (!v.pages.empty()) std::memcpy(v.pages.data(), at, v.pages.size() * sizeof(PageRecord));
  at = item + h.blocks[BLOCK_SECTIONS].offset;
  v.sections.resize(h.blocks[BLOCK_SECTIONS].count);
  if (!v.sections.empty()) std::memcpy(v.sections.data(), at, v.sections.size() * sizeof(SectionRecord));
  // The count is capped at the whole records that fit, bytes divided by the record size and
  // rounded down, and the excess is noted as non-fatal.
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
  // strings takes every byte from the strings block to the item's end, so a string may reach into
  // later blocks.
  v.strings.assign((const char *)item + h.blocks[BLOCK_STRINGS].offset, (size_t)bytes[BLOCK_STRINGS]);
  // Offset 0 should read as the empty string; any other first byte is only noted.
  if (v.strings.empty() || v.strings[0] != 0)
    v.problems.push_back({false, "block strings", "does not begin with the empty string"});
  at = item + h.blocks[BLOCK_LANGTABLES].offset;
  // Each table is langTableSize bytes: LANG_TABLE_FIXED fixed bytes (id at 0, dialog id offset at
  // 2, right-to-left at 6), then 4-byte string offsets. CheckLanguageStride has made sure the
  // subtraction cannot underflow. Example: LANG_TABLE_FIXED + 40 gives 10 strings.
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
  // The font is copied only when BGFONT_SIZE bytes remain before the item's end; otherwise font
  // stays empty.
  if (bytes[BLOCK_BGFONT] >= BGFONT_SIZE) {
    const uint8_t *f = item + h.blocks[BLOCK_BGFONT].offset;
    v.font.assign(f, f + BGFONT_SIZE);
  }
  return v;
}

// Chunks may split anywhere. The 4 length bytes are gathered one at a time into length_, and then
// an item's bytes are skipped in bulk. For the header item, headerSize_ bytes are consumed
// whatever its length says, and a data item of zero or negative length has no bytes.
bool ItemWalker::Feed(const uint8_t *data, size_t n, const OnItem &onItem) {
  size_t at = 0;
  while (at < n) {
    if (lengthBytes < 4) {
      length_[lengthBytes++] = data[at++];
      fed++;
      // A length split across two Feed calls resumes from length_ and lengthBytes.
      if (lengthBytes < 4) continue;
      itemLength = (int32_t)Le32(length_);
      if (inHeader) {
        headerItemLength = (uint32_t)itemLength;
        remaining = headerSize_;
      } else {
        remaining = itemLength > 0 ? (uint32_t)itemLength : 0;
      }
    } else {
      size_t take = (size_t)std::min<uint64_t>(remaining, n - at);
      at += take;
      fed += take;
      remaining -= take;
    }
    // Also true right after a length of 0, so an empty item completes without further bytes.
    if (lengthBytes == 4 && remaining == 0) {
      // The data base is 4 + the header size: item offsets count from there.
      if (!inHeader && !onItem((uint32_t)(itemStart - 4 - headerSize_), itemLength > 0 ? (uint32_t)itemLength : 0))
        return false;
      // Example: headerSize_ 100 puts the first data item at stream position 104, offset 0; if it
      // holds 10 bytes, the next one starts at offset 14.
      inHeader = false;
      itemStart = fed;
      lengthBytes = 0;
    }
  }
  return true;
}

bool MemoryStore::Append(const uint8_t *data, size_t n) {
  bytes.insert(bytes.end(), data, data + n);
  // size mirrors bytes, because WalkStoredItems bounds its reads by the base class's field.
  size = bytes.size();
  return true;
}

bool MemoryStore::Read(uint64_t at, uint8_t *out, size_t n) const {
  if (!InRange(at, n, bytes.size())) return false;
  std::memcpy(out, bytes.data() + at, n);
  return true;
}

bool WalkStoredItems(const StreamStore &store, uint32_t headerSize, const ItemWalker::OnItem &onItem) {
  ItemWalker walker(headerSize);
  Bytes buffer(1 << 16);
  for (uint64_t at = 0; at < store.size;) {
    // The bytes of a long item are skipped unread; its last byte goes
    // through Feed, which then completes the item.
    if (walker.lengthBytes == 4 && walker.remaining > buffer.size()) {
      // The cap at the bytes left keeps at inside a store that ends mid-item. Example: 200000
      // remaining with enough stored skips 199999 bytes.
      uint64_t skip = std::min<uint64_t>(walker.remaining - 1, store.size - at);
      walker.remaining -= skip;
      walker.fed += skip;
      at += skip;
      continue;
    }
    size_t n = (size_t)std::min<uint64_t>(buffer.size(), store.size - at);
    if (!store.Read(at, buffer.data(), n)) return false;
    if (!walker.Feed(buffer.data(), n, onItem)) return false;
    at += n;
  }
  return true;
}

// What the walk left: the header item complete, then every data item;
// false when one is cut off.
static bool CheckItemsEnd(StreamView &s, const ItemWalker &w, uint32_t size, std::vector<Problem> &problems) {
  uint64_t produced = s.decoded.produced;
  // With fewer than 4 decoded bytes, even the header item's length was never read.
  if (produced < 4) {
    problems.push_back({true, "header item", "the stream ends before the header item's length"});
    return false;
  }
  s.headerItemLength = w.headerItemLength;
  // The runtime reads exactly scriptHeaderSize bytes of the first item.
  if (w.inHeader) {
    problems.push_back({true, "header item", "the payload header announces " + std::to_string(size) +
                                                 " bytes but only " + std::to_string(produced - 4) +
                                                 " were decompressed"});
    return false;
  }
  // Compared as signed, so a length with the top bit set counts as negative and too small.
  if ((int32_t)s.headerItemLength < (int32_t)size) {
    problems.push_back({true, "header item", "the item holds " + std::to_string((int32_t)s.headerItemLength) +
                                                 " bytes, fewer than the payload header's " + std::to_string(size)});
    return false;
  }
  // A longer header item is accepted with a non-fatal note.
  if (s.headerItemLength != size)
    problems.push_back({false, "header item", "item length " + std::to_string(s.headerItemLength) +
                                                  " differs from the payload header's " + std::to_string(size)});
  if (s.decoded.stopped) {
    problems.push_back({true, "items", "more than " + std::to_string(MAX_EMPTY_RUN) +
                                           " empty items in a row from data offset " + std::to_string(s.emptyRunStart) +
                                           ": reading stops there"});
    return false;
  }
  // No length bytes pending: the stream ended exactly on an item boundary.
  if (w.lengthBytes == 0) return true;
  // One to three bytes: a length field cut off.
  if (w.lengthBytes < 4) {
    problems.push_back({true, "items", "stray " + std::to_string(w.lengthBytes) + " bytes at data offset " +
                                           std::to_string(w.itemStart - s.dataBase)});
    return false;
  }
  // The length was read but bytes are missing: itemLength - remaining are present. Example: a
  // length of 50 with 20 remaining means 30 follow.
  problems.push_back({true, "items", "item at offset " + std::to_string(w.itemStart - s.dataBase) + " has length " +
                                         std::to_string(w.itemLength > 0 ? w.itemLength : 0) + " but only " +
                                         std::to_string(w.itemLength - w.remaining) + " bytes follow"});
  return false;
}

StreamView ReadStream(const ReadAt &file, const PayloadInfo &payload, uint64_t limit, StreamStore &store,
                      std::vector<Problem> &problems) {
  StreamView s;
  uint32_t size = payload.header.scriptHeaderSize;
  s.dataBase = 4 + size;
  // Items are walked while the stream decodes, so that a hostile run of
  // empty items ends the reading early instead of filling the disk.
  ItemWalker walker(size);
  bool stored = true;
  // Counts items and the current run of empty ones; past MAX_EMPTY_RUN it returns false, which
  // makes Feed fail and stops the decoder.
  auto onItem = [&](uint32_t offset, uint32_t bytes) {
    s.itemCount++;
    if (bytes) {
      s.emptyRun = 0;
      return true;
    }
    // The post-increment sees 0 only for the run's first item, whose offset is kept for the
    // report.
    if (s.emptyRun++ == 0) s.emptyRunStart = offset;
    return s.emptyRun <= MAX_EMPTY_RUN;
  };
  // Decoder reads are relative to streamStart. Each output piece is stored first, then walked, and
  // a false from either ends the decode.
  s.decoded = DecompressPieces(
      [&](uint64_t at, uint8_t *out, size_t n) { return file(payload.streamStart + at, out, n); },
      payload.streamEnd - payload.streamStart, limit,
      [&](const uint8_t *data, size_t n) {
        // stored records a failed Append, so it is reported apart from a walker stop.
        stored = store.Append(data, n);
        return stored && walker.Feed(data, n, onItem);
      });
  const DecodeResult &d = s.decoded;
  std::string reached = " at file offset " + std::to_string(payload.streamStart + d.consumed) + " after " +
                        std::to_string(d.produced) + " decompressed bytes";
  // A store failure returns before the item checks, because the walk saw only part of the data.
  if (!stored) {
    problems.push_back({true, "stream", "the decompressed data cannot be kept (scratch space full?)"});
    return s;
  }
  if (!d.error.empty()) problems.push_back({true, "stream", d.error + reached});
  // Item checks run even after a decode error, so both are reported.
  s.itemsComplete = CheckItemsEnd(s, walker, size, problems);
  // The branches are exclusive: a stop, then a limit reached, then a missing end marker, then
  // bytes after the marker. A limit at or above MAX_PAYLOAD_STREAM names the format's bound, and a
  // smaller one names the caller's.
  if (d.stopped) {
    // Reported by CheckItemsEnd.
  } else if (d.limited)
    problems.push_back({true, "stream", limit >= MAX_PAYLOAD_STREAM
                                            ? "the stream decompresses to more than the " +
                                                  std::to_string((uint64_t)MAX_PAYLOAD_STREAM) +
                                                  " bytes a setup can address (signed 32-bit stream positions)"
                                            : "decompressed data exceeds the inspection's limit of " +
                                                  std::to_string(limit) + " bytes"});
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

StreamView ReadStream(const uint8_t *file, const PayloadInfo &payload, size_t limit, MemoryStore &store,
                      std::vector<Problem> &problems) {
  // The reader's bound is streamEnd, because nothing past the stream is read.
  return ReadStream(MemoryReader(file, payload.streamEnd), payload, limit, store, problems);
}

}  // namespace satchel
