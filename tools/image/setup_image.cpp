/*
 * Lays a SetupImage out in the stored format. Strings and shared data items are pooled so that
 * duplicates are stored once. ScriptHeaderItem copies the records and language tables into one
 * item after the fixed header, then fills the header's block offsets. PayloadStreamStart and
 * PayloadStream put that item, preceded by its 32-bit length, before the data items.
 * CheckScriptHeaderItemSize relies on a size computed the same way without building anything, so
 * the two computations must change together.
 */
#include "setup_image.h"

#include <cstring>

#include "../format/codec.h"
#include "../format/payload.h"
#include "../../format/layout.h"

namespace satchel {

// The pool starts with a single NUL, so the empty string is offset 0 and new strings go at the
// end: adding "ab" to a fresh pool returns 1, and the next new string lands at 4.
int32_t StringPool::Add(const std::string &stored) {
  if (stored.empty()) return 0;
  auto it = index.find(stored);
  if (it != index.end()) return it->second;
  int32_t offset = (int32_t)bytes.size();
  bytes += stored;
  bytes += '\0';
  index[stored] = offset;
  return offset;
}

// The run that takes held bytes: the last one, unless it is a file's.
static Bytes &HeldRun(ItemPool &pool) {
  // A file run holds no bytes of its own, so a fresh held run starts after one.
  if (pool.runs.empty() || !pool.runs.back().file.empty()) pool.runs.emplace_back();
  return pool.runs.back().bytes;
}

// The offset is the pool size before the item: in an empty pool a 3-byte item gets 0 and the next
// item 7 (4 length bytes plus 3). With share, identical contents return the first offset.
uint32_t ItemPool::Add(const Bytes &content, bool share) {
  if (share) {
    auto it = index.find(content);
    if (it != index.end()) return it->second;
  }
  uint32_t offset = (uint32_t)size;
  Bytes &run = HeldRun(*this);
  AppendLe32(run, (uint32_t)content.size());
  Append(run, content.data(), content.size());
  // The held run's size is kept equal to its byte count, which the stream reader copies from.
  runs.back().size = run.size();
  size += 4 + content.size();
  count++;
  if (share) index[content] = offset;
  return offset;
}

uint32_t ItemPool::AddFile(const std::string &path, uint64_t fileSize) {
  // The length word goes into a held run and the file's bytes follow as a run of their own, so the
  // offset names the length word; files are not entered in the index.
  uint32_t offset = (uint32_t)size;
  Bytes &run = HeldRun(*this);
  AppendLe32(run, (uint32_t)fileSize);
  runs.back().size = run.size();
  ItemRun file;
  file.file = path;
  file.size = fileSize;
  runs.push_back(file);
  size += 4 + fileSize;
  count++;
  return offset;
}

uint32_t LanguageStringsPerTable(const SetupImage &image) {
  // Each table's highest string number plus one can raise the count; the maps keep keys sorted, so
  // rbegin is the highest.
  uint32_t count = image.languageStringCount;
  for (const LanguageImage &l : image.languages)
    if (!l.strings.empty() && (uint32_t)l.strings.rbegin()->first + 1 > count)
      count = (uint32_t)l.strings.rbegin()->first + 1;
  return count;
}

Bytes ScriptHeaderItem(const SetupImage &image) {
  ScriptHeader h = image.header;
  h.langTableSize = LANG_TABLE_FIXED + 4 * LanguageStringsPerTable(image);
  Bytes tables;
  for (const LanguageImage &l : image.languages) {
    size_t at = tables.size();
    // Each table is zero-filled first, so strings a language does not give read as 0.
    tables.resize(at + h.langTableSize, 0);
    // The id's two bytes go low byte first, then dialogIdOffset at 2 and rightToLeft at 6; string
    // k goes at LANG_TABLE_FIXED + 4k, and negative numbers are skipped.
    tables[at] = (uint8_t)l.id;
    tables[at + 1] = (uint8_t)(l.id >> 8);
    PutLe32(&tables[at + 2], l.dialogIdOffset);
    PutLe32(&tables[at + 6], l.rightToLeft);
    for (auto &[k, offset] : l.strings)
      if (k >= 0) PutLe32(&tables[at + LANG_TABLE_FIXED + 4 * (size_t)k], (uint32_t)offset);
  }
  // Room for the fixed header comes first; the header is copied in at the end, once place has
  // filled its block offsets.
  Bytes item(sizeof(ScriptHeader));
  // Each block's offset is counted from the start of this item, not from the start of the stream.
  auto place = [&](int block, const void *data, size_t bytes, uint32_t count) {
    h.blocks[block].offset = (uint32_t)item.size();
    h.blocks[block].count = count;
    Append(item, data, bytes);
  };
  place(BLOCK_PAGES, image.pages.data(), image.pages.size() * sizeof(PageRecord), (uint32_t)image.pages.size());
  place(BLOCK_SECTIONS, image.sections.data(), image.sections.size() * sizeof(SectionRecord),
        (uint32_t)image.sections.size());
  place(BLOCK_INSTRUCTIONS, image.code.data(), image.code.size() * sizeof(Instruction), (uint32_t)image.code.size());
  place(BLOCK_STRINGS, image.strings.bytes.data(), image.strings.bytes.size(), (uint32_t)image.strings.bytes.size());
  place(BLOCK_LANGTABLES, tables.data(), tables.size(), (uint32_t)image.languages.size());
  place(BLOCK_CTLCOLORS, image.colors.data(), image.colors.size() * sizeof(ControlColors),
        (uint32_t)image.colors.size());
  place(BLOCK_BGFONT, image.font.data(), image.font.size(), 1);
  // The data block adds no bytes: its offset is the item's end and its count the number of data
  // items.
  h.blocks[BLOCK_DATA].offset = (uint32_t)item.size();
  h.blocks[BLOCK_DATA].count = image.items.count;
  std::memcpy(item.data(), &h, sizeof h);
  return item;
}

uint64_t ScriptHeaderItemSize(const SetupImage &image) {
  // Must add up the same blocks as ScriptHeaderItem, the font included.
  uint64_t tables = (uint64_t)image.languages.size() * (LANG_TABLE_FIXED + 4ull * LanguageStringsPerTable(image));
  return sizeof(ScriptHeader) + image.pages.size() * sizeof(PageRecord) +
         image.sections.size() * sizeof(SectionRecord) + image.code.size() * sizeof(Instruction) +
         image.strings.bytes.size() + tables + image.colors.size() * sizeof(ControlColors) + image.font.size();
}

bool CheckScriptHeaderItemSize(const SetupImage &image, std::string &place, std::string &error) {
  uint64_t size = ScriptHeaderItemSize(image);
  if (size <= MAX_SCRIPT_HEADER_SIZE) return true;
  uint64_t stride = LANG_TABLE_FIXED + 4ull * LanguageStringsPerTable(image);
  struct Part {
    const char *place;
    uint64_t count, bytes;
    const char *what;
  } parts[] = {
      {"pages", image.pages.size(), sizeof(PageRecord), "pages"},
      {"sections", image.sections.size(), sizeof(SectionRecord), "sections"},
      {"code", image.code.size(), sizeof(Instruction), "instructions"},
      {"strings", image.strings.bytes.size(), 1, "bytes of strings"},
      {"languages", image.languages.size(), stride, "language tables"},
      {"controlColors", image.colors.size(), sizeof(ControlColors), "control colour records"},
  };
  // The block with the most bytes is named, the earlier one on a tie; the font is not among the
  // candidates.
  const Part *largest = &parts[0];
  for (const Part &p : parts)
    if (p.count * p.bytes > largest->count * largest->bytes) largest = &p;
  place = largest->place;
  error = "the script header item would take " + std::to_string(size) + " bytes, more than the " +
          std::to_string((uint32_t)MAX_SCRIPT_HEADER_SIZE) + " the runtime loads (" + std::to_string(largest->count) +
          " " + largest->what + " of " + std::to_string(largest->bytes) + " bytes)";
  return false;
}

Bytes PayloadStreamStart(const SetupImage &image) {
  Bytes item = ScriptHeaderItem(image), stream;
  // The word holds the item's length alone, 4 less than the returned bytes, which is why Build
  // passes start.size() - 4 as the script header size.
  AppendLe32(stream, (uint32_t)item.size());
  Append(stream, item.data(), item.size());
  return stream;
}

Bytes PayloadStream(const SetupImage &image) {
  Bytes stream = PayloadStreamStart(image);
  // Only held bytes are appended: a file run contributes nothing here, which is why only images
  // without file items use this.
  for (const ItemRun &run : image.items.runs) Append(stream, run.bytes.data(), run.bytes.size());
  return stream;
}

PayloadHeader NewPayloadHeader(uint32_t flags, uint32_t scriptHeaderSize) {
  PayloadHeader ph{};
  ph.flags = flags;
  ph.magic[0] = PH_MAGIC1;
  ph.magic[1] = PH_MAGIC2;
  ph.magic[2] = PH_MAGIC3;
  ph.magic[3] = PH_MAGIC4;
  ph.scriptHeaderSize = scriptHeaderSize;
  return ph;
}

Bytes FramePayload(const Bytes &prefix, const Bytes &compressed, uint32_t flags, uint32_t scriptHeaderSize) {
  bool crc = !(flags & PH_NO_CRC);
  PayloadHeader ph = NewPayloadHeader(flags, scriptHeaderSize);
  // The total length counts the header, the compressed bytes and the CRC but not the prefix: a
  // 1000-byte compressed stream with a CRC gives sizeof ph + 1004.
  ph.totalLength = (uint32_t)(sizeof ph + compressed.size() + (crc ? 4 : 0));
  Bytes file = prefix;
  Append(file, &ph, sizeof ph);
  Append(file, compressed.data(), compressed.size());
  // The CRC is computed by PayloadCrc on the framed bytes so far, given the prefix length, and is
  // appended last.
  if (crc) AppendLe32(file, PayloadCrc(file.data(), prefix.size(), file.size()));
  return file;
}

}  // namespace satchel
