// setupinfo FILE [--header] [--pages] ... [--uninstaller] [--extract DIR] [--json]
// Exit: 0 everything checks, 2 damaged setup, 1 usage or I/O error.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "../format/text.h"
#include "inspect.h"

using namespace satchel;

int main(int argc, char **argv) {
  CLI::App app{"Shows what a setup executable holds and checks it."};
  std::string path, extract;
  bool asJson = false;
  TextParts parts;
  bool header = false, pages = false, sections = false, languages = false, code = false, strings = false, items = false,
       uninstaller = false;
  InspectSettings settings;
  app.add_option("file", path, "setup executable")->required();
  app.add_flag("--header", header, "payload and script header");
  app.add_flag("--pages", pages, "wizard pages");
  app.add_flag("--sections", sections, "sections");
  app.add_flag("--languages", languages, "language tables");
  app.add_flag("--code", code, "disassembled code");
  app.add_flag("--strings", strings, "strings block");
  app.add_flag("--items", items, "data items");
  app.add_flag("--uninstaller", uninstaller, "what each uninstaller instruction writes: patches and the uninstaller's setup");
  app.add_option("--extract", extract, "write header.bin and item_<offset>.bin into this directory");
  app.add_option("--encoding", settings.codePage, "code page of the script text (default GBK)");
  app.add_flag("--json", asJson, "everything as JSON");
  CLI11_PARSE(app, argc, argv);
  if (header || pages || sections || languages || code || strings || items || uninstaller)
    parts = TextParts{header, pages, sections, languages, code, strings, items, uninstaller};

  Bytes file;
  std::string error, probe;
  if (!ToCodePage("", settings.codePage, probe, error)) {
    std::fprintf(stderr, "setupinfo: --encoding: %s\n", error.c_str());
    return 1;
  }
  // Stream positions are 32-bit: a setup is never larger.
  if (!ReadFile(path, file, error, UINT32_MAX)) {
    std::fprintf(stderr, "setupinfo: %s\n", error.c_str());
    return 1;
  }
  Inspection in;
  try {
    in = Inspect(file, settings);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "setupinfo: %s: out of memory while reading the setup\n", path.c_str());
    return 2;
  }
  if (asJson)
    std::fputs((in.report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n").c_str(), stdout);
  else
    std::fputs(RenderText(in, parts).c_str(), stdout);
  if (!extract.empty() && !ExtractItems(in, extract, error)) {
    std::fprintf(stderr, "setupinfo: %s\n", error.c_str());
    return 1;
  }
  return in.status;
}
