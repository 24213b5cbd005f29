// The execution level of the built setup's manifest, patched in the runtime
// image before the payload is framed (the payload's CRC covers it).
#include <algorithm>

#include "lower.h"

namespace satchel {

bool PatchExecutionLevel(std::vector<uint8_t> &image, bool requireAdministrator, std::string &error) {
  std::string text(image.begin(), image.end());
  size_t element = text.find("<requestedExecutionLevel");
  size_t first = element == std::string::npos ? element : text.rfind("<?xml", element);
  size_t last = element == std::string::npos ? element : text.find("</assembly>", element);
  size_t close = element == std::string::npos ? element : text.find("/>", element);
  if (element == std::string::npos || first == std::string::npos || last == std::string::npos || close > last) {
    error = "the runtime's manifest declares no requestedExecutionLevel";
    return false;
  }
  last += 11;
  // The manifest keeps its length in the resource: the element is
  // rewritten (uiAccess="false" is the default and goes), the declaration
  // loses its optional standalone="yes" when room is needed, and spaces
  // inside the element make up the rest.
  std::string manifest = text.substr(first, last - first);
  std::string before = manifest.substr(0, element - first), after = manifest.substr(close + 2 - first);
  std::string level = std::string("<requestedExecutionLevel level=\"") +
                      (requireAdministrator ? "requireAdministrator" : "asInvoker") + "\"";
  if (before.size() + level.size() + 2 + after.size() > manifest.size()) {
    size_t standalone = before.find(" standalone=\"yes\"");
    if (standalone != std::string::npos && standalone < before.find("?>")) before.erase(standalone, 17);
  }
  size_t length = before.size() + level.size() + 2 + after.size();
  if (length > manifest.size()) {
    error = "the runtime's manifest leaves no room for the execution level";
    return false;
  }
  std::string patched = before + level + std::string(manifest.size() - length, ' ') + "/>" + after;
  std::copy(patched.begin(), patched.end(), image.begin() + (long)first);
  return true;
}

}  // namespace satchel
