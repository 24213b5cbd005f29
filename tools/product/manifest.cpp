// The execution level of the built setup's manifest, patched in the runtime
// image before the payload is framed (the payload's CRC covers it).
#include <algorithm>

#include "lower.h"

namespace satchel {

bool PatchExecutionLevel(std::vector<uint8_t> &image, bool requireAdministrator, std::string &error) {
  static const std::string kLevel = "level=\"";
  std::string text(image.begin(), image.end());
  size_t start = text.find("<requestedExecutionLevel");
  if (start == std::string::npos) {
    error = "the runtime's manifest declares no requestedExecutionLevel";
    return false;
  }
  size_t end = text.find("/>", start);
  size_t level = text.find(kLevel, start);
  if (end == std::string::npos || level == std::string::npos || level > end) {
    error = "the runtime's manifest has a requestedExecutionLevel without a level";
    return false;
  }
  // The element keeps its length: the attributes are rewritten and padded
  // with spaces (uiAccess="false" is the default and may go).
  std::string element = "<requestedExecutionLevel level=\"" +
                        std::string(requireAdministrator ? "requireAdministrator" : "asInvoker") + "\"";
  std::string old = text.substr(start, end - start);
  size_t ui = old.find("uiAccess=\"");
  std::string withUi = element + " uiAccess=\"false\"";
  std::string chosen = withUi.size() <= old.size() ? withUi : element;
  if (ui == std::string::npos) chosen = element;
  if (chosen.size() > old.size()) {
    error = "the runtime's manifest leaves no room for the execution level";
    return false;
  }
  chosen.resize(old.size(), ' ');
  std::copy(chosen.begin(), chosen.end(), image.begin() + (long)start);
  return true;
}

}  // namespace satchel
