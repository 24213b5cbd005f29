// A setup's content without any description syntax: the string pool, the
// data items, labels and instructions, pages, sections, languages, colours
// and the fixed header fields. Front ends (the JSON description, tests,
// benchmarks) fill it in any order; ScriptHeaderItem and PayloadStream lay it
// out in the stored format, and AssembleSetup (assemble.h) turns the stream
// into a setup file. Portable C++17: the Windows unit tests build their
// header items with it too.
#ifndef SATCHEL_TOOLS_SETUP_IMAGE_H
#define SATCHEL_TOOLS_SETUP_IMAGE_H

#include <map>
#include <string>
#include <vector>

#include "../../format/records.h"
#include "../format/bytes.h"

namespace satchel {

// Back-to-back NUL-terminated strings, the first one empty; identical
// strings are stored once.
struct StringPool {
  std::string bytes{std::string(1, '\0')};
  std::map<std::string, int32_t> index;

  // Offset of the stored bytes (StringCode bytes included); "" is offset 0.
  int32_t Add(const std::string &stored);
};

// A run of the data items in stream order: bytes held here, or the whole
// of a file read when the stream is written (its length word is held in
// the run before it).
struct ItemRun {
  Bytes bytes;
  std::string file;   // not empty: the run is this file's `size` bytes
  uint64_t size = 0;  // bytes of the run
};

// The data items that follow the header item in the stream: each a 32-bit
// length and its bytes, named by its offset from the data base. Files stay
// on disk until the stream is written, so a payload of any size takes
// memory only for its small items.
struct ItemPool {
  std::vector<ItemRun> runs;
  uint64_t size = 0;  // bytes of all items
  uint32_t count = 0;
  std::map<Bytes, uint32_t> index;

  // Offset of the item; with share, identical contents are stored once.
  uint32_t Add(const Bytes &content, bool share = true);
  // Offset of an item holding the `size` bytes the file will have when the
  // stream is written; the caller shares identical files.
  uint32_t AddFile(const std::string &path, uint64_t size);
};

struct LanguageImage {
  uint16_t id = 0;
  uint32_t dialogIdOffset = 0;
  uint32_t rightToLeft = 0;
  std::map<int, int32_t> strings;  // language string number -> strings-block offset
};

struct SetupImage {
  ScriptHeader header{};  // fixed fields; blocks and langTableSize are set at layout
  StringPool strings;
  ItemPool items;
  std::map<std::string, int> labels;  // name -> instruction index
  std::vector<Instruction> code;
  std::vector<PageRecord> pages;
  std::vector<SectionRecord> sections;
  std::vector<LanguageImage> languages;
  uint32_t languageStringCount = 0;  // strings per table; at least the highest number + 1
  std::vector<ControlColors> colors;
  Bytes font = Bytes(BGFONT_SIZE, 0);

  SetupImage() {
    for (int32_t &c : header.callbacks) c = -1;
  }
};

// Strings per language table: languageStringCount or what the tables need.
uint32_t LanguageStringsPerTable(const SetupImage &image);
// The header item: fixed part, then the blocks back to back in index order.
Bytes ScriptHeaderItem(const SetupImage &image);
// Its size in bytes, computed without laying it out.
uint64_t ScriptHeaderItemSize(const SetupImage &image);
// False when the header item would be larger than the runtime loads
// (MAX_SCRIPT_HEADER_SIZE): `place` names the largest block as a description
// names it ("languages", "code", ...) and `error` says why. Front ends call it
// before ScriptHeaderItem, which would spend that memory.
bool CheckScriptHeaderItemSize(const SetupImage &image, std::string &place, std::string &error);
// The decompressed payload stream: the header item, then the data items.
// Only for images without file items (tests): builders stream it
// (StreamSource, assemble.h).
Bytes PayloadStream(const SetupImage &image);
// The header item's length word and bytes: the stream's first bytes.
Bytes PayloadStreamStart(const SetupImage &image);

// prefix + PayloadHeader + compressed stream + CRC (unless flags has
// PH_NO_CRC). The prefix must be a multiple of 512 bytes for the header to
// be found.
// A payload header with its magic, flags and script header size; the total
// length is the caller's.
PayloadHeader NewPayloadHeader(uint32_t flags, uint32_t scriptHeaderSize);
Bytes FramePayload(const Bytes &prefix, const Bytes &compressed, uint32_t flags, uint32_t scriptHeaderSize);

}  // namespace satchel

#endif
