#include "header.h"

#include "../../format/layout.h"
#include "../base/state.h"

LoadedScript gScript;

int PrepareScriptHeader(uint8_t *base, uint32_t size, uint32_t payloadFlags, uint32_t dataBase) {
  // A layout that can never work (format/layout.h) is a damaged payload.
  if (CheckScriptLayout(base, size).fault != LAYOUT_OK) return -1;
  ScriptHeader *h = (ScriptHeader *)base;
  if (payloadFlags & PH_SILENT) h->flags |= SH_SILENT;
  LoadedScript s = {};
  s.base = base;
  s.size = size;
  s.header = h;
  s.flags = h->flags;
  for (int i = 0; i < BLOCK_DATA; i++) {
    s.blockStart[i] = base + h->blocks[i].offset;
    s.blockCount[i] = h->blocks[i].count;
    s.blockBytes[i] = size - h->blocks[i].offset;
  }
  // Sections and pages are written in place and may overlap the fixed part:
  // the stride that walks the language tables is the one checked here.
  s.langTableSize = h->langTableSize;
  s.dataBase = dataBase;
  gScript = s;
  gFlags[RF_SILENT] = (int32_t)(s.flags & (SH_SILENT | SH_SILENT_ALT));
  return 0;
}

uint32_t PageCount() { return gScript.blockCount[BLOCK_PAGES]; }
uint32_t SectionCount() { return gScript.blockCount[BLOCK_SECTIONS]; }
uint32_t LanguageCount() { return gScript.blockCount[BLOCK_LANGTABLES]; }

PageRecord *GetPage(uint32_t index) {
  return index < PageCount() ? (PageRecord *)gScript.blockStart[BLOCK_PAGES] + index : 0;
}

SectionRecord *GetSection(uint32_t index) {
  return index < SectionCount() ? (SectionRecord *)gScript.blockStart[BLOCK_SECTIONS] + index : 0;
}

const Instruction *GetInstruction(int32_t index) {
  uint32_t limit = gScript.blockBytes[BLOCK_INSTRUCTIONS] / sizeof(Instruction);
  uint32_t count = gScript.blockCount[BLOCK_INSTRUCTIONS];
  if (count && count < limit) limit = count;
  // Outside the block: the end of the sequence.
  if (index < 0 || (uint32_t)index >= limit) return 0;
  return (const Instruction *)gScript.blockStart[BLOCK_INSTRUCTIONS] + index;
}

const uint8_t *GetLanguageTable(uint32_t index) {
  if (index >= LanguageCount()) return 0;
  return gScript.blockStart[BLOCK_LANGTABLES] + index * gScript.langTableSize;
}

uint16_t LanguageTableId(const uint8_t *table) { return (uint16_t)(table[0] | table[1] << 8); }

uint32_t LanguageStringCount() {
  return ScriptLoaded() ? (gScript.langTableSize - LANG_TABLE_FIXED) / 4 : 0;
}

const char *GetRawString(int32_t offset) {
  // The item is followed by zero guard bytes, so a string inside the block
  // always ends before the buffer does; outside the block: the empty text.
  if (offset < 0 || (uint32_t)offset >= gScript.blockBytes[BLOCK_STRINGS]) return "";
  return (const char *)gScript.blockStart[BLOCK_STRINGS] + offset;
}

int32_t LanguageStringOffset(int32_t k) {
  const uint8_t *table = gScript.language;
  if (!table || k < 0 || (uint32_t)k >= LanguageStringCount()) return -1;
  const uint8_t *entry = table + LANG_TABLE_FIXED + 4 * k;
  return (int32_t)(entry[0] | entry[1] << 8 | entry[2] << 16 | (uint32_t)entry[3] << 24);
}

ControlColors *GetControlColors(uint32_t byteOffset) {
  uint32_t bytes = gScript.blockBytes[BLOCK_CTLCOLORS];
  if (bytes < sizeof(ControlColors) || byteOffset > bytes - sizeof(ControlColors)) return 0;
  return (ControlColors *)(gScript.blockStart[BLOCK_CTLCOLORS] + byteOffset);
}

const void *GetBackgroundFont() {
  return gScript.blockBytes[BLOCK_BGFONT] >= BGFONT_SIZE ? gScript.blockStart[BLOCK_BGFONT] : 0;
}
