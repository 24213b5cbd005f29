#include "inspect.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <set>

#include "../../format/numbers.h"
#include "../../format/opcodes.h"
#include "../../format/patches.h"
#include "../format/tables.h"
#include "../format/text.h"

namespace satchel {

using nlohmann::json;

namespace {

// OP_CREATE_SHORTCUT's packed p4 in the builder's field form.
json ShortcutFields(uint32_t packed) {
  json fields = json::object();
  for (int i = 0; i < kShortcutFieldCount; i++)
    if (uint32_t byte = ShortcutField(packed, kShortcutFields[i].shift)) fields[kShortcutFields[i].field] = byte;
  return fields;
}

class Reporter {
 public:
  Reporter(Inspection &in, const InspectSettings &settings) : in_(in), cp_(settings.codePage) {}

  void Warn(const std::string &where, const std::string &what) { in_.problems.push_back({false, where, what}); }

  // A string reference as the description writes it.
  json StringRef(int32_t value, const std::string &where) {
    if (value < 0) {
      int64_t k = -(int64_t)value - 1;
      if (!in_.script.languages.empty() && (uint64_t)k >= in_.script.languages[0].strings.size())
        Warn(where, "language string " + std::to_string(k) + " is outside the tables' " +
                        std::to_string(in_.script.languages[0].strings.size()) + " entries");
      return json{{"lang", k}};
    }
    std::string stored;
    if (!in_.script.StringAt(value, stored)) {
      Warn(where, "string offset " + std::to_string(value) + " lies outside the strings block");
      return json{{"raw", value}, {"error", "outside the strings block"}};
    }
    return DecodeText(stored, cp_);
  }

  json RawString(int32_t value, const std::string &where) {
    std::string stored;
    if (value == 0) return 0;
    if (!in_.script.StringAt(value, stored)) {
      Warn(where, "raw string offset " + std::to_string(value) + " lies outside the strings block");
      return json{{"raw", value}, {"error", "outside the strings block"}};
    }
    return DecodeRawText(stored, cp_);
  }

  json Variable(int32_t n, const std::string &where) {
    if (n < 0 || n >= VAR_COUNT) Warn(where, "variable " + std::to_string(n) + " outside 0..39");
    const char *role = RoleName(n);
    return role ? json(role) : json(n);
  }

  json Entry(int32_t index, const std::string &where) {
    if (index < 0) return -1;
    if ((size_t)index >= in_.script.code.size()) {
      Warn(where, "entry " + std::to_string(index) + " is outside the " + std::to_string(in_.script.code.size()) +
                      " instructions (runs nothing)");
      return index;
    }
    labels_.insert(index);
    return "L" + std::to_string(index);
  }

  json Target(int32_t t, const std::string &where) {
    if (t == 0) return 0;
    if (t == EXEC_ABORT) return json{{"raw", t}};
    if (t < 0) return json{{"var", Variable(-(t + 1), where)}};
    if ((size_t)(t - 1) >= in_.script.code.size()) {
      Warn(where, "jump target " + std::to_string(t - 1) + " is outside the code (ends the sequence)");
      return json{{"raw", t}};
    }
    labels_.insert(t - 1);
    return "L" + std::to_string(t - 1);
  }

  json Data(int32_t offset, const std::string &where) {
    if (const ItemView *item = FindItem(in_.stream.items, offset)) return json{{"item", offset}, {"size", item->size}};
    Warn(where, "data offset " + std::to_string(offset) + " is not the start of an item");
    return json{{"raw", offset}};
  }

