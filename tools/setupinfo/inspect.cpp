/*
 * Reads a setup file and writes a structured report of it through a ReportWriter, collecting every
 * problem found along the way. An Inspector handles one setup in a fixed order: it locates the
 * payload, reports the signature, decompresses the stream into a store, parses the script header
 * item, lists the items, and then rebuilds and inspects each uninstaller the script emits. For
 * each uninstaller a nested Inspector runs over a virtual file assembled from the patched prefix
 * and a stream item, sharing the same writer. The nested Inspector also shares one Shared record,
 * which holds a common decompression budget and a map of uninstallers already seen. The free
 * functions at the end wrap this for a report, a kept-whole parse, text rendering and item
 * extraction.
 */
#include "inspect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "../../format/layout.h"
#include "../../format/numbers.h"
#include "../../format/opcodes.h"
#include "../../format/patches.h"
#include "../format/signature.h"
#include "../format/tables.h"
#include "../format/text.h"
#include "writers.h"

namespace satchel {

using nlohmann::json;

namespace {

// OP_CREATE_SHORTCUT's packed p4 in the builder's field form.
json ShortcutFields(uint32_t packed) {
  // Each field whose byte, taken at its shift, is nonzero becomes a named member; zero fields are
  // left out, so the result holds only the fields actually set.
  json fields = json::object();
  for (int i = 0; i < kShortcutFieldCount; i++)
    if (uint32_t byte = ShortcutField(packed, kShortcutFields[i].shift)) fields[kShortcutFields[i].field] = byte;
  return fields;
}

// A data offset named by the code, resolved by one walk over the items.
struct ItemQuery {
  // queries_ keeps these sorted ascending and without duplicates, so Data can binary-search them.
  uint32_t offset;
  // Set only when the walk over stored items finds an item beginning exactly at offset.
  bool start = false;
  // The item's byte count, meaningful only when start is set.
  uint32_t size = 0;
};

// What a setup and the uninstallers it writes share: the decompressed bytes
// still allowed (every stream, patch list and prefix read counts), and the
// uninstallers already inspected, by what makes them: the stream they come
// from, the patch list and the payload item.
struct Shared {
  // Remaining decompressed bytes for the whole inspection. Stream subtracts what it produced,
  // clamped at zero. Uninstaller checks its cost against this before subtracting, so the value
  // never wraps.
  uint64_t budget;
  // Key: the store's address, the CRC of the consumed patch-list bytes, the consumed length and
  // the absolute offset of the payload item. Value: the instruction index that first produced it,
  // reported later as sameAs.
  std::map<std::tuple<const void *, uint32_t, uint32_t, uint64_t>, int32_t> inspected;
  // Set by the first top-level uninstaller written; Run at depth 0 turns it still being false into
  // an error.
  bool uninstallerWritten = false;  // --extract-uninstaller
  // Error text from WriteUninstallerFile; Run prefers it to its generic message.
  std::string writeError;
};

// Inspects one setup, either the outer file or a nested uninstaller, and writes it as one object
// via out_. Uninstaller builds a child with depth_ + 1.
class Inspector {
 public:
  // Keeps references to read, settings, out and shared, so all of them must outlive the Inspector;
  // only the code page is copied.
  Inspector(const ReadAt &read, uint64_t size, const InspectSettings &settings, ReportWriter &out, Shared &shared,
            int depth)
      : read_(read), size_(size), settings_(settings), out_(out), shared_(shared), depth_(depth),
        cp_(settings.codePage) {}

  // Returns 0 when nothing was reported, 2 when any problem was, and 1 when extraction or the
  // requested uninstaller write failed.
  int Run(const std::string &extractDir, std::string &error);
  const std::string &FirstProblem() const { return first_; }

 private:
  // Every report marks the setup damaged and the first text is kept. Past MAX_LISTED_PROBLEMS,
  // entries are only counted in unlisted_.
  void Report(bool fatal, const std::string &where, const std::string &what) {
    damaged_ = true;
    if (first_.empty()) first_ = what;
    if (problems_.size() < MAX_LISTED_PROBLEMS) problems_.push_back({fatal, where, what});
    else unlisted_++;
  }
  void Warn(const std::string &where, const std::string &what) { Report(false, where, what); }

  // The formatters below render an operand for the report. On a bad value they warn under where
  // and still return something printable.
  json StringRef(int32_t value, const std::string &where);
  json RawString(int32_t value, const std::string &where);
  json Variable(int32_t n, const std::string &where);
  json Entry(int32_t index, const std::string &where);
  json Target(int32_t t, const std::string &where);
  json Data(int32_t offset, const std::string &where);

  void Signature();
  void Stream();
  void Script();
  void Prepare();
  void Header();
  void Pages();
  void Sections();
  void Languages();
  void Code();
  void Strings();
  void Items();
  void Uninstallers();
  void Uninstaller(size_t index, const Instruction &ins);
  bool Extract(const std::string &dir, std::string &error);

