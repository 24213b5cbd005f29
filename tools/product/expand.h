// Expands the file entries' sources (a file, a folder, a glob with `**`)
// into the sorted list of files the setup installs.
#ifndef SATCHEL_TOOLS_PRODUCT_EXPAND_H
#define SATCHEL_TOOLS_PRODUCT_EXPAND_H

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

namespace satchel {

struct InstallFile {
  std::string source;  // path on this machine
  std::string dest;    // install-relative, backslashes
  int entry = 0;       // index into Product::files
  uint64_t fileTime = 0;  // last write time as a Windows FILETIME, at most SOURCE_DATE_EPOCH
  uint64_t size = 0;
};

// True when `relative` (components split by '/') matches the glob pattern
// components: `*` and `?` inside one component, `**` any number of them.
bool GlobMatch(const std::vector<std::string> &pattern, const std::vector<std::string> &relative);

// SOURCE_DATE_EPOCH, the time reproducible builds clamp file times to:
// `seconds` is -1 when it is unset or empty; false (with `error`) when it is
// not a decimal number of seconds since 1970.
bool SourceDateEpoch(int64_t &seconds, std::string &error);

// Every entry's files, in entry order, each entry's sorted by destination.
// Errors (nothing matched, two entries writing one target) name the entry.
std::vector<InstallFile> ExpandFiles(const Product &p);

}  // namespace satchel

#endif