  void Build() {
    json &r = in_.report;
    const ScriptView &s = in_.script;
    const ScriptHeader &h = s.header;
    json header;
    header["flags"] = h.flags;
    header["flagNames"] = FlagNames(h.flags, "SH_");
    json blocks = json::array();
    for (int i = 0; i < BLOCK_COUNT; i++)
      blocks.push_back({{"name", BlockKey(i)}, {"offset", h.blocks[i].offset}, {"count", h.blocks[i].count}});
    header["blocks"] = blocks;
    header["installDirRegRoot"] = h.installDirRegRoot;
    header["installDirRegKey"] = RawString(h.installDirRegKey, "header installDirRegKey");
    header["installDirRegValue"] = RawString(h.installDirRegValue, "header installDirRegValue");
    header["bgTopColor"] = h.bgTopColor;
    header["bgBottomColor"] = h.bgBottomColor;
    header["bgTextColor"] = h.bgTextColor;
    header["listBgColor"] = h.listBgColor;
    header["listTextColor"] = h.listTextColor;
    header["langTableSize"] = h.langTableSize;
    header["licenseBgColor"] = h.licenseBgColor;
    json callbacks = json::object();
    for (int k = 0; k < CB_COUNT; k++)
      if (h.callbacks[k] >= 0) callbacks[CallbackName(k)] = Entry(h.callbacks[k], std::string("header ") + CallbackName(k));
    header["callbacks"] = callbacks;
    json types = json::object();
    for (int k = 0; k < SETUP_TYPE_COUNT; k++)
      if (h.setupTypeNames[k]) types[std::to_string(k)] = StringRef(h.setupTypeNames[k], "setupTypes[" + std::to_string(k) + "]");
    header["setupTypes"] = types;
    header["defaultInstallDir"] = StringRef(h.defaultInstallDir, "header defaultInstallDir");
    header["installDirSuffix"] = StringRef(h.installDirSuffix, "header installDirSuffix");
    r["header"] = header;

    json pages = json::array();
    for (size_t i = 0; i < s.pages.size(); i++) {
      const PageRecord &p = s.pages[i];
      std::string at = "pages[" + std::to_string(i) + "]";
      json page;
      std::string kind = ValueName(p.kind, "PAGE_");
      if (kind.empty()) Warn(at, "unknown page kind " + std::to_string(p.kind));
      page["kind"] = kind.empty() ? json(p.kind) : json(kind);
      page["dialogId"] = p.dialogId;
      page["flags"] = p.flags;
      page["flagNames"] = FlagNames(p.flags, "PF_");
      page["pre"] = Entry(p.preCallback, at + ".pre");
      page["show"] = Entry(p.showCallback, at + ".show");
      page["leave"] = Entry(p.leaveCallback, at + ".leave");
      page["caption"] = StringRef(p.captionText, at + ".caption");
      page["back"] = StringRef(p.backText, at + ".back");
      page["next"] = StringRef(p.nextText, at + ".next");
      page["click"] = StringRef(p.clickText, at + ".click");
      page["cancel"] = StringRef(p.cancelText, at + ".cancel");
      page["text"] = StringRef(p.pageText, at + ".text");
      json params = json::array();
      for (int k = 0; k < 4; k++) {
        std::string where = at + ".params[" + std::to_string(k) + "]";
        switch (PageParamKind(p.kind, k)) {
          case 'v':
            params.push_back(Variable(p.params[k], where));
            break;
          case 'l':
            params.push_back(RawString(p.params[k], where));
            break;
          default:
            params.push_back(StringRef(p.params[k], where));
        }
      }
      page["params"] = params;
      pages.push_back(page);
    }
    r["pages"] = pages;

    json sections = json::array();
    for (size_t i = 0; i < s.sections.size(); i++) {
      const SectionRecord &sec = s.sections[i];
      std::string at = "sections[" + std::to_string(i) + "]";
      std::string text(sec.text, strnlen(sec.text, sizeof sec.text));
      if (text.size() == sizeof sec.text) Warn(at + ".text", "not terminated within 1024 bytes");
      sections.push_back({{"name", sec.name ? StringRef(sec.name, at + ".name") : json(0)},
                          {"setupTypes", sec.setupTypes},
                          {"flags", sec.flags},
                          {"flagNames", FlagNames(sec.flags, "SF_")},
                          {"code", Entry(sec.codeEntry, at + ".code")},
                          {"codeSize", sec.codeSize},
                          {"sizeKb", sec.sizeKb},
                          {"text", DecodeRawText(text, cp_)}});
    }
    r["sections"] = sections;

    json languages = json::array();
    for (size_t i = 0; i < s.languages.size(); i++) {
      const LanguageView &l = s.languages[i];
      json strings = json::object();
      for (size_t k = 0; k < l.strings.size(); k++)
        if (l.strings[k])
          strings[std::to_string(k)] =
              StringRef((int32_t)l.strings[k], "languages[" + std::to_string(i) + "] string " + std::to_string(k));
      languages.push_back({{"id", l.id}, {"dialogIdOffset", l.dialogIdOffset}, {"rtl", l.rightToLeft},
                           {"stringCount", l.strings.size()}, {"strings", strings}});
    }
    r["languages"] = languages;

    json colors = json::array();
    for (const ControlColors &c : s.colors)
      colors.push_back({{"textColor", c.textColor}, {"bgColor", c.bgColor}, {"brushStyle", c.brushStyle},
                        {"brush", c.brush}, {"bkMode", c.bkMode}, {"flags", c.flags},
                        {"flagNames", FlagNames(c.flags, "CC_")}});
    r["controlColors"] = colors;
    if (!s.font.empty()) {
      std::string hex;
      char b[4];
      for (uint8_t c : s.font) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
      }
      r["backgroundFont"] = {{"hex", hex}};
      // The caption font of the background window, a LOGFONTA: height at 0,
      // weight at 16, charset at 23, face name from 28 (in the code page).
      if (s.font.size() >= 60 && r.contains("header")) {
        int32_t height, weight;
        std::memcpy(&height, &s.font[0], 4);
        std::memcpy(&weight, &s.font[16], 4);
        std::string face((const char *)&s.font[28], strnlen((const char *)&s.font[28], 32));
        r["header"]["backgroundFont"] = {{"height", height}, {"weight", weight}, {"charSet", s.font[23]},
                                         {"faceName", DecodeRawText(face, cp_)}};
      }
    }

