// Where the runtime's icon images lie in its PE image, so that an uninstaller
// can carry a different icon as byte patches of the same prefix.
#ifndef SATCHEL_TOOLS_ICON_PATCH_H
#define SATCHEL_TOOLS_ICON_PATCH_H

#include <string>
#include <utility>
#include <vector>

#include "bytes.h"

namespace satchel {

struct IconPatch {
  uint32_t offset;  // file offset of the RT_ICON image in the prefix
  Bytes bytes;      // the replacement image, exactly as long as the old one
};

// Matches every image of the icon group `group` in the PE image `pe` with
// an image of the .ico file of the same width, height and bit count and the
// same size in bytes. False, with a reason, when the image is no PE, has no
// such group, or an image has no counterpart of the same size.
bool IconPatches(const Bytes &pe, uint32_t group, const Bytes &ico, std::vector<IconPatch> &out,
                 std::string &error);

}  // namespace satchel

#endif
