// Lowers a product into effects (one per thing the installer creates) and
// emits from them the low-level description: the installer's pages,
// sections and code, and, from the same effects in reverse order, the
// uninstaller that removes exactly what the installer created.
#ifndef SATCHEL_TOOLS_PRODUCT_LOWER_H
#define SATCHEL_TOOLS_PRODUCT_LOWER_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "expand.h"
#include "model.h"

namespace satchel {

struct Effect {
  enum Kind { INSTALL_DIR, DIR, FILE, LINK_DIR, LINK, REG_KEY, REG_VALUE, INI, RUN } kind = INSTALL_DIR;
  int component = -1;          // -1: always
  std::string path;            // DIR: install-relative; LINK_DIR/LINK: full path in escape syntax
  const InstallFile *file = nullptr;
  const ShortcutEntry *link = nullptr;
  const RegistryEntry *reg = nullptr;
  const IniEntry *ini = nullptr;
  const RunEntry *run = nullptr;
  uint32_t root = 0;  // REG_KEY, REG_VALUE: the registry root
  std::string key;    // REG_KEY: the subkey
};

// The effects in installation order. Checks what needs the whole product:
// shortcuts, programs and icons naming installed files, one writer per
// target.
std::vector<Effect> LowerProduct(const Product &p, const std::vector<InstallFile> &files);

// The low-level description (docs/description-format.md) of the installer,
// its uninstaller inline.
nlohmann::json EmitProduct(const Product &p, const std::vector<InstallFile> &files, const std::vector<Effect> &effects);

// The whole pipeline from a parsed description.
nlohmann::json ProductToLowLevel(const JsonValue &root, const std::string &file, const std::string &baseDir);

// The scope's manifest execution level, patched into the runtime image;
// false when the image has no such level to patch.
bool PatchExecutionLevel(std::vector<uint8_t> &image, bool requireAdministrator, std::string &error);

}  // namespace satchel

#endif