    json code = json::array();
    for (size_t i = 0; i < s.code.size(); i++) {
      const Instruction &ins = s.code[i];
      std::string at = "code[" + std::to_string(i) + "]";
      const OpcodeInfo *op = FindOpcode(ins.opcode);
      json entry{{"index", i}, {"opcode", ins.opcode}, {"raw", std::vector<int32_t>(ins.params, ins.params + 6)}};
      if (!op) {
        Warn(at, "opcode " + std::to_string(ins.opcode) + " is outside the table (does nothing)");
        entry["op"] = nullptr;
        entry["operands"] = json::array();
        code.push_back(entry);
        continue;
      }
      entry["op"] = op->name;
      int last = -1;
      for (int k = 0; k < 6; k++)
        if (ins.params[k]) last = k;
      json operands = json::array();
      for (int k = 0; k <= last; k++) {
        std::string where = at + " param " + std::to_string(k);
        int32_t v = ins.params[k];
        switch (op->kinds[k]) {
          case 's':
          case 'p':
          case 'n':
            operands.push_back(StringRef(v, where));
            break;
          case 'v':
            operands.push_back(Variable(v, where));
            break;
          case 't':
            operands.push_back(Target(v, where));
            break;
          case 'd':
            operands.push_back(Data(v, where));
            break;
          default: {
            char regData = ins.opcode == OP_WRITE_REG && k == 3 ? WriteRegDataKind(ins.params[4]) : '-';
            if (regData == 'd')
              operands.push_back(Data(v, where));
            else if (regData == 's' || regData == 'n')
              operands.push_back(StringRef(v, where));
            else if (ins.opcode == OP_CREATE_SHORTCUT && k == 4 && v)
              operands.push_back(ShortcutFields((uint32_t)v));
            else
              operands.push_back(v);
          }
        }
      }
      entry["operands"] = operands;
      code.push_back(entry);
    }
    r["code"] = code;
    r["labels"] = std::vector<int>(labels_.begin(), labels_.end());

