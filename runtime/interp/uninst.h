// The uninstaller writer: the running executable's prefix, patched, followed
// by the uninstaller payload that the installer carries as a data item.
#ifndef SATCHEL_INTERP_UNINST_H
#define SATCHEL_INTERP_UNINST_H

#include "../../format/patches.h"  // ApplyPatchList
#include "../base/platform.h"

#endif
