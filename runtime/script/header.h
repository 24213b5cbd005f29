// The loaded script header: one buffer read in place, with bounds-checked
// access. The stored format trusts its offsets; this runtime never reads
// outside the header item. What a bad value becomes is decided once here:
//   - blocks outside the item, or no language table: rejected at load
//     (damaged payload);
//   - a page, section or language index outside its count: no record (null);
//   - an instruction index outside the block: the end of the sequence;
//   - a string offset outside the strings block: the empty text.
#ifndef SATCHEL_SCRIPT_HEADER_H
#define SATCHEL_SCRIPT_HEADER_H

#include "../base/platform.h"

struct LoadedScript {
  uint8_t *base;        // the header item (zero guard bytes follow it)
  uint32_t size;        // bytes of the item
  ScriptHeader *header; // == base
  uint32_t flags;       // copy of header->flags as adjusted at load
  uint8_t *blockStart[BLOCK_COUNT];
  uint32_t blockCount[BLOCK_COUNT];
  uint32_t blockBytes[BLOCK_COUNT];  // bytes from the block's start to the item end
  uint32_t langTableSize;  // the stride as checked at load (records written in place may overlap the field)
  uint32_t dataBase;    // stream position of the first data item after the header
  const uint8_t *language;  // current LanguageTable record, or null before selection
  uint32_t dialogIdOffset;
};

extern LoadedScript gScript;
enum { HEADER_GUARD_BYTES = 8 };  // zero bytes after the item: strings always end

// Prepares a header item already read into base (size bytes followed by
// HEADER_GUARD_BYTES zero bytes). Returns 0, or -1 when it can never work.
int PrepareScriptHeader(uint8_t *base, uint32_t size, uint32_t payloadFlags, uint32_t dataBase);

inline bool ScriptLoaded() { return gScript.header != 0; }
uint32_t PageCount();
uint32_t SectionCount();
uint32_t LanguageCount();
PageRecord *GetPage(uint32_t index);
SectionRecord *GetSection(uint32_t index);
const Instruction *GetInstruction(int32_t index);  // null: end of sequence
const uint8_t *GetLanguageTable(uint32_t index);   // record start, or null
uint16_t LanguageTableId(const uint8_t *table);
uint32_t LanguageStringCount();
// Raw bytes at a strings-block offset; "" when outside the block.
const char *GetRawString(int32_t offset);
// Offset of language string k of the current table, or -1 when there is none.
int32_t LanguageStringOffset(int32_t k);
ControlColors *GetControlColors(uint32_t byteOffset);  // null when outside
const void *GetBackgroundFont();                      // LOGFONTA or null

#endif