    // The runtime lets the block run to the item's end; the listing stops at
    // its stored size or at the next block.
    size_t extent = s.strings.size();
    uint32_t start = h.blocks[BLOCK_STRINGS].offset;
    if (h.blocks[BLOCK_STRINGS].count && h.blocks[BLOCK_STRINGS].count < extent) extent = h.blocks[BLOCK_STRINGS].count;
    for (int i = 0; i < BLOCK_DATA; i++)
      if (h.blocks[i].offset > start && h.blocks[i].offset - start < extent) extent = h.blocks[i].offset - start;
    json strings = json::array();
    for (size_t at = 0; at < extent;) {
      size_t end = s.strings.find('\0', at);
      if (end == std::string::npos || end > extent) end = extent;
      strings.push_back({{"offset", at}, {"text", DecodeText(s.strings.substr(at, end - at), cp_)}});
      at = end + 1;
    }
    r["strings"] = strings;
  }

 private:
  Inspection &in_;
  std::string cp_;
  std::set<int> labels_;
};

json ProblemsJson(const std::vector<Problem> &problems) {
  json out = json::array();
  for (const Problem &p : problems) out.push_back({{"fatal", p.fatal}, {"where", p.where}, {"what", p.what}});
  return out;
}

}  // namespace

namespace {

// Each OP_EMIT_UNINSTALLER (once per patch item): its patch records applied
// to the prefix as the runtime does, bounded by the prefix and the patch
// buffer, and the item after the patch item appended; the result is
// inspected like any setup.
void InspectUninstallers(const Bytes &file, const InspectSettings &settings, Inspection &in) {
  const Bytes &out = in.stream.decoded.out;
  const uint64_t base = in.stream.dataBase, prefixSize = in.payload.offset;
  json list = json::array();
  std::set<int32_t> seen;
  for (size_t index = 0; index < in.script.code.size(); index++) {
    const Instruction &ins = in.script.code[index];
    if (ins.opcode != OP_EMIT_UNINSTALLER || !seen.insert(ins.params[1]).second) continue;
    std::string where = "code[" + std::to_string(index) + "] uninstaller";
    int32_t item = ins.params[1], capacity = ins.params[2];
    json u = {{"instruction", index}, {"patchItem", item}, {"bufferSize", capacity}};
    uint64_t at = base + (uint32_t)item;
    if (item < 0 || !InRange(at, 4, out.size())) {
      in.problems.push_back({false, where, "the patch item lies outside the stream"});
      list.push_back(u);
      continue;
    }
    int32_t length = (int32_t)Le32(&out[at]);
    if (length < 0) length = 0;
    // The patch buffer: the item's bytes as far as the buffer holds them, zeros after.
    Bytes buffer(capacity > 0 ? (size_t)capacity : 0, 0);
    for (uint64_t k = 0; k < buffer.size() && k < (uint64_t)length && at + 4 + k < out.size(); k++)
      buffer[k] = out[at + 4 + k];
    Bytes prefix(file.begin(), file.begin() + (long)prefixSize);
    json patches = json::array();
    int refused = 0;
    uint32_t p = 0;
    PatchRecord rec;
    for (int step; (step = PatchListNext(buffer.data(), (uint32_t)buffer.size(), &p, &rec)) != PATCH_END;) {
      if (step == PATCH_HEAD_CUT) {
        patches.push_back({{"at", p}, {"error", "record header runs past the patch buffer"}});
        refused++;
        break;
      }
      if (step == PATCH_BYTES_CUT) {
        patches.push_back({{"offset", rec.offset}, {"size", rec.length}, {"error", "bytes run past the patch buffer"}});
        refused++;
        break;
      }
      json record = {{"offset", rec.offset}, {"size", rec.length}};
      if (PatchFits(&rec, (uint32_t)prefix.size())) std::memcpy(&prefix[rec.offset], rec.bytes, rec.length);
      else record["error"] = "outside the " + std::to_string(prefix.size()) + "-byte prefix", refused++;
      patches.push_back(record);
    }
    if (refused) in.problems.push_back({false, where, std::to_string(refused) + " patch record(s) refused: the runtime fails the instruction"});
    u["patches"] = patches;
    uint64_t next = (uint64_t)(uint32_t)item + 4 + (uint32_t)length;
    const ItemView *payload = nullptr;
    for (const ItemView &v : in.stream.items)
      if (v.offset == next) payload = &v;
    if (!payload) {
      in.problems.push_back({false, where, "no uninstaller payload item after the patch item"});
      list.push_back(u);
      continue;
    }
    u["payloadItem"] = payload->offset;
    u["payloadSize"] = payload->size;
    Bytes written = prefix;
    written.insert(written.end(), out.begin() + (long)(base + payload->offset + 4),
                   out.begin() + (long)(base + payload->offset + 4 + payload->size));
    u["size"] = written.size();
    if (settings.depth < 4) {
      InspectSettings nested = settings;
      nested.depth++;
      Inspection inner = Inspect(written, nested);
      u["setup"] = inner.report;
      if (inner.status) in.problems.push_back({false, where, "the written uninstaller would not start: " +
                                                                 (inner.problems.empty() ? std::string("damaged") : inner.problems[0].what)});
      in.uninstallers.push_back(std::move(inner));
    }
    list.push_back(u);
  }
  if (!list.empty()) in.report["uninstallers"] = list;
}

}  // namespace