  const ReadAt &read_;
  uint64_t size_;
  const InspectSettings &settings_;
  ReportWriter &out_;
  Shared &shared_;
  int depth_;
  std::string cp_;
  std::vector<Problem> problems_;
  uint64_t unlisted_ = 0;
  bool damaged_ = false;
  std::string first_;
  PayloadInfo payload_;
  std::unique_ptr<StreamStore> store_;
  StreamView stream_;
  ScriptView script_;
  std::vector<int> labels_;
  std::vector<ItemQuery> queries_;
};

// Negative values index the language string tables: -1 is string 0 and -5 is string 4. The
// widening to int64_t before negating keeps INT32_MIN from overflowing. Only the first language's
// table is checked, and only when one was loaded. Non-negative values are offsets into the strings
// block, decoded with the code page.
json Inspector::StringRef(int32_t value, const std::string &where) {
  if (value < 0) {
    int64_t k = -(int64_t)value - 1;
    if (!script_.languages.empty() && (uint64_t)k >= script_.languages[0].strings.size())
      Warn(where, "language string " + std::to_string(k) + " is outside the tables' " +
                      std::to_string(script_.languages[0].strings.size()) + " entries");
    return json{{"lang", k}};
  }
  std::string stored;
  if (!script_.StringAt(value, stored)) {
    Warn(where, "string offset " + std::to_string(value) + " lies outside the strings block");
    return json{{"raw", value}, {"error", "outside the strings block"}};
  }
  return DecodeText(stored, cp_);
}

// Zero means no string and is returned as 0 without touching the strings block.
json Inspector::RawString(int32_t value, const std::string &where) {
  std::string stored;
  if (value == 0) return 0;
  if (!script_.StringAt(value, stored)) {
    Warn(where, "raw string offset " + std::to_string(value) + " lies outside the strings block");
    return json{{"raw", value}, {"error", "outside the strings block"}};
  }
  return DecodeRawText(stored, cp_);
}

// An out-of-range number is warned about but still rendered, as its role name when RoleName gives
// one, else as the bare number.
json Inspector::Variable(int32_t n, const std::string &where) {
  if (n < 0 || n >= VAR_COUNT) Warn(where, "variable " + std::to_string(n) + " outside 0..39");
  const char *role = RoleName(n);
  return role ? json(role) : json(n);
}

// Any negative index means no entry and is normalised to -1. An in-range index becomes the same
// "L<n>" name that Prepare put into labels_; an out-of-range one stays a bare number.
json Inspector::Entry(int32_t index, const std::string &where) {
  if (index < 0) return -1;
  if ((size_t)index >= script_.code.size()) {
    Warn(where, "entry " + std::to_string(index) + " is outside the " + std::to_string(script_.code.size()) +
                    " instructions (runs nothing)");
    return index;
  }
  return "L" + std::to_string(index);
}

// Targets are stored one-based: 0 is no jump and 5 names L4. Negative values name a variable: -1
// is variable 0 and -3 is variable 2. EXEC_ABORT is tested before the sign, so it never reaches
// the variable case.
json Inspector::Target(int32_t t, const std::string &where) {
  if (t == 0) return 0;
  if (t == EXEC_ABORT) return json{{"raw", t}};
  if (t < 0) return json{{"var", Variable(-(t + 1), where)}};
  if ((size_t)(t - 1) >= script_.code.size()) {
    Warn(where, "jump target " + std::to_string(t - 1) + " is outside the code (ends the sequence)");
    return json{{"raw", t}};
  }
  return "L" + std::to_string(t - 1);
}

// Needs the offset both non-negative and matching an item start found by Prepare. The sign test
// matters because a negative offset cast to uint32_t could otherwise match a large query.
json Inspector::Data(int32_t offset, const std::string &where) {
  auto q = std::lower_bound(queries_.begin(), queries_.end(), (uint32_t)offset,
                            [](const ItemQuery &a, uint32_t b) { return a.offset < b; });
  if (offset >= 0 && q != queries_.end() && q->offset == (uint32_t)offset && q->start)
    return json{{"item", offset}, {"size", q->size}};
  Warn(where, "data offset " + std::to_string(offset) + " is not the start of an item");
  return json{{"raw", offset}};
}

// The operand kind of parameter k, the registry data and shortcut forms included.
char OperandKind(const Instruction &ins, const OpcodeInfo *op, int k) {
  char kind = op->kinds[k];
  if (ins.opcode == OP_WRITE_REG && k == 3) {
    char data = WriteRegDataKind(ins.params[4]);
    if (data != '-') return data;
  }
  return kind;
}

int Inspector::Run(const std::string &extractDir, std::string &error) {
  out_.BeginObject();
  out_.Member("fileSize", size_);
  // payload_ is read by Signature (for afterPayload) and by every later step, so it must be
  // located first.
  payload_ = LocatePayload(read_, size_);
  const PayloadInfo &p = payload_;
  if (p.found) {
    json crc = p.hasCrc ? json{{"state", p.crcOk ? "ok" : "mismatch"}, {"stored", p.storedCrc}, {"computed", p.computedCrc}}
                        : json{{"state", "absent"}};
    out_.Member("payload", {{"offset", p.offset},
                            {"flags", p.header.flags},
                            {"flagNames", FlagNames(p.header.flags, "PH_")},
                            {"scriptHeaderSize", p.header.scriptHeaderSize},
                            {"totalLength", p.header.totalLength},
                            {"crc", crc}});
  }
  // A payload error is fatal to the status, but the inspection continues with whatever was found.
  if (!p.error.empty()) Report(true, "payload", p.error);
  Signature();
  // A CRC mismatch is fatal, but what follows is still worth showing.
  if (p.found && p.streamEnd > p.streamStart) {
    Stream();
    Script();
    Items();
    Uninstallers();
  }
  out_.Key("problems");
  out_.BeginArray();
  for (const Problem &q : problems_) out_.Value({{"fatal", q.fatal}, {"where", q.where}, {"what", q.what}});
  out_.End();
  if (unlisted_) out_.Member("problemsNotListed", unlisted_);
  // Any reported problem, fatal or not, gives status 2.
  int status = damaged_ ? 2 : 0;
  out_.Member("status", status);
  out_.End();
  // Extraction runs after the report object is closed, and only when Stream created a store. A
  // failure returns 1 whatever the damage status.
  if (!extractDir.empty() && store_ && !Extract(extractDir, error)) return 1;
  // Only the top level checks this, since nested inspectors share the flag and the requested path.
  if (depth_ == 0 && !settings_.uninstallerPath.empty() && !shared_.uninstallerWritten) {
    error = shared_.writeError.empty() ? "the setup writes no uninstaller that could be rebuilt" : shared_.writeError;
    return 1;
  }
  return status;
}

// A signature after the payload is no part of what the runtime checks: it
// is reported, never counted as a problem.
void Inspector::Signature() {
  SignatureInfo s = ReadSignature(read_, size_);
  json v = {{"present", s.present}};
  // The key is present only when the file is not read as PE, and holds the reason.
  if (!s.fields.pe) v["pe"] = s.fields.error;
  if (s.present) {
    v["offset"] = s.offset;
    v["size"] = s.size;
    // True when the signature starts at or past the payload's end, offset plus totalLength.
    if (payload_.found)
      v["afterPayload"] = (uint64_t)s.offset >= payload_.offset + payload_.header.totalLength;
    if (!s.subject.empty()) v["subject"] = s.subject;
    if (!s.issuer.empty()) v["issuer"] = s.issuer;
    if (!s.digestAlgorithm.empty()) v["digestAlgorithm"] = s.digestAlgorithm;
    if (!s.signedDigest.empty()) v["signedDigest"] = s.signedDigest;
    if (!s.fileDigest.empty()) v["fileDigest"] = s.fileDigest;
    v["digestMatches"] = s.digestMatches;
    if (s.trailing) v["trailingBytes"] = s.trailing;
    if (!s.error.empty()) v["error"] = s.error;
  }
  out_.Member("signature", v);
}

// --extract-uninstaller: the bytes the runtime writes, to a file of the
// user's naming.
bool WriteUninstallerFile(const std::string &path, const ReadAt &read, uint64_t size, std::string &error) {
  // Opens with fopen, so an existing file at the path is truncated.
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  Bytes piece(1 << 16);
  bool ok = true;
  // Copies in 64 KiB pieces and stops at the first failed read or short write.
  for (uint64_t at = 0; ok && at < size;) {
    size_t n = (size_t)std::min<uint64_t>(piece.size(), size - at);
    ok = read(at, piece.data(), n) && std::fwrite(piece.data(), 1, n, f) == n;
    at += n;
  }
  // fclose runs even after a failure, so the handle is always released; success needs both the
  // copy and the close.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = path + ": the uninstaller cannot be read back or written";
  return ok;
}

void Inspector::Stream() {
  // The settings may supply a store factory; otherwise the decompressed stream is kept in memory.
  store_ = settings_.makeStore ? settings_.makeStore() : std::make_unique<MemoryStore>();
  // The limit is the smaller of the per-stream limit and what is left of the shared budget, so
  // nested uninstallers draw on the same total.
  stream_ = ReadStream(read_, payload_, std::min(settings_.streamLimit, shared_.budget), *store_, problems_);
  // ReadStream adds its problems directly: count them in.
  for (const Problem &q : problems_) {
    damaged_ = true;
    if (first_.empty()) first_ = q.what;
  }
  // Clamped, so a stream that produced more than the remaining budget leaves it at zero rather
  // than wrapping.
  shared_.budget -= std::min(shared_.budget, stream_.decoded.produced);
  const StreamView &s = stream_;
  out_.Member("stream", {{"properties", s.decoded.properties},
                         {"dictSize", s.decoded.dictSize},
                         {"compressedSize", payload_.streamEnd - payload_.streamStart},
                         {"consumed", s.decoded.consumed},
                         {"decompressedSize", s.decoded.produced},
                         {"endMarker", s.decoded.complete},
                         {"headerItemLength", s.headerItemLength},
                         {"dataBase", s.dataBase}});
}

void Inspector::Script() {
  uint32_t size = payload_.header.scriptHeaderSize;
  // The header item is the first item: a 4-byte length followed by scriptHeaderSize bytes. If the
  // store is too short, or the stored length (compared signed) is smaller, the script is skipped
  // without a problem being reported.
  if (store_->size < 4 || size > store_->size - 4 || (int32_t)stream_.headerItemLength < (int32_t)size) return;
  // What the runtime would hold, and no more: a larger item is refused
  // before anything is read.
  if (size > MAX_SCRIPT_HEADER_SIZE) {
    Report(true, "header", "the header item has " + std::to_string(size) + " bytes, more than the " +
                               std::to_string((uint32_t)MAX_SCRIPT_HEADER_SIZE) + " the runtime loads");
    return;
  }
  Bytes item(size);
  if (size && !store_->Read(4, item.data(), size)) {
    Report(true, "header", "the header item cannot be read back");
    return;
  }
  script_ = ReadScript(item.data(), size);
  // Releases the item buffer as soon as it has been parsed.
  Bytes().swap(item);
  // Parse problems go through Report so that they count toward the status and first_.
  for (const Problem &q : script_.problems) Report(q.fatal, q.where, q.what);
  if (!script_.loaded) return;
  // Must run before Header, Pages, Sections and Code, which format entries and data offsets using
  // the labels and queries it fills.
  Prepare();
  Header();
  Pages();
  Sections();
  Languages();
  json colors = json::array();
  out_.Key("controlColors");
  out_.BeginArray();
  for (const ControlColors &c : script_.colors)
    out_.Value({{"textColor", c.textColor}, {"bgColor", c.bgColor}, {"brushStyle", c.brushStyle},
                {"brush", c.brush}, {"bkMode", c.bkMode}, {"flags", c.flags}, {"flagNames", FlagNames(c.flags, "CC_")}});
  out_.End();
  out_.Member("labels", labels_);
  Code();
  Strings();
}

// Before anything is written: the instructions that are jumped to (listed as
// labels ahead of the code) and the data offsets the code names, resolved in
// one walk over the items. Both hold at most a few entries per instruction.
void Inspector::Prepare() {
  const ScriptView &s = script_;
  size_t n = s.code.size();
  // Only in-range instruction indices become labels; the others are warned about later by Entry.
  auto entry = [&](int32_t index) {
    if (index >= 0 && (size_t)index < n) labels_.push_back(index);
  };
  for (int k = 0; k < CB_COUNT; k++) entry(s.header.callbacks[k]);
  for (const PageRecord &p : s.pages) entry(p.preCallback), entry(p.showCallback), entry(p.leaveCallback);
  for (const SectionRecord &sec : s.sections) entry(sec.codeEntry);
  std::vector<uint32_t> offsets;
  for (const Instruction &ins : s.code) {
    const OpcodeInfo *op = FindOpcode(ins.opcode);
    if (!op) continue;
    for (int k = 0; k < 6; k++) {
      int32_t v = ins.params[k];
      char kind = OperandKind(ins, op, k);
      // Targets are one-based, so v names instruction v - 1, as in Target.
      if (kind == 't' && v > 0 && v != EXEC_ABORT && (size_t)(v - 1) < n) labels_.push_back(v - 1);
      if (kind == 'd' && v >= 0) offsets.push_back((uint32_t)v);
    }
  }
  // Sorted and deduplicated, because one instruction can be named by several callbacks and jumps.
  std::sort(labels_.begin(), labels_.end());
  labels_.erase(std::unique(labels_.begin(), labels_.end()), labels_.end());
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  queries_.reserve(offsets.size());
  for (uint32_t o : offsets) queries_.push_back({o});
  // Without any data operands the walk over the items is skipped.
  if (queries_.empty()) return;
  size_t next = 0;
  // Both sides advance in ascending order. For example, with queries 8 and 20 and items at 0, 8,
  // 16 and 24, query 8 is marked at item 8. Query 20 is passed at item 24 and stays unmarked. The
  // walk stops there because no query is left.
  WalkStoredItems(*store_, payload_.header.scriptHeaderSize, [&](uint32_t offset, uint32_t bytes) {
    while (next < queries_.size() && queries_[next].offset < offset) next++;
    if (next == queries_.size()) return false;
    if (queries_[next].offset == offset) queries_[next].start = true, queries_[next].size = bytes;
    return true;
  });
}

void Inspector::Header() {
  const ScriptHeader &h = script_.header;
  json header;
  header["flags"] = h.flags;
  header["flagNames"] = FlagNames(h.flags, "SH_");
  json blocks = json::array();
  // Each block's offset and count are listed as stored, named by BlockKey.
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
  // Negative callback entries mean none and are left out.
  for (int k = 0; k < CB_COUNT; k++)
    if (h.callbacks[k] >= 0) callbacks[CallbackName(k)] = Entry(h.callbacks[k], std::string("header ") + CallbackName(k));
  header["callbacks"] = callbacks;
  json types = json::object();
  // Zero names are left out; the rest are keyed by their setup type number.
  for (int k = 0; k < SETUP_TYPE_COUNT; k++)
    if (h.setupTypeNames[k]) types[std::to_string(k)] = StringRef(h.setupTypeNames[k], "setupTypes[" + std::to_string(k) + "]");
  header["setupTypes"] = types;
  header["defaultInstallDir"] = StringRef(h.defaultInstallDir, "header defaultInstallDir");
  header["installDirSuffix"] = StringRef(h.installDirSuffix, "header installDirSuffix");
  const Bytes &font = script_.font;
  // The caption font of the background window, a LOGFONTA: height at 0,
  // weight at 16, charset at 23, face name from 28 (in the code page).
  if (font.size() >= 60) {
    int32_t height, weight;
    std::memcpy(&height, &font[0], 4);
    std::memcpy(&weight, &font[16], 4);
    // strnlen caps the face name at 32 bytes, so an unterminated name stays within the 60 bytes
    // checked above.
    std::string face((const char *)&font[28], strnlen((const char *)&font[28], 32));
    header["backgroundFont"] = {{"height", height}, {"weight", weight}, {"charSet", font[23]},
                                {"faceName", DecodeRawText(face, cp_)}};
  }
  out_.Member("header", header);
  // The whole font record is dumped as hex even when it is shorter than the 60 bytes needed for
  // the decoded fields.
  if (!font.empty()) {
    std::string hex;
    char b[4];
    for (uint8_t c : font) {
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    out_.Member("backgroundFont", {{"hex", hex}});
  }
}

void Inspector::Pages() {
  out_.Key("pages");
  out_.BeginArray();
  for (size_t i = 0; i < script_.pages.size(); i++) {
    const PageRecord &p = script_.pages[i];
    std::string at = "pages[" + std::to_string(i) + "]";
    json page;
    // An empty name means the kind is not known; it is warned about and shown as its number.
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
      // Each parameter's kind depends on the page kind: 'v' is a variable, 'l' is a raw string,
      // and anything else is a string reference.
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
    out_.Value(page);
  }
  out_.End();
}

void Inspector::Sections() {
  out_.Key("sections");
  out_.BeginArray();
  for (size_t i = 0; i < script_.sections.size(); i++) {
    const SectionRecord &sec = script_.sections[i];
    std::string at = "sections[" + std::to_string(i) + "]";
    // The text is a fixed array. If it fills the whole array, it has no terminator within it and
    // is warned about.
    std::string text(sec.text, strnlen(sec.text, sizeof sec.text));
    if (text.size() == sizeof sec.text) Warn(at + ".text", "not terminated within 1024 bytes");
    // A zero name is shown as 0 instead of being looked up, since offset 0 is itself a valid
    // string offset.
    out_.Value({{"name", sec.name ? StringRef(sec.name, at + ".name") : json(0)},
                {"setupTypes", sec.setupTypes},
                {"flags", sec.flags},
                {"flagNames", FlagNames(sec.flags, "SF_")},
                {"code", Entry(sec.codeEntry, at + ".code")},
                {"codeSize", sec.codeSize},
                {"sizeKb", sec.sizeKb},
                {"text", DecodeRawText(text, cp_)}});
  }
  out_.End();
}

void Inspector::Languages() {
  out_.Key("languages");
  out_.BeginArray();
  for (size_t i = 0; i < script_.languages.size(); i++) {
    const LanguageView &l = script_.languages[i];
    json strings = json::object();
    // Only nonzero entries are listed. The cast lets a stored value with the top bit set render as
    // a language string index.
    for (size_t k = 0; k < l.strings.size(); k++)
      if (l.strings[k])
        strings[std::to_string(k)] =
            StringRef((int32_t)l.strings[k], "languages[" + std::to_string(i) + "] string " + std::to_string(k));
    out_.Value({{"id", l.id}, {"dialogIdOffset", l.dialogIdOffset}, {"rtl", l.rightToLeft},
                {"stringCount", l.strings.size()}, {"strings", strings}});
  }
  out_.End();
}

void Inspector::Code() {
  out_.Key("code");
  out_.BeginArray();
  for (size_t i = 0; i < script_.code.size(); i++) {
    const Instruction &ins = script_.code[i];
    std::string at = "code[" + std::to_string(i) + "]";
    const OpcodeInfo *op = FindOpcode(ins.opcode);
    // The six raw parameters are always listed, whatever the opcode.
    json entry{{"index", i}, {"opcode", ins.opcode}, {"raw", std::vector<int32_t>(ins.params, ins.params + 6)}};
    if (!op) {
      Warn(at, "opcode " + std::to_string(ins.opcode) + " is outside the table (does nothing)");
      entry["op"] = nullptr;
      entry["operands"] = json::array();
      out_.Value(entry);
      continue;
    }
    entry["op"] = op->name;
    // Operands stop at the last nonzero parameter. For example, params {3,0,7,0,0,0} give three
    // operands, and six zeros give an empty array.
    int last = -1;
    for (int k = 0; k < 6; k++)
      if (ins.params[k]) last = k;
    json operands = json::array();
    for (int k = 0; k <= last; k++) {
      std::string where = at + " param " + std::to_string(k);
      int32_t v = ins.params[k];
      switch (OperandKind(ins, op, k)) {
        // 's', 'p' and 'n' operands are all rendered as string references.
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
        default:
          // Only a nonzero p4 of OP_CREATE_SHORTCUT is unpacked into named fields; every other
          // untyped operand stays a number.
          if (ins.opcode == OP_CREATE_SHORTCUT && k == 4 && v)
            operands.push_back(ShortcutFields((uint32_t)v));
          else
            operands.push_back(v);
      }
    }
    entry["operands"] = operands;
    out_.Value(entry);
  }
  out_.End();
}

void Inspector::Strings() {
  const ScriptView &s = script_;
  const ScriptHeader &h = s.header;
  // The runtime lets the block run to the item's end; the listing stops at
  // its stored size or at the next block.
  size_t extent = s.strings.size();
  // The extent is first cut to the stored count when that count is nonzero and smaller. It is then
  // cut to the nearest block that starts after the strings. For example, with strings at 1000,
  // count 0 and another block at 1300, the listing covers 300 bytes.
  uint32_t start = h.blocks[BLOCK_STRINGS].offset;
  if (h.blocks[BLOCK_STRINGS].count && h.blocks[BLOCK_STRINGS].count < extent) extent = h.blocks[BLOCK_STRINGS].count;
  for (int i = 0; i < BLOCK_DATA; i++)
    if (h.blocks[i].offset > start && h.blocks[i].offset - start < extent) extent = h.blocks[i].offset - start;
  out_.Key("strings");
  out_.BeginArray();
  // Offsets are relative to the block. A final unterminated piece is cut at extent, and at = end +
  // 1 then passes extent to end the loop.
  for (size_t at = 0; at < extent;) {
    size_t end = s.strings.find('\0', at);
    if (end == std::string::npos || end > extent) end = extent;
    out_.Value({{"offset", at}, {"text", DecodeText(s.strings.substr(at, end - at), cp_)}});
    at = end + 1;
  }
  out_.End();
}

// Every complete item in stream order; empty items back to back as one run.
void Inspector::Items() {
  out_.Key("items");
  out_.BeginArray();
  // run counts empty items that follow one another; each takes 4 bytes, being only its length
  // field. For example, empty items at 100, 104 and 108 become one entry at 100 with count 3.
  // files counts items that hold bytes.
  uint64_t runStart = 0, run = 0, files = 0;
  auto flush = [&]() {
    if (!run) return;
    json entry = {{"offset", runStart}, {"size", 0}};
    if (run > 1) entry["count"] = run;
    // This warning matches Extract, which writes no files for such a run.
    if (run > MAX_EXTRACTED_RUN)
      Warn("items", std::to_string(run) + " empty items in a row from data offset " + std::to_string(runStart) +
                        " (not extracted one by one)");
    out_.Value(entry);
    run = 0;
  };
  WalkStoredItems(*store_, payload_.header.scriptHeaderSize, [&](uint32_t offset, uint32_t bytes) {
    if (bytes == 0) {
      if (run && runStart + 4 * run == offset) {
        run++;
        return true;
      }
      flush();
      runStart = offset, run = 1;
      return true;
    }
    flush();
    files++;
    out_.Value({{"offset", offset}, {"size", bytes}});
    return true;
  });
  // Writes out an empty run that lasts to the end of the stream.
  flush();
  out_.End();
  // This warning matches Extract, which stops writing item files past this count but keeps
  // walking.
  if (files > MAX_EXTRACTED_ITEMS)
    Warn("items", std::to_string(files) + " items hold bytes: only the first " +
                      std::to_string((int)MAX_EXTRACTED_ITEMS) + " are extracted");
}

// Each OP_EMIT_UNINSTALLER: its patch records applied to the prefix as the
// runtime does, bounded by the prefix and the patch buffer, and the item
// after the patch item appended; the result is inspected like any setup,
// once: an uninstaller made again from the same parts is referred to.
void Inspector::Uninstallers() {
  if (!script_.loaded) return;
  // Only the uninstaller instructions are kept: the rest of the script and
  // what was derived from it go before the uninstallers are read, so that
  // nested levels do not each hold a whole script.
  std::vector<std::pair<size_t, Instruction>> emits;
  // Instructions are deduplicated by (patch item, buffer size); the first index with each pair is
  // kept.
  std::set<std::pair<int32_t, int32_t>> seen;
  for (size_t index = 0; index < script_.code.size(); index++) {
    const Instruction &ins = script_.code[index];
    if (ins.opcode == OP_EMIT_UNINSTALLER && seen.insert({ins.params[1], ins.params[2]}).second)
      emits.push_back({index, ins});
  }
  std::set<std::pair<int32_t, int32_t>>().swap(seen);
  // From here on the string, entry and data formatters have no script to read. Uninstaller uses
  // only stream_, store_ and payload_, which stay.
  script_ = ScriptView();
  std::vector<int>().swap(labels_);
  std::vector<ItemQuery>().swap(queries_);
  if (emits.empty()) return;
  out_.Key("uninstallers");
  out_.BeginArray();
  for (const auto &e : emits) Uninstaller(e.first, e.second);
  out_.End();
}

void Inspector::Uninstaller(size_t index, const Instruction &ins) {
  const StreamStore &store = *store_;
  // base is where data offsets start in the stream; prefixSize is the file's length before the
  // payload, the bytes the uninstaller starts from.
  const uint64_t base = stream_.dataBase, prefixSize = payload_.offset;
  std::string where = "code[" + std::to_string(index) + "] uninstaller";
  int32_t item = ins.params[1], capacity = ins.params[2];
  out_.BeginObject();
  out_.Member("instruction", index);
  out_.Member("patchItem", item);
  out_.Member("bufferSize", capacity);
  out_.Key("patches");
  out_.BeginArray();
  uint8_t head[4];
  uint64_t at = base + (uint32_t)item;
  // Reads the patch item's 4-byte length; a negative item never reaches the read.
  bool inside = item >= 0 && InRange(at, 4, store.size) && store.Read(at, head, 4);
  // The runtime allocates the buffer as stored: larger than it allows, none.
  bool allocated = capacity > 0 && (uint32_t)capacity <= MAX_PATCH_BUFFER;
  // The first End closes the patches array and the second closes this uninstaller's object.
  if (!inside || !allocated) {
    out_.End();
    if (!inside) Warn(where, "the patch item lies outside the stream");
    else Warn(where, "a patch buffer of " + std::to_string(capacity) + " bytes is outside 1.." +
                         std::to_string((uint32_t)MAX_PATCH_BUFFER) +
                         ": the runtime writes the prefix unpatched after whatever item the stream stands at");
    out_.End();
    return;
  }
  // A negative stored length counts as an empty item.
  int32_t length = (int32_t)Le32(head);
  if (length < 0) length = 0;
  // The patch buffer: the item's bytes as far as the buffer holds them,
  // zeros after; only the bytes the item has are allocated (one zero more
  // ends the list).
  uint64_t held = std::min<uint64_t>({(uint64_t)capacity, (uint64_t)length, store.size - at - 4});
  // The cost includes the whole prefix, because the nested inspection reads all of it.
  uint64_t cost = held + prefixSize;
  if (cost > shared_.budget) {
    out_.End();
    out_.Member("skipped", "the inspection's budget of " + std::to_string(settings_.limit) + " bytes is spent");
    Warn(where, "not inspected: the inspection's budget of " + std::to_string(settings_.limit) + " bytes is spent");
    out_.End();
    return;
  }
  shared_.budget -= cost;
  Bytes buffer((size_t)held + (held < (uint64_t)capacity ? 1 : 0), 0);
  // A failed read leaves an all-zero buffer.
  if (held && !store.Read(at + 4, buffer.data(), (size_t)held)) buffer.assign(buffer.size(), 0);
  // The patched prefix, kept as the list of records that land in it and
  // applied while the uninstaller is read.
  struct Patch {
    uint32_t offset, length;
    size_t bytes;  // in the buffer
  };
  std::vector<Patch> applied;
  int refused = 0;
  uint32_t listCrc = 0;
  size_t consumed = 0;
  uint32_t p = 0;
  PatchRecord rec;
  // PatchListNext moves p past each record and fills rec. A header or bytes cut short by the
  // buffer ends the walk, with the record listed as an error.
  for (int step; (step = PatchListNext(buffer.data(), (uint32_t)buffer.size(), &p, &rec)) != PATCH_END;) {
    if (step == PATCH_HEAD_CUT) {
      out_.Value({{"at", p}, {"error", "record header runs past the patch buffer"}});
      refused++;
      break;
    }
    if (step == PATCH_BYTES_CUT) {
      out_.Value({{"offset", rec.offset}, {"size", rec.length}, {"error", "bytes run past the patch buffer"}});
      refused++;
      break;
    }
    json record = {{"offset", rec.offset}, {"size", rec.length}};
    // Records are checked against the prefix size clamped to 32 bits. Records that fit are kept as
    // positions in the buffer, not copies.
    if (PatchFits(&rec, (uint32_t)std::min<uint64_t>(prefixSize, UINT32_MAX)))
      applied.push_back({rec.offset, rec.length, (size_t)(rec.bytes - buffer.data())});
    else
      record["error"] = "outside the " + std::to_string(prefixSize) + "-byte prefix", refused++;
    out_.Value(record);
    // consumed marks the end of the last complete record, so the key and CRC cover only list bytes
    // actually parsed.
    consumed = p;
  }
  out_.End();
  // The CRC of the parsed list is part of the key that finds an identical uninstaller.
  listCrc = Crc32Update(0, buffer.data(), consumed);
  if (refused) Warn(where, std::to_string(refused) + " patch record(s) refused: the runtime fails the instruction");
  // The payload item follows the full patch item by its stored length, however much of it the
  // buffer held.
  uint64_t next = at + 4 + (uint32_t)length;
  uint8_t nextHead[4];
  if (!InRange(next, 4, store.size) || !store.Read(next, nextHead, 4)) {
    Warn(where, "no uninstaller payload item after the patch item");
    out_.End();
    return;
  }
  // A negative length is taken as an empty payload.
  int32_t payloadLength = (int32_t)Le32(nextHead);
  uint64_t payloadSize = payloadLength > 0 ? (uint32_t)payloadLength : 0;
  if (!InRange(next + 4, payloadSize, store.size)) {
    Warn(where, "no uninstaller payload item after the patch item");
    out_.End();
    return;
  }
  // The offset is reported relative to dataBase, like the other item offsets.
  out_.Member("payloadItem", next - base);
  out_.Member("payloadSize", payloadSize);
  out_.Member("size", prefixSize + payloadSize);
  // The same store, patch bytes and payload item give the same written file, so it is inspected
  // only once.
  auto key = std::make_tuple((const void *)&store, listCrc, (uint32_t)consumed, next);
  auto same = shared_.inspected.find(key);
  if (same != shared_.inspected.end()) {
    out_.Member("sameAs", same->second);
  } else if (depth_ >= MAX_UNINSTALLER_DEPTH) {
    out_.Member("skipped", "uninstallers nested deeper than " + std::to_string((int)MAX_UNINSTALLER_DEPTH) + " levels");
  } else {
    // Recorded before recursing, so a nested uninstaller built from the same parts refers back
    // instead of recursing again.
    shared_.inspected[key] = (int32_t)index;
    // The written uninstaller, read in pieces: the installer's prefix with
    // the records laid over it, then the payload item's bytes.
    const ReadAt &outer = read_;
    const Bytes &list = buffer;
    // Reads past the total size fail. For example, with prefixSize 16, a read of 20 bytes at 10
    // takes 6 bytes from the outer file with the patches laid over them. The other 14 bytes come
    // from the payload item's data. Patches are applied in list order, so a later record wins
    // where records overlap.
    ReadAt written = [&](uint64_t pos, uint8_t *to, size_t n) {
      uint64_t end = pos + n;
      if (end > prefixSize + payloadSize) return false;
      if (pos < prefixSize) {
        size_t fromPrefix = (size_t)(std::min<uint64_t>(end, prefixSize) - pos);
        if (!outer(pos, to, fromPrefix)) return false;
        for (const Patch &q : applied) {
          uint64_t lo = std::max<uint64_t>(q.offset, pos), hi = std::min<uint64_t>((uint64_t)q.offset + q.length, pos + fromPrefix);
          if (lo < hi) std::memcpy(to + (lo - pos), &list[q.bytes + (lo - q.offset)], (size_t)(hi - lo));
        }
        to += fromPrefix, pos += fromPrefix, n -= fromPrefix;
      }
      return n == 0 || store.Read(next + 4 + (pos - prefixSize), to, n);
    };
    // Only the first uninstaller at the top level is written to the requested path.
    if (depth_ == 0 && !settings_.uninstallerPath.empty() && !shared_.uninstallerWritten) {
      shared_.uninstallerWritten =
          WriteUninstallerFile(settings_.uninstallerPath, written, prefixSize + payloadSize, shared_.writeError);
      // A partly written file is removed.
      if (!shared_.uninstallerWritten) std::remove(settings_.uninstallerPath.c_str());
    }
    out_.Key("setup");
    // The child writes into the same out_, under the "setup" key, and spends the same shared
    // budget.
    Inspector inner(written, prefixSize + payloadSize, settings_, out_, shared_, depth_ + 1);
    std::string ignored;
    // The child gets no extraction directory and is never at depth 0, so a nonzero result here
    // means it was damaged.
    if (inner.Run("", ignored))
      Warn(where, "the written uninstaller would not start: " +
                      (inner.FirstProblem().empty() ? std::string("damaged") : inner.FirstProblem()));
  }
  out_.End();
}

bool WriteNewFrom(const std::string &path, const StreamStore &store, uint64_t at, uint64_t size, std::string &error) {
  // O_EXCL refuses any existing name, a symbolic link (even a dangling one)
  // included: nothing outside the directory is ever written.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  Bytes piece(1 << 16);
  bool ok = true;
  // A size of zero creates an empty file without reading the store.
  while (ok && size) {
    size_t n = (size_t)std::min<uint64_t>(piece.size(), size);
    ok = store.Read(at, piece.data(), n);
    // A write interrupted by a signal is retried; a write of zero bytes counts as a failure.
    for (size_t done = 0; ok && done < n;) {
      ssize_t w = write(fd, piece.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += (size_t)w;
    }
    at += n, size -= n;
  }
  ok = close(fd) == 0 && ok;
  if (!ok) error = path + ": write error";
  return ok;
}

bool Inspector::Extract(const std::string &dir, std::string &error) {
  // The result is ignored: an existing directory is fine, and other failures show up when the
  // files are opened.
  mkdir(dir.c_str(), 0777);
  uint32_t size = payload_.header.scriptHeaderSize;
  // Writes the header item's bytes from stream offset 4 under the same fit checks as Script,
  // without its size cap.
  if (store_->size >= 4 && size <= store_->size - 4 && !WriteNewFrom(dir + "/header.bin", *store_, 4, size, error))
    return false;
  uint64_t runStart = 0, run = 0, files = 0;
  bool ok = true;
  auto flush = [&]() {
    // Runs longer than MAX_EXTRACTED_RUN are reported as a warning instead.
    for (uint64_t k = 0; ok && run <= MAX_EXTRACTED_RUN && k < run; k++)
      ok = WriteNewFrom(dir + "/item_" + std::to_string(runStart + 4 * k) + ".bin", *store_, 0, 0, error);
    run = 0;
    return ok;
  };
  WalkStoredItems(*store_, size, [&](uint32_t offset, uint32_t bytes) {
    if (bytes == 0) {
      if (run && runStart + 4 * run == offset) return ++run, true;
      if (!flush()) return false;
      runStart = offset, run = 1;
      return true;
    }
    if (!flush()) return false;
    if (++files > MAX_EXTRACTED_ITEMS) return true;  // reported as a warning
    // An item's bytes follow its 4-byte length, at dataBase + offset + 4.
    ok = WriteNewFrom(dir + "/item_" + std::to_string(offset) + ".bin", *store_, stream_.dataBase + offset + 4, bytes,
                      error);
    return ok;
  });
  // Writes any empty run left at the end of the walk.
  return ok && flush();
}

}  // namespace

int InspectSetup(const ReadAt &read, uint64_t size, const InspectSettings &settings, ReportWriter &out,
                 const std::string &extractDir, std::string &error) {
  // The budget for the whole inspection, uninstallers included, starts at settings.limit.
  Shared shared{settings.limit, {}, false, ""};
  Inspector inspector(read, size, settings, out, shared, 0);
  return inspector.Run(extractDir, error);
}

Inspection Inspect(const Bytes &file, const InspectSettings &settings) {
  TreeWriter tree;
  std::string error;
  Inspection in;
  ReadAt read = [&file](uint64_t at, uint8_t *out, size_t n) {
    if (!InRange(at, n, file.size())) return false;
    std::memcpy(out, file.data() + at, n);
    return true;
  };
  in.status = InspectSetup(read, file.size(), settings, tree, "", error);
  in.report = std::move(tree.root);
  // Only the listed problems are copied; those past the listing cap are only counted in the
  // report.
  for (const json &p : in.report["problems"])
    in.problems.push_back({p["fatal"].get<bool>(), p["where"].get<std::string>(), p["what"].get<std::string>()});
  // The same file taken apart again, kept whole.
  in.payload = LocatePayload(file.data(), file.size());
  if (!in.payload.found || in.payload.streamEnd <= in.payload.streamStart) return in;
  MemoryStore store;
  std::vector<Problem> ignored;
  StreamView s = ReadStream(file.data(), in.payload, (size_t)std::min(settings.streamLimit, settings.limit), store, ignored);
  in.stream.decoded = s.decoded;
  in.stream.decoded.out = store.bytes;
  in.stream.headerItemLength = s.headerItemLength;
  in.stream.dataBase = s.dataBase;
  uint32_t size = in.payload.header.scriptHeaderSize;
  std::vector<ItemView> &items = in.stream.items;
  // Consecutive empty items are grouped the same way Items groups them in the report.
  WalkStoredItems(store, size, [&](uint32_t offset, uint32_t bytes) {
    ItemView *last = items.empty() ? nullptr : &items.back();
    if (bytes == 0 && last && last->size == 0 && (uint64_t)last->offset + 4ull * last->count == offset)
      last->count++;
    else
      items.push_back({offset, bytes, 1});
    return true;
  });
  // The same conditions as Script, with the size cap, before parsing straight from the stored
  // bytes.
  if (store.size >= 4 && size <= store.size - 4 && size <= MAX_SCRIPT_HEADER_SIZE &&
      (int32_t)s.headerItemLength >= (int32_t)size)
    in.script = ReadScript(store.bytes.data() + 4, size);
  return in;
}

std::string RenderText(const Inspection &in, const TextParts &parts) {
  char *data = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&data, &size);
  {
    // The writer is destroyed in this scope before fclose, so anything it buffered reaches the
    // stream first.
    std::unique_ptr<ReportWriter> text = MakeTextWriter(memory, parts);
    Replay(in.report, *text);
  }
  // After fclose, data and size describe the whole output; the buffer is the caller's to free.
  std::fclose(memory);
  std::string out(data, size);
  std::free(data);
  return out;
}

bool ExtractItems(const Bytes &file, const std::string &dir, std::string &error) {
  TreeWriter ignored;
  ReadAt read = [&file](uint64_t at, uint8_t *out, size_t n) {
    if (!InRange(at, n, file.size())) return false;
    std::memcpy(out, file.data() + at, n);
    return true;
  };
  // Uses default settings. A damaged setup (status 2) still counts as a successful extraction;
  // only status 1 fails.
  return InspectSetup(read, file.size(), InspectSettings{}, ignored, dir, error) != 1;
}

}  // namespace satchel
