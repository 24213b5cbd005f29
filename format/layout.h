// The layout rules of a payload and of its script header item, written once:
// what makes a PayloadHeader, the smallest total length, the record size of
// each block, which blocks must hold all their records inside the item, the
// language-table stride and the need for one language table. The runtime
// turns any fault into the damaged-payload message; the tools turn a fault
// and its block into their "where: what" text. Plain code, no allocation.
#ifndef SATCHEL_FORMAT_LAYOUT_H
#define SATCHEL_FORMAT_LAYOUT_H

#include "records.h"

// X(name, what): the faults a layout check can return, with a description.
#define SATCHEL_LAYOUT_FAULTS(X)                                                              \
  X(LAYOUT_OK, "no fault")                                                                    \
  X(LAYOUT_TOTAL_BEYOND_FILE, "the total length runs past the end of the file")               \
  X(LAYOUT_TOTAL_TOO_SMALL, "the total length cannot hold the header, the stream's "          \
                            "properties and the CRC")                                         \
  X(LAYOUT_ITEM_TOO_SHORT, "the header item is shorter than the fixed part")                  \
  X(LAYOUT_ITEM_TOO_LARGE, "the header item is larger than the runtime loads")                \
  X(LAYOUT_LANG_STRIDE_TOO_SMALL, "the language table size is below its fixed part")          \
  X(LAYOUT_BLOCK_OUTSIDE_ITEM, "the block starts outside the item")                           \
  X(LAYOUT_RECORDS_PAST_ITEM, "the block's records run past the end of the item")             \
  X(LAYOUT_NO_LANGUAGE_TABLE, "there is no language table")

enum LayoutFault {
#define SATCHEL_LAYOUT_FAULT_ENUM(name, what) name,
  SATCHEL_LAYOUT_FAULTS(SATCHEL_LAYOUT_FAULT_ENUM)
#undef SATCHEL_LAYOUT_FAULT_ENUM
};

enum { LAYOUT_NO_BLOCK = -1 };

// The script header item stays in memory for the whole run, in one block of
// a 32-bit process: the runtime loads at most this many bytes, and the
// builder refuses a description whose item would be larger. Far above any
// real script (a million instructions take 28 MB).
enum : uint32_t { MAX_SCRIPT_HEADER_SIZE = 64u << 20 };
// OP_EMIT_UNINSTALLER's patch buffer (its third operand): a larger size gets
// no buffer, as if the memory were not there, so that the outcome does not
// depend on the machine. Patch lists hold a few resources.
enum : uint32_t { MAX_PATCH_BUFFER = 16u << 20 };

struct LayoutCheck {
  int fault;  // LayoutFault
  int block;  // BLOCK_* the fault is about, or LAYOUT_NO_BLOCK
};

// The four magic words and no flag bit above PH_VALID_MASK.
static inline bool IsPayloadHeader(const PayloadHeader *h) {
  return !(h->flags & ~(uint32_t)PH_VALID_MASK) && h->magic[0] == PH_MAGIC1 &&
         h->magic[1] == PH_MAGIC2 && h->magic[2] == PH_MAGIC3 && h->magic[3] == PH_MAGIC4;
}

// A payload holds at least its header, the stream's properties (without them
// not even the script header item can be decoded) and, unless the header's
// own flags say PH_NO_CRC, the CRC.
static inline uint32_t PayloadMinimumLength(uint32_t headerFlags) {
  return (uint32_t)sizeof(PayloadHeader) + LZMA_PROPS_SIZE + (headerFlags & PH_NO_CRC ? 0 : 4);
}

// The header's own PH_NO_CRC says that no CRC is stored; the check still
// runs when the flags (the header's and the command line's) have
// PH_FORCE_CRC, and then reads the dword before H+T whatever it holds.
static inline bool PayloadStoresCrc(uint32_t headerFlags) { return !(headerFlags & PH_NO_CRC); }
static inline bool PayloadCrcChecked(uint32_t flags) {
  return (flags & PH_FORCE_CRC) || !(flags & PH_NO_CRC);
}

