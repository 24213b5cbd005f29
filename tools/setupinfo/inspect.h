// Reads a setup file without trusting any of it and describes what it holds:
// the payload header, CRC, stream, script header, blocks, code and items.
#ifndef SATCHEL_TOOLS_INSPECT_H
#define SATCHEL_TOOLS_INSPECT_H

#include <nlohmann/json.hpp>
#include <string>

#include "../format/payload.h"

namespace satchel {

struct InspectSettings {
  std::string codePage = "GBK";           // how script text is decoded
  size_t limit = (size_t)1 << 30;         // decompressed bytes at most
  int depth = 0;                          // uninstallers inside uninstallers: at most 4 levels
};

struct Inspection {
  PayloadInfo payload;
  StreamView stream;
  ScriptView script;
  std::vector<Problem> problems;
  nlohmann::json report;  // everything below, in JSON
  int status = 0;         // 0 all checks pass, 2 damaged
  // What each OP_EMIT_UNINSTALLER writes (the patched prefix followed by the
  // uninstaller payload item), inspected in turn; report["uninstallers"]
  // describes the patches.
  std::vector<Inspection> uninstallers;
};

Inspection Inspect(const Bytes &file, const InspectSettings &settings = {});

struct TextParts {
  bool header = true, pages = true, sections = true, languages = true, code = true, strings = true, items = true,
       uninstaller = true;
};
std::string RenderText(const Inspection &inspection, const TextParts &parts);

// Runs of more empty items than this are reported, not extracted one by one.
enum { MAX_EXTRACTED_RUN = 1000 };

// DIR/header.bin and DIR/item_<offset>.bin for every complete item. Files are
// created new: an existing name (a symbolic link included) is an error, so
// nothing outside DIR is written.
bool ExtractItems(const Inspection &inspection, const std::string &dir, std::string &error);

}  // namespace satchel

#endif
