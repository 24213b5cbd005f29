// The report's three forms: JSON text, the readable listing, and one JSON
// value in memory (tests). The first two write each piece as it comes.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "../../format/records.h"
#include "../format/tables.h"
#include "inspect.h"
#include "writers.h"

namespace satchel {

using nlohmann::json;

namespace {

// Compact dump. Invalid UTF-8 is replaced rather than thrown, so badly decoded text can still be
// reported.
std::string Dump(const json &v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Streams the events as indented JSON: one line per member or element, two spaces per open
// container. The comma is written before the next item rather than after, so nothing is held back.
// A Key leaves `keyed_` set so the value that follows stays on the key's line.
class JsonWriter : public ReportWriter {
 public:
  explicit JsonWriter(FILE *out) : out_(out) {}
  void Key(const std::string &key) override {
    Separate();
    std::fprintf(out_, "%s: ", Dump(key).c_str());
    keyed_ = true;
  }
  void Value(const json &value) override {
    Separate();
    std::fputs(Dump(value).c_str(), out_);
    // A top-level value is a whole document and ends with its own newline.
    if (stack_.empty()) std::fputc('\n', out_);
  }
  void BeginObject() override { Open('{'); }
  void BeginArray() override { Open('['); }
  void End() override {
    // An empty container closes on its opening line, as `[]` or `{}`. Otherwise the closer goes on
    // a new line at the parent's indentation, which is why the frame is popped before Indent.
    bool empty = stack_.back().count == 0;
    char close = stack_.back().close;
    stack_.pop_back();
    if (!empty) {
      std::fputc('\n', out_);
      Indent();
    }
    std::fputc(close, out_);
    if (stack_.empty()) std::fputc('\n', out_);
  }

 private:
  struct Frame {
    char close;
    size_t count;
  };
  void Indent() { std::fprintf(out_, "%*s", (int)(2 * stack_.size()), ""); }
  // Before a member's key or an element: the comma and the new line.
  void Separate() {
    // The value after a key shares the key's line and is not counted again; the key already
    // counted as the member.
    if (keyed_) {
      keyed_ = false;
      return;
    }
    if (stack_.empty()) return;
    // The first item gets only a newline, and later ones get a comma and a newline.
    std::fputs(stack_.back().count++ ? ",\n" : "\n", out_);
    Indent();
  }
  void Open(char c) {
    Separate();
    std::fputc(c, out_);
    stack_.push_back({c == '{' ? '}' : ']', 0});
  }
  FILE *out_;
  std::vector<Frame> stack_;
  bool keyed_ = false;
};

// Renders a value for the listing. Strings are quoted as JSON. Object forms become short tags: a
// language string, a variable, an item such as `item@40 (12 bytes)`, or a raw value with any error
// attached.
std::string Quote(const json &v) {
  if (v.is_string()) return Dump(v);
  if (v.is_object() && v.contains("lang")) return "lang[" + v["lang"].dump() + "]";
  if (v.is_object() && v.contains("var")) return "var(" + (v["var"].is_string() ? v["var"].get<std::string>() : v["var"].dump()) + ")";
  if (v.is_object() && v.contains("item")) return "item@" + v["item"].dump() + " (" + v["size"].dump() + " bytes)";
  if (v.is_object() && v.contains("raw"))
    return "raw " + v["raw"].dump() + (v.contains("error") ? " (" + v["error"].get<std::string>() + ")" : "");
  return Dump(v);
}

// Labels, variables and literals unquoted; texts quoted.
std::string Operand(const json &v, char kind) {
  if (v.is_object() && v.contains("var"))
    return "var(" + (v["var"].is_string() ? v["var"].get<std::string>() : v["var"].dump()) + ")";
  if ((kind == 'v' || kind == 't') && v.is_string()) return v.get<std::string>();
  // For example, a number 5 whose kind is 'v' is written as $5.
  if (kind == 'v' && v.is_number()) return "$" + v.dump();
  return Quote(v);
}

// "signature: none", or where the table lies, the signer, the algorithm
// and whether the digest matches the file.
std::string SignatureLine(const json &v) {
  // A missing "present" counts as no signature.
  if (!v.value("present", false)) return "signature: none";
  std::string line = "signature: " + v["size"].dump() + " bytes at " + v["offset"].dump();
  if (v.contains("afterPayload")) line += v["afterPayload"].get<bool>() ? ", after the payload" : ", INSIDE the payload";
  if (v.contains("subject")) line += "; signer " + v["subject"].get<std::string>();
  if (v.contains("digestAlgorithm"))
    line += "; " + v["digestAlgorithm"].get<std::string>() +
            (v["digestMatches"].get<bool>() ? " digest matches the file" : " digest DOES NOT match the file");
  if (v.contains("trailingBytes")) line += "; " + v["trailingBytes"].dump() + " bytes after it";
  if (v.contains("error")) line += "; " + v["error"].get<std::string>();
  return line;
}

std::string Label(const json &v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// The listing: each piece of the report becomes its lines at once. An
// uninstaller's own setup is listed inside it, every line behind "  | ".
class TextWriter : public ReportWriter {
 public:
  // The first Setup is the top-level one, with no indent and the chosen parts. Its frameDepth of 1
  // means its members sit directly in the outermost object.
  TextWriter(FILE *out, const TextParts &parts) : out_(out) { setups_.push_back({"", parts}); }

  // The key is only stored here. The next Value, BeginObject or BeginArray consumes and clears it,
  // so each piece knows the key it arrived under.
  void Key(const std::string &key) override { key_ = key; }
  void BeginObject() override {
    std::string key = key_;
    key_.clear();
    bool top = frames_.empty();
    // An object under "setup" inside an uninstaller element starts a nested setup. Its lines get "
    // | " added to the indent, strings and items are switched off for it, and its frameDepth
    // counts the new object, so levels are measured from it.
    bool nested = !top && key == "setup" && InUninstaller();
    // An object directly in a setup's "uninstallers" list starts a fresh record that collects that
    // element's members for the lines shown later.
    bool element = !top && frames_.size() == setups_.back().frameDepth + 1 && ListIs("uninstallers");
    frames_.push_back({false, key, 0});
    if (nested) {
      Setup &s = setups_.back();
      TextParts inner = s.parts;
      inner.strings = inner.items = false;
      setups_.push_back({s.indent + "  | ", inner});
      setups_.back().frameDepth = frames_.size();
    }
    if (element) setups_.back().uninstaller = json::object();
  }
  void BeginArray() override {
    frames_.push_back({true, key_, 0});
    key_.clear();
    Setup &s = setups_.back();
    const std::string &k = frames_.back().key;
    // Arrays deeper than a setup's own lists get no title. Only an uninstaller's "patches" acts
    // here, writing the heading from members already collected, so instruction, patchItem and
    // bufferSize must arrive before patches; missing ones print as 0.
    if (frames_.size() != s.frameDepth + 1) {
      if (k == "patches" && s.parts.uninstaller) UninstallerHead(s);
      return;
    }
    static const std::map<std::string, std::string> titles = {
        {"pages", "[pages]"}, {"sections", "[sections]"}, {"languages", "[languages]"}, {"code", "[code]"},
        {"strings", "[strings]"}, {"items", "[items]"}};
    auto t = titles.find(k);
    // Titles appear only for shown parts. Problems get a blank line before them instead of a
    // title.
    if (t != titles.end() && Shown(s, k)) Line("\n" + t->second);
    if (k == "problems") Line("");
  }
  void End() override {
    Frame f = frames_.back();
    frames_.pop_back();
    Setup &s = setups_.back();
    // A setup's problems list with no elements counted by Value becomes "status: ok".
    if (f.array && f.key == "problems" && frames_.size() == s.frameDepth && f.count == 0) Line("status: ok");
    // When the object that opened a nested setup closes, the frame count is one below its
    // frameDepth, and the enclosing setup's indent and parts apply again.
    if (!f.array && setups_.size() > 1 && frames_.size() + 1 == s.frameDepth) setups_.pop_back();
  }
  void Value(const json &v) override {
    std::string key = key_;
    key_.clear();
    if (frames_.empty()) return;
    Frame &f = frames_.back();
    Setup &s = setups_.back();
    if (f.array) f.count++;
    // Level counts frames below the setup's object. For example, a patch in the top setup's
    // uninstallers[0].patches has frames root, uninstallers, element and patches, giving 4 - 1 =
    // level 3.
    size_t level = frames_.size() - s.frameDepth;
    if (level == 0 && !f.array) return Member(s, key, v);
    if (level == 1 && f.array) return Element(s, f.key, v);
    // Inside an uninstaller element.
    if (level == 2 && !f.array && ListIs("uninstallers")) {
      s.uninstaller[key] = v;
      // The summary waits for "size", which comes after payloadItem and payloadSize.
      if (key == "size" && s.parts.uninstaller) {
        const json &u = s.uninstaller;
        Line("payload item@" + u["payloadItem"].dump() + " (" + u["payloadSize"].dump() +
             " bytes); the uninstaller is " + u["size"].dump() + " bytes");
      }
      if (key == "sameAs" && s.parts.uninstaller)
        Line("  | the same uninstaller as the one written by L" + v.dump() + ", listed there");
      if (key == "skipped" && s.parts.uninstaller) Line("  | not inspected: " + v.get<std::string>());
      return;
    }
    if (level == 3 && f.array && f.key == "patches" && s.parts.uninstaller) {
      // A patch with an offset shows its offset and size; one without shows where its record lies.
      std::string text = v.contains("offset") ? "  patch @" + v["offset"].dump() + " " + v["size"].dump() + " bytes"
                                              : "  patch record at " + v["at"].dump();
      Line(text + (v.contains("error") ? " REFUSED: " + v["error"].get<std::string>() : ""));
    }
  }

 private:
  struct Frame {
    bool array;
    std::string key;
    size_t count;
  };
  struct Setup {
    Setup(const std::string &i, const TextParts &p) : indent(i), parts(p) {}
    std::string indent;
    TextParts parts;
    size_t frameDepth = 1;  // frames_ size inside this setup's object
    // Indexes from the "labels" member. A code line with such an index gets an `L<index>:` line
    // before it, so labels must arrive before code.
    std::set<int> labels;
    // section and page number the listed records; depth is the current nesting of sections.
    int section = 0, depth = 0, page = 0;
    json uninstaller;
  };

  bool ListIs(const char *key) const {
    const Setup &s = setups_.back();
    // `frames_[s.frameDepth]` is the frame just inside the setup's object, that is, the list being
    // walked.
    return frames_.size() > s.frameDepth && frames_[s.frameDepth].key == key;
  }
  bool InUninstaller() const {
    const Setup &s = setups_.back();
    // Exactly two frames below the setup: inside the list and inside one of its elements.
    return frames_.size() == s.frameDepth + 2 && frames_[s.frameDepth].key == "uninstallers";
  }
  static bool Shown(const Setup &s, const std::string &k) {
    if (k == "pages") return s.parts.pages;
    if (k == "sections") return s.parts.sections;
    if (k == "languages") return s.parts.languages;
    if (k == "code") return s.parts.code;
    if (k == "strings") return s.parts.strings;
    if (k == "items") return s.parts.items;
    return true;
  }

  // Each newline-separated piece gets the current setup's indent, so a nested setup's blank lines
  // and titles stay marked with "  | ".
  void Line(const std::string &text) {
    const std::string &indent = setups_.back().indent;
    for (size_t start = 0;;) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::fputs((indent + line + "\n").c_str(), out_);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  void UninstallerHead(Setup &s) {
    const json &u = s.uninstaller;
    Line("\n[uninstaller written by L" + u.value("instruction", json(0)).dump() + "]");
    Line("patch item@" + u.value("patchItem", json(0)).dump() + ", buffer " + u.value("bufferSize", json(0)).dump() +
         " bytes");
  }

  void Member(Setup &s, const std::string &key, const json &v) {
    char buf[256];
    if (key == "labels") {
      // Labels are remembered for the code listing, never printed themselves.
      for (const json &l : v) s.labels.insert(l.get<int>());
      return;
    }
    if (key == "problemsNotListed") {
      Line("... and " + v.dump() + " more problems not listed");
      return;
    }
    // The signature line shows when either the header or the uninstaller part is chosen.
    // Everything after this shows only with the header part.
    if (key == "signature" && (s.parts.header || s.parts.uninstaller)) Line(SignatureLine(v));
    if (!s.parts.header) return;
    if (key == "fileSize") Line("file: " + v.dump() + " bytes");
    if (key == "payload") {
      std::snprintf(buf, sizeof buf, "payload header at %llu: flags %s, script header %u bytes, total length %u",
                    (unsigned long long)v["offset"].get<uint64_t>(), v["flagNames"].get<std::string>().c_str(),
                    v["scriptHeaderSize"].get<uint32_t>(), v["totalLength"].get<uint32_t>());
      Line(buf);
      const json &crc = v["crc"];
      if (crc["state"] == "absent")
        Line("crc: absent");
      else if (crc["state"] == "ok")
        Line("crc: ok " + Hex(crc["stored"].get<uint32_t>()));
      else
        Line("crc: MISMATCH stored " + Hex(crc["stored"].get<uint32_t>()) + " computed " +
             Hex(crc["computed"].get<uint32_t>()));
    }
    if (key == "stream")
      Line("stream: " + v["compressedSize"].dump() + " bytes compressed, " + v["decompressedSize"].dump() +
           " decompressed, dictionary " + v["dictSize"].dump() + ", properties " + v["properties"].dump() +
           (v["endMarker"].get<bool>() ? ", end marker" : ", no end marker"));
    if (key == "header") {
      const json &h = v;
      Line("\n[header]");
      Line("flags " + h["flagNames"].get<std::string>());
      for (const json &b : h["blocks"])
        Line("block " + b["name"].get<std::string>() + ": offset " + b["offset"].dump() + " count " + b["count"].dump());
      std::snprintf(buf, sizeof buf, "installDirRegRoot 0x%X", h["installDirRegRoot"].get<uint32_t>());
      Line(std::string(buf) + " key " + Quote(h["installDirRegKey"]) + " value " + Quote(h["installDirRegValue"]));
      for (const char *k : {"bgTopColor", "bgBottomColor", "bgTextColor", "listBgColor", "listTextColor", "licenseBgColor"}) {
        // Colors are read as signed 64-bit and cut to 32 bits, so -1 prints as 0xFFFFFFFF.
        std::snprintf(buf, sizeof buf, "%s 0x%08X", k, (uint32_t)h[k].get<int64_t>());
        Line(buf);
      }
      if (h.contains("backgroundFont")) {
        const json &f = h["backgroundFont"];
        Line("backgroundFont height " + f["height"].dump() + " weight " + f["weight"].dump() + " charSet " +
             f["charSet"].dump() + " face " + Quote(f["faceName"]));
      }
      Line("langTableSize " + h["langTableSize"].dump());
      for (auto &[k, cb] : h["callbacks"].items()) Line("callback " + k + " " + Label(cb));
      std::map<long, json> types;
      for (auto &[k, t] : h["setupTypes"].items()) types[std::stol(k)] = t;
      for (auto &[k, t] : types) Line("setupType " + std::to_string(k) + " " + Quote(t));
      Line("defaultInstallDir " + Quote(h["defaultInstallDir"]));
      Line("installDirSuffix " + Quote(h["installDirSuffix"]));
    }
  }

  void Element(Setup &s, const std::string &list, const json &v) {
    char buf[64];
    if (list == "problems") {
      Line(std::string(v["fatal"].get<bool>() ? "error: " : "warning: ") + v["where"].get<std::string>() + ": " +
           v["what"].get<std::string>());
      return;
    }
    if (!Shown(s, list)) return;
    if (list == "pages") {
      const json &p = v;
      Line("page " + std::to_string(s.page++) + ": " + Quote(p["kind"]) + " dialog " + p["dialogId"].dump() +
           " flags " + p["flagNames"].get<std::string>() + " pre " + Label(p["pre"]) + " show " + Label(p["show"]) +
           " leave " + Label(p["leave"]));
      for (const char *k : {"caption", "back", "next", "click", "cancel", "text"})
        if (p[k] != "") Line(std::string("  ") + k + " " + Quote(p[k]));
      std::string params;
      for (const json &q : p["params"]) params += (params.empty() ? "" : ", ") + Quote(q);
      Line("  params " + params);
    } else if (list == "sections") {
      // Indented as the component tree nests them: only records with a text
      // open or close a group level.
      uint32_t flags = v["flags"].get<uint32_t>();
      bool shown = v["text"] != "";
      // A group end closes a level before its line and a group start opens one after, so an end
      // lines up with its start. For example, start at 0 spaces, its child at 2, the end at 0. A
      // record flagged both only closes.
      if (shown && (flags & SF_GROUP_END) && s.depth > 0) s.depth--;
      Line("section " + std::to_string(s.section++) + ": " + std::string(2 * (size_t)s.depth, ' ') + "name " +
           Quote(v["name"]) + " text " + Quote(v["text"]) + " flags " + v["flagNames"].get<std::string>() +
           " types " + Hex(v["setupTypes"].get<uint32_t>()) + " code " + Label(v["code"]) + " size " +
           v["codeSize"].dump() + " sizeKb " + v["sizeKb"].dump());
      if (shown && (flags & SF_GROUP_START) && !(flags & SF_GROUP_END)) s.depth++;
    } else if (list == "languages") {
      Line("language " + v["id"].dump() + " dialogIdOffset " + v["dialogIdOffset"].dump() + " rtl " +
           v["rtl"].dump() + " (" + v["stringCount"].dump() + " strings)");
      std::map<long, json> ordered;
      for (auto &[k, t] : v["strings"].items()) ordered[std::stol(k)] = t;
      for (auto &[k, t] : ordered) Line("  " + std::to_string(k) + " " + Quote(t));
    } else if (list == "code") {
      int index = v["index"].get<int>();
      if (s.labels.count(index)) Line("L" + std::to_string(index) + ":");
      std::string ops;
      const OpcodeInfo *op = FindOpcode(v["opcode"].get<int>());
      int k = 0;
      // Each operand takes the next kind from the opcode table. Under an unknown opcode every
      // operand is treated as 'i'.
      for (const json &o : v["operands"]) ops += (ops.empty() ? " " : ", ") + Operand(o, op ? op->kinds[k++] : 'i');
      std::snprintf(buf, sizeof buf, "%6d  ", index);
      Line(buf + (v["op"].is_null() ? "opcode " + v["opcode"].dump() : v["op"].get<std::string>()) + ops);
    } else if (list == "strings") {
      std::snprintf(buf, sizeof buf, "%8u  ", v["offset"].get<uint32_t>());
      Line(buf + Quote(v["text"]));
    } else if (list == "items") {
      if (!v.contains("count")) {
        Line("item@" + v["offset"].dump() + " " + v["size"].dump() + " bytes");
        return;
      }
      uint64_t first = v["offset"].get<uint64_t>(), n = v["count"].get<uint64_t>();
      // The run's items lie 4 bytes apart. For example, offset 100 with count 3 gives
      // `item@100..@108 3 empty items`.
      Line("item@" + std::to_string(first) + "..@" + std::to_string(first + 4 * (n - 1)) + " " + std::to_string(n) +
           " empty items");
    }
  }

  FILE *out_;
  std::string key_;
  std::vector<Frame> frames_;
  std::vector<Setup> setups_;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeJsonWriter(FILE *out) { return std::make_unique<JsonWriter>(out); }
std::unique_ptr<ReportWriter> MakeTextWriter(FILE *out, const TextParts &parts) {
  return std::make_unique<TextWriter>(out, parts);
}

// TreeWriter builds the report in memory. `stack_` points at the open containers, and Slot gives
// the place for the next value or container.
void TreeWriter::Key(const std::string &key) { key_ = key; }
void TreeWriter::Value(const json &value) { *Slot() = value; }
void TreeWriter::BeginObject() { stack_.push_back(Slot()), *stack_.back() = json::object(); }
void TreeWriter::BeginArray() { stack_.push_back(Slot()), *stack_.back() = json::array(); }
void TreeWriter::End() { stack_.pop_back(); }
// At the top this is the root. In an array it is a new null element, and in an object it is the
// member under the last key. Only the innermost container grows, so the pointers to open
// containers above it stay valid.
json *TreeWriter::Slot() {
  if (stack_.empty()) return &root;
  json &top = *stack_.back();
  if (top.is_array()) {
    top.push_back(nullptr);
    return &top.back();
  }
  json *slot = &top[key_];
  key_.clear();
  return slot;
}

// The same events again, from a report held whole, in the inspector's
// order (a value keeps its keys sorted).
void Replay(const json &v, ReportWriter &out, int level) {
  // These orders put members as the text writer needs them: labels before code, and the
  // uninstaller's heading members before patches. Keys not listed follow in the object's sorted
  // order.
  static const std::vector<std::string> kSetupOrder = {
      "fileSize", "payload", "signature", "stream",  "header", "backgroundFont", "pages",    "sections",          "languages",
      "controlColors", "labels", "code", "strings", "items",         "uninstallers", "problems", "problemsNotListed",
      "status"};
  static const std::vector<std::string> kUninstallerOrder = {
      "instruction", "patchItem", "bufferSize", "patches", "payloadItem", "payloadSize", "size", "sameAs", "skipped",
      "setup"};
  // Only objects at level 0 (a setup) or 2 (an uninstaller element) are taken apart. Every other
  // value, plain list elements included, goes out as one Value.
  if (!v.is_object() || (level != 0 && level != 2)) return out.Value(v);
  std::vector<std::string> keys = level == 0 ? kSetupOrder : kUninstallerOrder;
  for (auto &[k, m] : v.items())
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  out.BeginObject();
  for (const std::string &k : keys) {
    if (!v.contains(k)) continue;
    const json &m = v[k];
    out.Key(k);
    // At a setup's level every array except labels is replayed as a list; labels go whole, because
    // the text writer reads them as one member. Inside an uninstaller only patches is a list.
    // Elements of "uninstallers" replay at level 2, and all others at 1.
    bool list = (level == 0 && m.is_array() && k != "labels") || (level == 2 && k == "patches");
    if (list) {
      out.BeginArray();
      for (const json &e : m) Replay(e, out, k == "uninstallers" ? 2 : 1);
      out.End();
    } else if (level == 2 && k == "setup") {
      // A nested setup replays as level 0, so it gets the same order as the top one.
      Replay(m, out, 0);
    } else {
      out.Value(m);
    }
  }
  out.End();
}

}  // namespace satchel