// The CRC covers the file from PayloadCrcStart(H) up to the stored dword at
// H+T-4, the PayloadHeader included. The runtime's verification scan reads
// the file in PAYLOAD_ALIGN blocks from offset 0 and leaves out the first
// block that is not the header's: the first 512 bytes of a runtime image are
// never covered, but a header at offset 0 is the first block, and from there
// on everything is.
static inline uint32_t PayloadCrcStart(uint64_t headerOffset) {
  return headerOffset < PAYLOAD_ALIGN ? (uint32_t)headerOffset : (uint32_t)PAYLOAD_ALIGN;
}

// bytesToEnd: the bytes from the header's start to the end of the file.
static inline int CheckPayloadLength(const PayloadHeader *h, uint64_t bytesToEnd) {
  if (h->totalLength > bytesToEnd) return LAYOUT_TOTAL_BEYOND_FILE;
  if (h->totalLength < PayloadMinimumLength(h->flags)) return LAYOUT_TOTAL_TOO_SMALL;
  return LAYOUT_OK;
}

// Bytes of one record of a block (strings: one byte; data: none).
static inline uint32_t BlockRecordSize(int block, uint32_t langTableSize) {
  static const uint16_t kRecordSize[BLOCK_COUNT] = {
      sizeof(PageRecord), sizeof(SectionRecord), sizeof(Instruction), 1, 0, sizeof(ControlColors),
      BGFONT_SIZE, 0};
  if (block == BLOCK_LANGTABLES) return langTableSize;
  return (uint32_t)block < BLOCK_COUNT ? kRecordSize[block] : 0;
}

// Pages, sections and language tables are walked by count, so every counted
// record must lie inside the item. The other blocks are reached by index or
// offset and checked at the place of use.
static inline bool BlockWalkedByCount(int block) {
  return (uint32_t)block < BLOCK_COUNT &&
         ((1u << block) & (1u << BLOCK_PAGES | 1u << BLOCK_SECTIONS | 1u << BLOCK_LANGTABLES));
}

// One block of a header item of `size` bytes (size >= the fixed part).
// BLOCK_DATA is never checked: its offset is replaced at load.
static inline int CheckBlock(const ScriptHeader *h, uint32_t size, int block) {
  if (block < 0 || block >= BLOCK_DATA) return LAYOUT_OK;
  uint32_t offset = h->blocks[block].offset, count = h->blocks[block].count;
  if (offset > size) return LAYOUT_BLOCK_OUTSIDE_ITEM;
  if (BlockWalkedByCount(block) &&
      (uint64_t)count * BlockRecordSize(block, h->langTableSize) > size - offset)
    return LAYOUT_RECORDS_PAST_ITEM;
  return LAYOUT_OK;
}

// The header item's fixed part, then its own fields, then each block.
static inline int CheckItemSize(uint32_t size) {
  if (size > MAX_SCRIPT_HEADER_SIZE) return LAYOUT_ITEM_TOO_LARGE;
  return size < sizeof(ScriptHeader) ? LAYOUT_ITEM_TOO_SHORT : LAYOUT_OK;
}
static inline int CheckLanguageStride(const ScriptHeader *h) {
  return h->langTableSize < LANG_TABLE_FIXED ? LAYOUT_LANG_STRIDE_TOO_SMALL : LAYOUT_OK;
}
static inline int CheckLanguagePresent(const ScriptHeader *h) {
  return h->blocks[BLOCK_LANGTABLES].count == 0 ? LAYOUT_NO_LANGUAGE_TABLE : LAYOUT_OK;
}

// The first fault of a header item, in the order above.
static inline LayoutCheck CheckScriptLayout(const uint8_t *item, uint32_t size) {
  LayoutCheck result = {CheckItemSize(size), LAYOUT_NO_BLOCK};
  if (result.fault != LAYOUT_OK) return result;
  const ScriptHeader *h = (const ScriptHeader *)item;
  if ((result.fault = CheckLanguageStride(h)) != LAYOUT_OK) return result;
  for (int block = 0; block < BLOCK_DATA; block++) {
    result.fault = CheckBlock(h, size, block);
    if (result.fault != LAYOUT_OK) {
      result.block = block;
      return result;
    }
  }
  result.block = BLOCK_LANGTABLES;
  if ((result.fault = CheckLanguagePresent(h)) != LAYOUT_OK) return result;
  result.block = LAYOUT_NO_BLOCK;
  return result;
}

#endif
