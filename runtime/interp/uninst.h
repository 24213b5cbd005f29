// The uninstaller writer: the running executable's prefix, patched, followed
// by the uninstaller payload that the installer carries as a data item.
#ifndef SATCHEL_INTERP_UNINST_H
#define SATCHEL_INTERP_UNINST_H

#include "../base/platform.h"

// Applies the patch list held in list[0, listSize) to prefix[0, prefixSize).
// A record is a 32-bit length n, a 32-bit offset and n bytes; the list ends
// at a record whose first byte is zero or at the end of the buffer. A record
// whose bytes would lie outside the prefix is skipped; one that runs past
// the end of the list ends it. Returns the number of records refused.
int ApplyPatchList(uint8_t *prefix, uint32_t prefixSize, const uint8_t *list, uint32_t listSize);

#endif
