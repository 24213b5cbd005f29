// Reads a setup file without trusting any of it and describes what it holds:
// the payload header, CRC, stream, script header, blocks, code and items.
// The report is written piece by piece as it is made, never held whole: the
// setup is read in pieces, the decompressed stream is kept in a scratch store
// and walked again for each part that needs it.
#ifndef SATCHEL_TOOLS_INSPECT_H
#define SATCHEL_TOOLS_INSPECT_H

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "../format/payload.h"

namespace satchel {

enum {
  // Uninstallers inside uninstallers: levels below the setup inspected.
  MAX_UNINSTALLER_DEPTH = 4,
  // Problems listed in the report; the others are counted.
  MAX_LISTED_PROBLEMS = 1000,
  // Runs of more empty items than this are reported, not extracted one by one.
  MAX_EXTRACTED_RUN = 1000,
  // --extract writes at most this many item files; the rest are reported.
  MAX_EXTRACTED_ITEMS = 65536,
};

struct InspectSettings {
  std::string codePage = "GBK";    // how script text is decoded
  // Decompressed bytes of one stream at most: what a setup can address, so
  // the largest setup the builder makes is read whole.
  uint64_t streamLimit = MAX_PAYLOAD_STREAM;
  // Decompressed bytes at most over the setup and the uninstallers it writes
  // (patch lists and prefixes read for them included): the largest setup and
  // as much again for its uninstallers. Bounds the scratch space and the time
  // a hostile setup can take.
  uint64_t limit = 2 * (uint64_t)MAX_PAYLOAD_STREAM + 2;
  // Where decompressed data is kept (default: in memory, for tests).
  std::function<std::unique_ptr<StreamStore>()> makeStore;
  // When set, the first uninstaller the setup writes is written to this file
  // as the runtime would write it (InspectSetup returns 1 when there is none).
  std::string uninstallerPath;
};

// The report as a sequence of events: one JSON document.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void Key(const std::string &key) = 0;  // inside an object, before each value
  virtual void Value(const nlohmann::json &value) = 0;
  virtual void BeginObject() = 0;
  virtual void BeginArray() = 0;
  virtual void End() = 0;
  void Member(const std::string &key, const nlohmann::json &value) {
    Key(key);
    Value(value);
  }
};

struct TextParts {
  bool header = true, pages = true, sections = true, languages = true, code = true, strings = true, items = true,
       uninstaller = true;
};

// JSON text, one value per line inside the lists.
std::unique_ptr<ReportWriter> MakeJsonWriter(FILE *out);
// The readable listing of the chosen parts.
std::unique_ptr<ReportWriter> MakeTextWriter(FILE *out, const TextParts &parts);

// Inspects the file read through `read` and reports to `out`. With
// `extractDir`, writes DIR/header.bin and DIR/item_<offset>.bin for every
// complete item (created new: an existing name, a symbolic link included, is
// an error, so nothing outside DIR is written). Returns 0 when every check
// passes, 2 for a damaged setup, 1 when extracting failed (`error` set).
int InspectSetup(const ReadAt &read, uint64_t size, const InspectSettings &settings, ReportWriter &out,
                 const std::string &extractDir, std::string &error);

// One item, or a run of `count` empty items back to back.
struct ItemView {
  uint32_t offset;  // from the data base
  uint32_t size;    // bytes of the item (0 for L <= 0)
  uint32_t count;   // 1, or the empty items of the run starting at offset
};

// The whole report as one value, and the file taken apart in memory beside
// it: for tests and small files.
struct Inspection {
  nlohmann::json report;
  int status = 0;  // 0 all checks pass, 2 damaged
  std::vector<Problem> problems;
  PayloadInfo payload;
  ScriptView script;
  struct {
    DecodeResult decoded;  // out: the decompressed stream as far as it was read
    uint32_t headerItemLength = 0, dataBase = 0;
    std::vector<ItemView> items;
  } stream;
};
Inspection Inspect(const Bytes &file, const InspectSettings &settings = {});
std::string RenderText(const Inspection &inspection, const TextParts &parts);
bool ExtractItems(const Bytes &file, const std::string &dir, std::string &error);

}  // namespace satchel

#endif
