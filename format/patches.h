// The uninstaller's patch list, its one codec: the builder encodes it, the
// runtime applies it, the inspector walks it record by record.
//
// A patch list is a sequence of records, each a u32 length n, a u32 offset
// into the prefix (the runtime image in front of the payload header) and n
// bytes, ended by a zero byte. The list also ends at a record whose length
// has a zero low byte, so the encoder never writes such a length: it splits
// the piece instead. The zero fill of the runtime's buffer after the item
// ends the list too.
//
// Plain code, no allocation, bounds checked by subtraction so that a hostile
// length or offset cannot wrap a sum back inside either buffer.
#ifndef SATCHEL_FORMAT_PATCHES_H
#define SATCHEL_FORMAT_PATCHES_H

#include "records.h"

enum { PATCH_RECORD_HEAD = (int)sizeof(UninstallerPatchHead) };

// What PatchListNext found at the cursor.
enum PatchStep {
  PATCH_END,        // the list's end: a zero byte, or no bytes left
  PATCH_RECORD,     // a whole record; the cursor stands after it
  PATCH_HEAD_CUT,   // fewer than 8 bytes left for the record's head: the list ends
  PATCH_BYTES_CUT,  // the record's bytes run past the list: the list ends
};

struct PatchRecord {
  uint32_t length;
  uint32_t offset;       // where the bytes go in the prefix
  const uint8_t *bytes;  // inside the list
};

static inline uint32_t PatchLe32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

/**
 * \brief       Reads the record at *at of list[0, listSize)
 *
 * \param       list, listSize  The patch list (the item's bytes, or the
 *                              runtime's buffer with its zero fill)
 * \param       at              Cursor, 0 for the first record; advanced past
 *                              a whole record, left alone otherwise
 * \param       record          Set for PATCH_RECORD and PATCH_BYTES_CUT
 *                              (length and offset only for the latter)
 *
 * \return      A PatchStep; after anything but PATCH_RECORD the list is over.
 */
static inline int PatchListNext(const uint8_t *list, uint32_t listSize, uint32_t *at, PatchRecord *record) {
  uint32_t p = *at;
  if (p >= listSize || !list[p]) return PATCH_END;
  if (listSize - p < PATCH_RECORD_HEAD) return PATCH_HEAD_CUT;
  record->length = PatchLe32(list + p);
  record->offset = PatchLe32(list + p + 4);
  record->bytes = list + p + PATCH_RECORD_HEAD;
  p += PATCH_RECORD_HEAD;
  // Where the next record would start is unknown: the list ends here.
  if (record->length > listSize - p) return PATCH_BYTES_CUT;
  *at = p + record->length;
  return PATCH_RECORD;
}

// True when the record's bytes lie inside a prefix of prefixSize bytes.
static inline bool PatchFits(const PatchRecord *record, uint32_t prefixSize) {
  return record->offset <= prefixSize && record->length <= prefixSize - record->offset;
}

/**
 * \brief       Applies the patch list to the prefix
 *
 * A record whose bytes would lie outside the prefix is skipped; a record cut
 * by the end of the list ends it (and counts as refused).
 *
 * \return      The number of records refused: 0 when the prefix is now the
 *              one the uninstaller's CRC was made for.
 */
static inline int ApplyPatchList(uint8_t *prefix, uint32_t prefixSize, const uint8_t *list, uint32_t listSize) {
  int refused = 0;
  uint32_t at = 0;
  PatchRecord r;
  for (;;) {
    int step = PatchListNext(list, listSize, &at, &r);
    if (step == PATCH_END) return refused;
    if (step != PATCH_RECORD) return refused + 1;
    if (!PatchFits(&r, prefixSize)) {
      refused++;
      continue;
    }
    for (uint32_t i = 0; i < r.length; i++) prefix[r.offset + i] = r.bytes[i];
  }
}

/**
 * \brief       Encodes `size` bytes to be placed at `offset` as records
 *
 * A piece whose length has a zero low byte would end the list: it is split
 * into records of which none has such a length. The list's closing zero byte
 * is not written (PatchListEnd).
 *
 * \param       out     Where the records go, or null to count only
 *
 * \return      The number of bytes written (or that would be written): at
 *              most size + 16, 0 for size 0.
 */
static inline uint32_t EncodePatch(uint8_t *out, uint32_t offset, const uint8_t *bytes, uint32_t size) {
  uint32_t written = 0;
  for (uint32_t done = 0; done < size;) {
    uint32_t n = size - done;
    if ((n & 0xFF) == 0) n--;
    if (out) {
      UninstallerPatchHead head = {n, offset + done};
      const uint8_t *h = (const uint8_t *)&head;
      for (int i = 0; i < PATCH_RECORD_HEAD; i++) out[written + i] = h[i];
      for (uint32_t i = 0; i < n; i++) out[written + PATCH_RECORD_HEAD + i] = bytes[done + i];
    }
    written += PATCH_RECORD_HEAD + n;
    done += n;
  }
  return written;
}

// The byte that closes a patch list.
enum { PATCH_LIST_END = 0 };

#endif
