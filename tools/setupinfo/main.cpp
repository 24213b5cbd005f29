// setupinfo FILE [--header] [--pages] ... [--uninstaller] [--extract DIR] [--extract-uninstaller FILE] [--json]
// Exit: 0 everything checks, 2 damaged setup, 1 usage or I/O error, 3 out of
// memory (no verdict). The report is written as it is made; the file is read
// in pieces and the decompressed stream kept in a scratch file.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "../format/text.h"
#include "inspect.h"
#include "scratch.h"

using namespace satchel;

// Parses the options, checks the code page, opens the setup and runs the inspector. `path` is an
// out parameter so that main can still name the file when memory runs out.
static int Run(int argc, char **argv, std::string &path) {
  CLI::App app{"Shows what a setup executable holds and checks it."};
  std::string extract;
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
  app.add_option("--extract-uninstaller", settings.uninstallerPath,
                 "write the uninstaller the setup writes (its first) to this file, byte for byte");
  app.add_option("--encoding", settings.codePage, "code page of the script text (default GBK)");
  app.add_flag("--json", asJson, "everything as JSON");
  CLI11_PARSE(app, argc, argv);
  // With no part flag, every part stays shown, because TextParts members default to true. Naming
  // any part shows only the named ones: for example, `--code` alone gives all false except code.
  if (header || pages || sections || languages || code || strings || items || uninstaller)
    parts = TextParts{header, pages, sections, languages, code, strings, items, uninstaller};

  std::string error, probe;
  // Converting an empty string only exercises the code-page lookup, so an unknown `--encoding`
  // fails before any file is opened.
  if (!ToCodePage("", settings.codePage, probe, error)) {
    std::fprintf(stderr, "setupinfo: --encoding: %s\n", error.c_str());
    return 1;
  }
  // Stream positions are 32-bit: a setup is never larger.
  SetupFile file;
  if (!OpenSetupFile(path, UINT32_MAX, file, error)) {
    std::fprintf(stderr, "setupinfo: %s\n", error.c_str());
    return 1;
  }
  bool scratchOk = true;
  // Every store the inspector asks for is a scratch file. One that got no file clears `scratchOk`,
  // captured by reference from this frame, which turns the run into exit 1 once the report is
  // written.
  settings.makeStore = [&scratchOk]() {
    auto store = std::make_unique<ScratchFile>();
    scratchOk = scratchOk && store->ok();
    return store;
  };
  std::unique_ptr<ReportWriter> out = asJson ? MakeJsonWriter(stdout) : MakeTextWriter(stdout, parts);
  int status = InspectSetup(file.Reader(), file.size, settings, *out, extract, error);
  // Flushing stdout first puts the report written so far ahead of any message on stderr.
  std::fflush(stdout);
  if (!scratchOk) {
    std::fprintf(stderr, "setupinfo: no scratch file in $TMPDIR or /tmp\n");
    return 1;
  }
  // Only status 1 carries a message in `error`. For 0 and 2 the report itself states the verdict.
  if (status == 1) std::fprintf(stderr, "setupinfo: %s\n", error.c_str());
  return status;
}

int main(int argc, char **argv) {
  std::string path;
  try {
    return Run(argc, argv, path);
  } catch (const std::bad_alloc &) {
    std::fflush(stdout);
    std::fprintf(stderr, "setupinfo: %s: out of memory\n", path.c_str());
  }
  return 3;
}