Inspection Inspect(const Bytes &file, const InspectSettings &settings) {
  Inspection in;
  json &r = in.report;
  r["fileSize"] = file.size();
  in.payload = LocatePayload(file.data(), file.size());
  const PayloadInfo &p = in.payload;
  if (p.found) {
    json crc = p.hasCrc ? json{{"state", p.crcOk ? "ok" : "mismatch"}, {"stored", p.storedCrc}, {"computed", p.computedCrc}}
                        : json{{"state", "absent"}};
    r["payload"] = {{"offset", p.offset},
                    {"flags", p.header.flags},
                    {"flagNames", FlagNames(p.header.flags, "PH_")},
                    {"scriptHeaderSize", p.header.scriptHeaderSize},
                    {"totalLength", p.header.totalLength},
                    {"crc", crc}};
  }
  bool usable = p.found && p.streamEnd > p.streamStart;
  if (!p.error.empty()) in.problems.push_back({true, "payload", p.error});
  // A CRC mismatch is fatal, but what follows is still worth showing.
  if (usable) {
    in.stream = ReadStream(file.data(), p, settings.limit, in.problems);
    const StreamView &s = in.stream;
    r["stream"] = {{"properties", s.decoded.properties},
                   {"dictSize", s.decoded.dictSize},
                   {"compressedSize", p.streamEnd - p.streamStart},
                   {"consumed", s.decoded.consumed},
                   {"decompressedSize", s.decoded.out.size()},
                   {"endMarker", s.decoded.complete},
                   {"headerItemLength", s.headerItemLength},
                   {"dataBase", s.dataBase}};
    const Bytes &out = s.decoded.out;
    uint32_t size = p.header.scriptHeaderSize;
    if (out.size() >= 4 && size <= out.size() - 4 && (int32_t)s.headerItemLength >= (int32_t)size) {
      in.script = ReadScript(out.data() + 4, size);
      for (const Problem &problem : in.script.problems) in.problems.push_back(problem);
      if (in.script.loaded) Reporter(in, settings).Build();
    }
    json items = json::array();
    for (const ItemView &item : s.items) {
      json entry = {{"offset", item.offset}, {"size", item.size}};
      if (item.count > 1) entry["count"] = item.count;
      if (item.count > MAX_EXTRACTED_RUN)
        in.problems.push_back({false, "items", std::to_string(item.count) + " empty items in a row from data offset " +
                                                   std::to_string(item.offset) + " (not extracted one by one)"});
      items.push_back(entry);
    }
    r["items"] = items;
    if (in.script.loaded) InspectUninstallers(file, settings, in);
  }
  r["problems"] = ProblemsJson(in.problems);
  in.status = in.problems.empty() ? 0 : 2;
  r["status"] = in.status;
  return in;
}

