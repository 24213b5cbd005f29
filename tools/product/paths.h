// Install-relative paths and the placeholders of product texts.
#ifndef SATCHEL_TOOLS_PRODUCT_PATHS_H
#define SATCHEL_TOOLS_PRODUCT_PATHS_H

#include <string>

namespace satchel {

// "bin/./tools\x.exe" -> "bin\tools\x.exe". Refuses what would leave the
// install directory or not be under it: "..", an absolute path, a drive
// letter, a UNC name, and characters Windows file names cannot hold.
bool NormalizeInstallPath(const std::string &path, std::string &out, std::string &error);

// Checks {installDir}, {name}, {version}, {publisher}, {id}, {{ and }}.
bool CheckPlaceholders(const std::string &text, std::string &error);

struct ProductInfo;

// The text in the low-level escape syntax: `$` doubled, {installDir} as
// ${INSTDIR}, product fields as their (escaped) text.
std::string ExpandPlaceholders(const std::string &text, const ProductInfo &info);

// A literal text in the low-level escape syntax.
std::string EscapeText(const std::string &text);

}  // namespace satchel

#endif