namespace {

std::string Quote(const json &v) {
  if (v.is_string()) return v.dump(-1, ' ', false, json::error_handler_t::replace);
  if (v.is_object() && v.contains("lang")) return "lang[" + v["lang"].dump() + "]";
  if (v.is_object() && v.contains("var")) return "var(" + v["var"].get<std::string>() + ")";
  if (v.is_object() && v.contains("item"))
    return "item@" + v["item"].dump() + " (" + v["size"].dump() + " bytes)";
  if (v.is_object() && v.contains("raw")) return "raw " + v["raw"].dump() + (v.contains("error") ? " (" + v["error"].get<std::string>() + ")" : "");
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Labels, variables and literals unquoted; texts quoted.
std::string Operand(const json &v, char kind) {
  if (v.is_object() && v.contains("var"))
    return "var(" + (v["var"].is_string() ? v["var"].get<std::string>() : v["var"].dump()) + ")";
  if ((kind == 'v' || kind == 't') && v.is_string()) return v.get<std::string>();
  if (kind == 'v' && v.is_number()) return "$" + v.dump();
  return Quote(v);
}

std::string Label(const json &v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

void Line(std::string &out, const std::string &text) { out += text + "\n"; }

}  // namespace

std::string RenderText(const Inspection &in, const TextParts &parts) {
  const json &r = in.report;
  std::string out;
  char buf[256];
  if (parts.header) {
    Line(out, "file: " + r["fileSize"].dump() + " bytes");
    if (r.contains("payload")) {
      const json &p = r["payload"];
      std::snprintf(buf, sizeof buf, "payload header at %llu: flags %s, script header %u bytes, total length %u",
                    (unsigned long long)in.payload.offset, p["flagNames"].get<std::string>().c_str(),
                    in.payload.header.scriptHeaderSize, in.payload.header.totalLength);
      Line(out, buf);
      if (!in.payload.hasCrc)
        Line(out, "crc: absent");
      else if (in.payload.crcOk)
        Line(out, "crc: ok " + Hex(in.payload.storedCrc));
      else
        Line(out, "crc: MISMATCH stored " + Hex(in.payload.storedCrc) + " computed " + Hex(in.payload.computedCrc));
    }
    if (r.contains("stream")) {
      const json &s = r["stream"];
      Line(out, "stream: " + s["compressedSize"].dump() + " bytes compressed, " + s["decompressedSize"].dump() +
                    " decompressed, dictionary " + s["dictSize"].dump() + ", properties " + s["properties"].dump() +
                    (s["endMarker"].get<bool>() ? ", end marker" : ", no end marker"));
    }
    if (r.contains("header")) {
      const json &h = r["header"];
      Line(out, "\n[header]");
      Line(out, "flags " + h["flagNames"].get<std::string>());
      for (const json &b : h["blocks"])
        Line(out, "block " + b["name"].get<std::string>() + ": offset " + b["offset"].dump() + " count " + b["count"].dump());
      std::snprintf(buf, sizeof buf, "installDirRegRoot 0x%X", h["installDirRegRoot"].get<uint32_t>());
      Line(out, std::string(buf) + " key " + Quote(h["installDirRegKey"]) + " value " + Quote(h["installDirRegValue"]));
      for (const char *k : {"bgTopColor", "bgBottomColor", "bgTextColor", "listBgColor", "listTextColor", "licenseBgColor"}) {
        std::snprintf(buf, sizeof buf, "%s 0x%08X", k, (uint32_t)h[k].get<int64_t>());
        Line(out, buf);
      }
      if (h.contains("backgroundFont")) {
        const json &f = h["backgroundFont"];
        Line(out, "backgroundFont height " + f["height"].dump() + " weight " + f["weight"].dump() + " charSet " +
                      f["charSet"].dump() + " face " + Quote(f["faceName"]));
      }
      Line(out, "langTableSize " + h["langTableSize"].dump());
      for (auto &[k, v] : h["callbacks"].items()) Line(out, "callback " + k + " " + Label(v));
      std::map<long, json> types;
      for (auto &[k, v] : h["setupTypes"].items()) types[std::stol(k)] = v;
      for (auto &[k, v] : types) Line(out, "setupType " + std::to_string(k) + " " + Quote(v));
      Line(out, "defaultInstallDir " + Quote(h["defaultInstallDir"]));
      Line(out, "installDirSuffix " + Quote(h["installDirSuffix"]));
    }
  }
  if (parts.pages && r.contains("pages")) {
    Line(out, "\n[pages]");
    int i = 0;
    for (const json &p : r["pages"]) {
      Line(out, "page " + std::to_string(i++) + ": " + Quote(p["kind"]) + " dialog " + p["dialogId"].dump() + " flags " +
                    p["flagNames"].get<std::string>() + " pre " + Label(p["pre"]) + " show " + Label(p["show"]) +
                    " leave " + Label(p["leave"]));
      for (const char *k : {"caption", "back", "next", "click", "cancel", "text"})
        if (p[k] != "") Line(out, std::string("  ") + k + " " + Quote(p[k]));
      std::string params;
      for (const json &v : p["params"]) params += (params.empty() ? "" : ", ") + Quote(v);
      Line(out, "  params " + params);
    }
  }
  if (parts.sections && r.contains("sections")) {
    Line(out, "\n[sections]");
    // Indented as the component tree nests them: only records with a text
    // open or close a group level.
    int i = 0, depth = 0;
    for (const json &s : r["sections"]) {
      uint32_t flags = s["flags"].get<uint32_t>();
      bool shown = s["text"] != "";
      if (shown && (flags & SF_GROUP_END) && depth > 0) depth--;
      Line(out, "section " + std::to_string(i++) + ": " + std::string(2 * depth, ' ') + "name " + Quote(s["name"]) +
                    " text " + Quote(s["text"]) + " flags " + s["flagNames"].get<std::string>() + " types " +
                    Hex(s["setupTypes"].get<uint32_t>()) + " code " + Label(s["code"]) + " size " +
                    s["codeSize"].dump() + " sizeKb " + s["sizeKb"].dump());
      if (shown && (flags & SF_GROUP_START) && !(flags & SF_GROUP_END)) depth++;
    }
  }
  if (parts.languages && r.contains("languages")) {
    Line(out, "\n[languages]");
    for (const json &l : r["languages"]) {
      Line(out, "language " + l["id"].dump() + " dialogIdOffset " + l["dialogIdOffset"].dump() + " rtl " +
                    l["rtl"].dump() + " (" + l["stringCount"].dump() + " strings)");
      std::map<long, json> ordered;
      for (auto &[k, v] : l["strings"].items()) ordered[std::stol(k)] = v;
      for (auto &[k, v] : ordered) Line(out, "  " + std::to_string(k) + " " + Quote(v));
    }
  }
  if (parts.code && r.contains("code")) {
    Line(out, "\n[code]");
    std::set<int> labels;
    for (const json &l : r["labels"]) labels.insert(l.get<int>());
    for (const json &c : r["code"]) {
      int index = c["index"].get<int>();
      if (labels.count(index)) Line(out, "L" + std::to_string(index) + ":");
      std::string ops;
      const OpcodeInfo *op = FindOpcode(c["opcode"].get<int>());
      int k = 0;
      for (const json &v : c["operands"]) ops += (ops.empty() ? " " : ", ") + Operand(v, op ? op->kinds[k++] : 'i');
      std::snprintf(buf, sizeof buf, "%6d  ", index);
      Line(out, buf + (c["op"].is_null() ? "opcode " + c["opcode"].dump() : c["op"].get<std::string>()) + ops);
    }
  }
  if (parts.strings && r.contains("strings")) {
    Line(out, "\n[strings]");
    for (const json &s : r["strings"]) {
      std::snprintf(buf, sizeof buf, "%8u  ", s["offset"].get<uint32_t>());
      Line(out, buf + Quote(s["text"]));
    }
  }
  if (parts.items && r.contains("items")) {
    Line(out, "\n[items]");
    for (const json &i : r["items"]) {
      if (!i.contains("count")) {
        Line(out, "item@" + i["offset"].dump() + " " + i["size"].dump() + " bytes");
        continue;
      }
      uint64_t first = i["offset"].get<uint64_t>(), n = i["count"].get<uint64_t>();
      Line(out, "item@" + std::to_string(first) + "..@" + std::to_string(first + 4 * (n - 1)) + " " +
                    std::to_string(n) + " empty items");
    }
  }
  if (parts.uninstaller && r.contains("uninstallers")) {
    size_t nested = 0;
    for (const json &u : r["uninstallers"]) {
      Line(out, "\n[uninstaller written by L" + u["instruction"].dump() + "]");
      Line(out, "patch item@" + u["patchItem"].dump() + ", buffer " + u["bufferSize"].dump() + " bytes");
      if (u.contains("patches"))
        for (const json &p : u["patches"]) {
          std::string text = p.contains("offset") ? "  patch @" + p["offset"].dump() + " " + p["size"].dump() + " bytes"
                                                  : "  patch record at " + p["at"].dump();
          Line(out, text + (p.contains("error") ? " REFUSED: " + p["error"].get<std::string>() : ""));
        }
      if (!u.contains("payloadItem")) continue;
      Line(out, "payload item@" + u["payloadItem"].dump() + " (" + u["payloadSize"].dump() + " bytes); the uninstaller is " +
                    u["size"].dump() + " bytes");
      if (nested < in.uninstallers.size()) {
        // The uninstaller's own setup, every line indented.
        TextParts inner;
        inner.strings = inner.items = false;
        std::string text = RenderText(in.uninstallers[nested++], inner);
        for (size_t start = 0; start < text.size();) {
          size_t end = text.find('\n', start);
          if (end == std::string::npos) end = text.size();
          Line(out, "  | " + text.substr(start, end - start));
          start = end + 1;
        }
      }
    }
  }
  Line(out, "");
  if (in.problems.empty()) Line(out, "status: ok");
  for (const Problem &p : in.problems) Line(out, std::string(p.fatal ? "error: " : "warning: ") + p.where + ": " + p.what);
  return out;
}

bool ExtractItems(const Inspection &in, const std::string &dir, std::string &error) {
  mkdir(dir.c_str(), 0777);
  const Bytes &out = in.stream.decoded.out;
  uint32_t size = in.payload.header.scriptHeaderSize;
  if (out.size() >= 4 && size <= out.size() - 4) {
    if (!WriteNewFile(dir + "/header.bin", Bytes(out.begin() + 4, out.begin() + 4 + size), error)) return false;
  }
  for (const ItemView &item : in.stream.items) {
    if (item.count > MAX_EXTRACTED_RUN) continue;  // reported as a warning
    for (uint32_t k = 0; k < item.count; k++) {
      uint64_t offset = item.offset + 4ull * k;
      size_t at = (size_t)(in.stream.dataBase + offset + 4);
      if (!WriteNewFile(dir + "/item_" + std::to_string(offset) + ".bin",
                        Bytes(out.begin() + (long)at, out.begin() + (long)(at + item.size)), error))
        return false;
    }
  }
  return true;
}

}  // namespace satchel
