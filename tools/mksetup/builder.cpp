/*
 * Compiles a JSON setup description into a setup file. A Compiler checks each key it knows and
 * fills a SetupImage through the assembler and the string and item pools. It then streams the
 * payload through AssembleSetupPieces into a SetupWriter; file items are read for a digest when
 * added and again only when the stream is written. Labels are collected before anything is
 * compiled, so callbacks, instructions, pages and sections may name labels defined later. Code
 * runs before Sections, whose code sizes are counted from the emitted instructions. An
 * uninstaller, given as a nested description or a built file, is stored as two adjacent items: a
 * patch list, then its payload.
 */
#include "builder.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "../../format/layout.h"
#include "../../format/numbers.h"
#include "../../format/opcodes.h"
#include "../../format/patches.h"
#include "../../format/records.h"
#include "../../format/ui_ids.h"
#include "../format/codec.h"
#include "../format/icon_patch.h"
#include "../format/payload.h"
#include "../format/signature.h"
#include "../format/tables.h"
#include "../format/progress.h"
#include "../format/text.h"
#include "../image/assemble.h"
#include "../image/assembler.h"
#include "../image/output_file.h"
#include "../image/stream_source.h"
#include "command_check.h"
#include "sign_command.h"

namespace satchel {

using nlohmann::json;

namespace {

// Descriptions nest a few levels; far deeper input is refused while it is
// parsed, before anything walks it recursively.
enum { MAX_NESTING = 64 };

// Nesting is counted by the parser's callback, which throws once an object or array opens deeper
// than MAX_NESTING. A parse error becomes a BuildError with its message cut to 200 characters: a
// 300-character message keeps its first 197 and gains "...".
json ParseDescription(const std::string &text, const std::string &name) {
  json::parser_callback_t limit = [&](int depth, json::parse_event_t event, json &) {
    if (depth > MAX_NESTING && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
      throw BuildError(name + ": values nested deeper than " + std::to_string((int)MAX_NESTING) + " levels");
    return true;
  };
  try {
    return json::parse(text, limit);
  } catch (const json::exception &e) {
    // The parser quotes the token it stopped at, which may be any length.
    std::string what = e.what();
    if (what.size() > 200) what = what.substr(0, 197) + "...";
    throw BuildError(name + ": invalid JSON: " + what);
  }
}

std::string DirectoryOf(const std::string &path) {
  // "a/b/c.json" gives "a/b", "/c.json" gives "/", and a name without a slash gives ".".
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string Resolve(const std::string &baseDir, const std::string &path) {
  // An absolute path is kept; any other, an empty one included, is joined to baseDir with a slash.
  if (!path.empty() && path[0] == '/') return path;
  return baseDir + "/" + path;
}

// "comment" and keys starting with '_' are passed over by the key checks that call this, so
// descriptions may annotate those objects.
bool Ignored(const std::string &key) { return key == "comment" || (!key.empty() && key[0] == '_'); }

// Compiles one description. Build fills image_ and the assembler and runs once per Compiler: a
// second run would meet its own labels again and fail. A nested Compiler, one level deeper, builds
// an inline or .json uninstaller.
class Compiler {
 public:
  // prefix_ is kept by reference, so the padded runtime must outlive the Compiler.
  Compiler(const std::string &name, const std::string &baseDir, const Bytes &prefix, const BuildOptions &options,
           int depth)
      : name_(name), baseDir_(baseDir), prefix_(prefix), options_(options), depth_(depth) {}

  // The whole setup file: prefix + payload (+ CRC), written to `out` as the
  // stream is compressed; the files of the data items are read then.
  void Build(const json &d, uint32_t extraPayloadFlags, const SetupWriter &out) {
    // Every top-level key must be known or ignorable before anything is compiled.
    if (!d.is_object()) Fail("", "the description must be a JSON object");
    static const std::set<std::string> kKeys = {
        "encoding",      "flags",           "payloadFlags",   "installDirRegistry", "defaultInstallDir",
        "installDirSuffix", "bgTopColor",   "bgBottomColor",  "bgTextColor",        "listBgColor",
        "listTextColor", "licenseBgColor",  "callbacks",      "setupTypes",         "languages",
        "languageStringCount", "pages",     "sections",       "controlColors",      "backgroundFont",
        "uninstaller",   "compression",     "code"};
    for (auto &[key, value] : d.items())
      if (!kKeys.count(key) && !Ignored(key)) Fail(key, "unknown key");
    // d_ is set before any Get, which reads through it.
    d_ = &d;
    if (d.contains("encoding")) {
      if (!d["encoding"].is_string()) Fail("encoding", "must be a string");
      codePage_ = d["encoding"].get<std::string>();
    }
    std::string probe, error;
    // Converting an empty text checks the encoding name up front, so a bad name is reported at
    // "encoding" before any string is stored.
    if (!ToCodePage("", codePage_, probe, error)) Fail("encoding", error);

    // Labels are collected before anything that names them: callbacks, instructions, pages and
    // sections may refer to labels defined later in the code list.
    CollectLabels();
    ScriptHeader &h = image_.header;
    h.flags = (uint32_t)Flags(Get("flags"), "flags");
    if (d.contains("installDirRegistry")) Registry(d["installDirRegistry"], h);
    h.defaultInstallDir = StringOperand(Get("defaultInstallDir"), "defaultInstallDir");
    h.installDirSuffix = StringOperand(Get("installDirSuffix"), "installDirSuffix");
    // An absent colour key stores its fallback as given.
    h.bgTopColor = (uint32_t)Color("bgTopColor", -1);
    h.bgBottomColor = (uint32_t)Color("bgBottomColor", -1);
    h.bgTextColor = (uint32_t)Color("bgTextColor", -1);
    h.listBgColor = Color("listBgColor", -1);
    h.listTextColor = Color("listTextColor", -1);
    h.licenseBgColor = Color("licenseBgColor", -5);
    Callbacks(h);
    SetupTypes(h);
    // Code runs before Sections, which count each section's code size from the emitted
    // instructions.
    Code();
    Pages();
    Sections();
    Languages();
    Colors();
    Font();
    // Built here only when no "uninstaller" operand built it during Code; then its two items
    // follow all the others.
    if (d.contains("uninstaller") && uninstallerOffset_ < 0) Uninstaller();
    // Only the top-level build warns; nested uninstaller builds share the options and would repeat
    // the warning.
    if (depth_ == 0 && !options_.sign.empty() && !d.contains("uninstaller"))
      std::fprintf(stderr, "mksetup: %s: warning: --sign: the setup writes no uninstaller; nothing was signed\n",
                   name_.c_str());

    // Nested uninstaller builds add PH_UNINSTALLER through extraPayloadFlags.
    uint32_t payloadFlags = (uint32_t)Flags(Get("payloadFlags"), "payloadFlags") | extraPayloadFlags;
    if (payloadFlags & ~(uint32_t)PH_VALID_MASK) Fail("payloadFlags", "only PH_* bits 0..3 are allowed");
    // The runtime would compare the last dword of the stream as a CRC that was
    // never written: the setup could never start.
    if ((payloadFlags & PH_NO_CRC) && (payloadFlags & PH_FORCE_CRC))
      Fail("payloadFlags", "PH_NO_CRC and PH_FORCE_CRC together make a setup that never passes its check");
    std::string place;
    // The header item's size is checked before PayloadStreamStart lays it out and spends that
    // memory; the largest block names the place.
    if (!CheckScriptHeaderItemSize(image_, place, error)) Fail(place, error);
    CompressOptions compression = Compression();
    Bytes start = PayloadStreamStart(image_);
    // The stream is the header item with its length word, then every data item, file items counted
    // at their recorded sizes.
    uint64_t streamSize = start.size() + image_.items.size;
    std::string tooLarge = CheckPayloadStreamSize(streamSize);
    if (!tooLarge.empty()) Fail("data", tooLarge);
    std::string readError;
    PieceSource stream = ImageStreamSource(start, image_.items, readError);
    // The script header size is the item without its 4-byte length word.
    if (!AssembleSetupPieces(prefix_, stream, streamSize, (uint32_t)(start.size() - 4), payloadFlags, compression, out,
                             error)) {
      // A failed file read is reported first, then the writer's own message as it stands, and only
      // otherwise the compressor's error.
      if (!readError.empty()) Fail("data", readError);
      if (out.error && !out.error->empty()) throw BuildError(*out.error);
      Fail("compression", error);
    }
  }

  // The setup in memory (an uninstaller's, inside its installer).
  Bytes BuildBytes(const json &d, uint32_t extraPayloadFlags) {
    Bytes file;
    // Used for uninstallers, whose payload is cut from these bytes after the prefix.
    Build(d, extraPayloadFlags, MemoryWriter(file));
    return file;
  }

 private:
  [[noreturn]] void Fail(const std::string &place, const std::string &what) const {
    // Messages read "name: place: what", or "name: what" when there is no place.
    throw BuildError(name_ + ": " + (place.empty() ? "" : place + ": ") + what);
  }

  const json &Get(const char *key) const {
    // A missing key reads as a static null, so callers test is_null for absence.
    static const json kNull;
    return d_->contains(key) ? (*d_)[key] : kNull;
  }

  // A short picture of a value for a message: never the whole of a large or
  // deeply nested one.
  static std::string Dump(const json &v) {
    // Lists and objects are summed up by size. A string is cut to 60 characters before dumping,
    // and the dump is cut to 57 characters plus "..." when quotes and escapes still take it past
    // 60.
    if (v.is_array()) return v.empty() ? "[]" : "a list of " + std::to_string(v.size()) + " values";
    if (v.is_object()) return v.empty() ? "{}" : "an object of " + std::to_string(v.size()) + " keys";
    json shown = v;
    if (v.is_string() && v.get_ref<const std::string &>().size() > 60)
      shown = v.get_ref<const std::string &>().substr(0, 60);
    // error_handler_t::replace keeps invalid UTF-8 in a string from throwing while the message is
    // made.
    std::string s = shown.dump(-1, ' ', false, json::error_handler_t::replace);
    return s.size() > 60 ? s.substr(0, 57) + "..." : s;
  }

  bool Bool(const json &v, const std::string &place) const {
    if (!v.is_boolean()) Fail(place, "expected true or false, got " + Dump(v));
    return v.get<bool>();
  }

  // A stored value computed from description numbers must still fit 32 bits.
  int32_t Fits32(int64_t value, const std::string &place) const {
    // Used where a value is computed from description numbers before it is stored, such as -(k +
    // 1) or a product.
    if (value < INT32_MIN || value > INT32_MAX) Fail(place, "the value " + std::to_string(value) + " does not fit 32 bits");
    return (int32_t)value;
  }

  // Any JSON integer that fits 32 bits, signed or unsigned.
  int32_t Int32(const json &v, const std::string &place) const {
    // Values up to 0xFFFFFFFF keep their 32 bits, so 4294967295 is stored as -1; negative values
    // below INT32_MIN are refused.
    if (v.is_number_unsigned()) {
      uint64_t u = v.get<uint64_t>();
      if (u > 0xFFFFFFFFull) Fail(place, "number " + Dump(v) + " does not fit 32 bits");
      return (int32_t)(uint32_t)u;
    }
    if (v.is_number_integer()) {
      int64_t s = v.get<int64_t>();
      if (s < INT32_MIN) Fail(place, "number " + Dump(v) + " does not fit 32 bits");
      return (int32_t)s;
    }
    // Fail never returns, so no value is needed after it.
    Fail(place, "expected an integer, got " + Dump(v));
  }

  // Accepts an optional '-', then decimal or "0x" hex digits with a magnitude up to 0xFFFFFFFF:
  // "-0x10" gives -16, while "+5", "0x" and "1.5" are refused.
  static bool ParseInteger(const std::string &text, int64_t &value) {
    if (text.empty()) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    int base = 10;
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
    if (i >= text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); i++) {
      char c = text[i];
      // Any character that is not a hex digit maps to 99, which no base accepts; the letters a to
      // f are refused in base 10 the same way.
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
      if (digit >= base) return false;
      v = v * base + digit;
      // Checked after every digit, so the value stays far below 64-bit overflow.
      if (v > 0xFFFFFFFFull) return false;
    }
    // The sign is applied after the digits, so "-0xFFFFFFFF" gives -4294967295, and callers cut
    // the result to 32 bits or refuse it.
    value = text[0] == '-' ? -(int64_t)v : (int64_t)v;
    return true;
  }

  // A flag list: names, numbers, "0x.." strings, "A|B", lists of these.
  int64_t Flags(const json &v, const std::string &place) const {
    // Absent means 0. Every number or name is cut to 32 bits and the parts are ORed: ["A|B", 4] is
    // A | B | 4, and -1 gives 0xFFFFFFFF.
    if (v.is_null()) return 0;
    if (v.is_number_integer()) return (uint32_t)Int32(v, place);
    if (v.is_array()) {
      int64_t all = 0;
      // Each list element gets its own place in messages, such as "flags[2]".
      for (size_t i = 0; i < v.size(); i++) all |= Flags(v[i], place + "[" + std::to_string(i) + "]");
      return all;
    }
    if (v.is_string()) {
      std::string text = v.get<std::string>();
      int64_t all = 0;
      size_t start = 0;
      for (;;) {
        size_t bar = text.find('|', start);
        // Splits on '|' with no trimming done here, so spaces around a bar stay in the part.
        std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        int64_t value;
        // A number is tried before a constant name.
        if (!ParseInteger(part, value) && !FindConstant(part, value)) Fail(place, "unknown name \"" + part + "\"");
        all |= (uint32_t)value;
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      return all;
    }
    Fail(place, "expected a flag name, a list of them or a number, got " + Dump(v));
  }

  int32_t Color(const char *key, int32_t fallback) const {
    // A string colour is read as a number, so "0xFF00FF" works but a name is refused.
    const json &v = Get(key);
    if (v.is_null()) return fallback;
    if (v.is_string()) {
      int64_t value;
      if (!ParseInteger(v.get<std::string>(), value)) Fail(key, "expected a colour number, got " + Dump(v));
      // Cut to 32 bits, so "0xFFFFFFFF" is -1.
      return (int32_t)value;
    }
    return Int32(v, key);
  }

  // Every stored string goes through the pool, so equal stored texts share one offset.
  int32_t AddStored(const std::string &stored) { return image_.strings.Add(stored); }

  int32_t AddText(const std::string &escaped, const std::string &place) {
    // EncodeText turns the description text into its stored form in codePage_.
    std::string stored, error;
    if (!EncodeText(escaped, codePage_, stored, error)) Fail(place, error);
    return AddStored(stored);
  }

  int32_t AddRaw(const std::string &utf8, const std::string &place) {
    std::string stored, error;
    // Converted only, without EncodeText, so the text is stored as written; a NUL would end it
    // early in the pool and is refused.
    if (!ToCodePage(utf8, codePage_, stored, error)) Fail(place, error);
    if (stored.find('\0') != std::string::npos) Fail(place, "a zero character cannot be stored");
    return AddStored(stored);
  }

  // {"raw": n} / {"lang": k}: true when handled.
  bool Special(const json &v, const std::string &place, int32_t &out, bool lang) const {
    // Only a single-key object can be special. {"raw": n} is any 32-bit word; {"lang": k}, where
    // allowed, is -(k + 1), so {"lang": 3} stores -4.
    if (!v.is_object() || v.size() != 1) return false;
    if (v.contains("raw")) {
      out = Int32(v["raw"], place);
      return true;
    }
    if (lang && v.contains("lang")) {
      int32_t k = Int32(v["lang"], place);
      // As in the $[N] escape: a table holds at most 16384 strings.
      if (k < 0 || k > 16383) Fail(place, "language string number " + std::to_string(k) + " outside 0..16383");
      out = Fits32(-((int64_t)k + 1), place);
      return true;
    }
    return false;
  }

  int32_t StringOperand(const json &v, const std::string &place) {
    int32_t out;
    // Absent is 0, the pool's empty string; an integer is taken as an offset or reference as
    // given.
    if (v.is_null()) return 0;
    if (v.is_string()) return AddText(v.get<std::string>(), place);
    if (v.is_number_integer()) return Int32(v, place);
    if (Special(v, place, out, true)) return out;
    Fail(place, "expected a string, a string reference or {\"lang\": k}, got " + Dump(v));
  }

  int32_t Variable(const json &v, const std::string &place) const {
    int32_t out;
    // A raw word bypasses the range check; names go through RoleVariable.
    if (Special(v, place, out, false)) return out;
    if (v.is_string()) {
      int n = RoleVariable(v.get<std::string>());
      if (n < 0) Fail(place, "unknown variable name " + Dump(v));
      return n;
    }
    int32_t n = Int32(v, place);
    if (n < 0 || n >= VAR_COUNT) Fail(place, "variable " + std::to_string(n) + " outside 0..39");
    return n;
  }

  int32_t Entry(const json &v, const std::string &place) const {
    // Absent is -1; a label gives its instruction index, and an integer is taken as an index.
    if (v.is_null()) return -1;
    if (v.is_string()) {
      auto it = image_.labels.find(v.get<std::string>());
      if (it == image_.labels.end()) Fail(place, "unknown label " + Dump(v));
      return it->second;
    }
    return Int32(v, place);
  }

  int32_t Target(const json &v, const std::string &place) const {
    int32_t out;
    // Absent is 0; a label gives its index plus one, matching what Resolve writes, and {"var": n}
    // gives -(n + 1), so variable 2 is -3.
    if (v.is_null()) return 0;
    if (Special(v, place, out, false)) return out;
    if (v.is_string()) return Entry(v, place) + 1;
    if (v.is_object() && v.size() == 1 && v.contains("var")) return Fits32(-((int64_t)Variable(v["var"], place) + 1), place);
    if (v.is_number_integer()) return Int32(v, place);
    Fail(place, "expected a label, 0, a number or {\"var\": n}, got " + Dump(v));
  }

  int32_t Literal(const json &v, const std::string &place) const {
    int32_t out;
    if (Special(v, place, out, false)) return out;
    // {"colors": n} is n * sizeof(ControlColors), the byte offset of colour record n.
    if (v.is_object() && v.size() == 1 && v.contains("colors"))
      return Fits32((int64_t)Int32(v["colors"], place) * (int64_t)sizeof(ControlColors), place);
    // {"shl": [a, b]} shifts a left by b masked to 0..31, so [1, 33] gives 2.
    if (v.is_object() && v.size() == 1 && v.contains("shl") && v["shl"].is_array() && v["shl"].size() == 2)
      return (int32_t)((uint32_t)Int32(v["shl"][0], place) << (Int32(v["shl"][1], place) & 31));
    // Any other non-empty object is read as shortcut fields; anything else, null included, goes
    // through Flags.
    if (v.is_object() && !v.empty()) return ShortcutFields(v, place);
    return (int32_t)Flags(v, place);
  }

  // OP_CREATE_SHORTCUT's packed p4: {"iconIndex", "show", "hotkey",
  // "hotkeyModifiers"}, each a byte (names or numbers).
  int32_t ShortcutFields(const json &v, const std::string &place) const {
    // Unknown keys are refused with the list of known ones; each known field is read like a flag
    // value, must be 0..255 and is packed at its shift.
    std::string names;
    for (int i = 0; i < kShortcutFieldCount; i++) names += (i ? ", " : "") + std::string(kShortcutFields[i].field);
    for (auto &[key, value] : v.items()) {
      bool known = Ignored(key);
      for (int i = 0; i < kShortcutFieldCount; i++) known = known || key == kShortcutFields[i].field;
      if (!known) Fail(place + "." + key, "unknown shortcut field (" + names + ")");
    }
    uint32_t packed = 0;
    for (int i = 0; i < kShortcutFieldCount; i++) {
      const char *name = kShortcutFields[i].field;
      // A field absent from the object leaves its bits 0.
      if (!v.contains(name)) continue;
      int64_t field = Flags(v[name], place + "." + name);
      // Flags returns a value cut to 32 unsigned bits, so this one check bounds the field to a
      // byte.
      if (field > 255) Fail(place + "." + name, "must be 0..255");
      packed |= PackShortcutField((uint32_t)field, kShortcutFields[i].shift);
    }
    return (int32_t)packed;
  }

  // Refuses an item that would take the stream beyond what a setup
  // addresses, counting the header item's length word too.
  void CheckRoom(uint64_t itemSize, const std::string &place) const {
    // The two 4s are the header item's length word and the new item's length word.
    std::string tooLarge = CheckPayloadStreamSize(4 + image_.items.size + 4 + itemSize);
    if (!tooLarge.empty()) Fail(place, tooLarge);
  }

  uint32_t AddItem(const Bytes &content, bool share = true) {
    // Held bytes are shared by default, so an identical item returns the earlier offset.
    CheckRoom(content.size(), "data");
    return image_.items.Add(content, share);
  }

  // A file's item: the file is read now for its digest and again when the
  // stream is written, never held; identical files are stored once.
  uint32_t AddFileItem(const json &v, const std::string &place) {
    if (!v.is_string()) Fail(place, "a file name must be a string");
    // Relative names are taken from the description's directory.
    std::string path = Resolve(baseDir_, v.get<std::string>()), error;
    uint64_t size, digest;
    // The size from fstat is checked against the limit and the stream room before the file is read
    // at all.
    if (!InputFileSize(path, size, error)) Fail(place, error);
    if (size > MAX_INPUT_FILE)
      Fail(place, path + ": " + std::to_string(size) + " bytes, more than the " +
                      std::to_string((uint64_t)MAX_INPUT_FILE) + " allowed");
    CheckRoom(size, place);
    // The scan takes the size again from its own open, so the room is checked again with that size
    // below.
    if (!ScanInputFile(path, MAX_INPUT_FILE, size, digest, error)) Fail(place, error);
    ReportFileRead(size);
    CheckRoom(size, place);
    // Files with the same size and digest are compared byte by byte; the first identical one gives
    // its offset, and the new file is not added.
    auto same = files_.equal_range({size, digest});
    for (auto it = same.first; it != same.second; ++it) {
      bool equal = false;
      if (!SameFileContents(path, it->second.path, equal, error)) Fail(place, error);
      if (equal) return it->second.offset;
    }
    uint32_t offset = image_.items.AddFile(path, size);
    // Several entries may share a key when their digests are equal but their contents differ.
    files_.insert({{size, digest}, {path, offset}});
    return offset;
  }

  // Reads the whole file into memory, unlike AddFileItem, which keeps only the path.
  Bytes FileBytes(const json &v, const std::string &place) const {
    if (!v.is_string()) Fail(place, "a file name must be a string");
    Bytes bytes;
    std::string error;
    if (!ReadFile(Resolve(baseDir_, v.get<std::string>()), bytes, error)) Fail(place, error);
    ReportFileRead(bytes.size());
    return bytes;
  }

  Bytes ItemContent(const json &v, const std::string &place) {
    // The first of "file", "hex" and "text" present wins; text is stored as its UTF-8 bytes unless
    // "convert" is true.
    if (v.contains("file")) return FileBytes(v["file"], place);
    if (v.contains("hex")) {
      Bytes bytes;
      if (!v["hex"].is_string() || !ParseHexBytes(v["hex"].get<std::string>(), bytes))
        Fail(place, "bad hex data");
      return bytes;
    }
    if (v.contains("text")) {
      if (!v["text"].is_string()) Fail(place, "\"text\" must be a string");
      std::string text = v["text"].get<std::string>(), error;
      if (v.contains("convert") && Bool(v["convert"], place + ".convert")) {
        std::string converted;
        if (!ToCodePage(text, codePage_, converted, error)) Fail(place, error);
        text = converted;
      }
      return Bytes(text.begin(), text.end());
    }
    Fail(place, "expected {\"file\"}, {\"text\"} or {\"hex\"}, got " + Dump(v));
  }

  int32_t DataOperand(const json &v, const std::string &place) {
    int32_t out;
    // A raw word or an integer is taken as an item offset.
    if (Special(v, place, out, false)) return out;
    if (v.is_number_integer()) return Int32(v, place);
    // "uninstaller" builds it on first use and gives the offset of its patch-list item, which its
    // payload item follows.
    if (v == "uninstaller") {
      if (!d_->contains("uninstaller")) Fail(place, "the description has no \"uninstaller\"");
      if (uninstallerOffset_ < 0) Uninstaller();
      return uninstallerOffset_;
    }
    // A file item stays on disk and is shared by contents; other objects become held bytes.
    if (v.is_object() && v.contains("file")) return (int32_t)AddFileItem(v["file"], place);
    if (v.is_object()) return (int32_t)AddItem(ItemContent(v, place));
    Fail(place, "expected {\"file\"}, {\"text\"}, {\"hex\"}, \"uninstaller\" or a number, got " + Dump(v));
  }

  void CollectLabels() {
    // Only instruction lists are counted, so a label names the index of the next instruction:
    // [{"label": "a"}, [...], {"label": "b"}, [...]] gives a = 0 and b = 1, and a label at the end
    // names the index one past the last instruction.
    const json &code = Get("code");
    if (code.is_null()) return;
    if (!code.is_array()) Fail("code", "must be a list");
    int index = 0;
    for (size_t i = 0; i < code.size(); i++) {
      const json &e = code[i];
      std::string place = "code[" + std::to_string(i) + "]";
      if (e.is_object()) {
        if (e.contains("label")) {
          if (!e["label"].is_string()) Fail(place, "a label name must be a string");
          std::string error;
          if (!asm_.Label(e["label"].get<std::string>(), error, index)) Fail(place, error);
        } else if (!e.contains("comment")) {
          Fail(place, "expected {\"label\": name} or an instruction list");
        }
      } else if (e.is_array()) {
        index++;
      } else {
        Fail(place, "expected {\"label\": name} or an instruction list, got " + Dump(e));
      }
    }
  }

  // The JSON front end of the assembler: each operand in the syntax its
  // parameter's kind takes, turned into a typed operand; the assembler
  // checks the kinds, stores the words and resolves the labels.
  void Code() {
    const json &code = Get("code");
    // Objects were checked by CollectLabels and are skipped here; each list is an opcode, given as
    // a name or a number, followed by up to six operands.
    if (code.is_null()) return;
    for (size_t i = 0; i < code.size(); i++) {
      const json &e = code[i];
      if (!e.is_array()) continue;
      std::string place = "code[" + std::to_string(i) + "]";
      if (e.empty()) Fail(place, "an instruction needs an opcode");
      const OpcodeInfo *op = e[0].is_string() ? FindOpcode(e[0].get<std::string>())
                             : e[0].is_number_integer() ? FindOpcode(Int32(e[0], place))
                                                        : nullptr;
      if (!op) Fail(place, "unknown opcode " + Dump(e[0]));
      // Seven entries at most: the opcode and six parameters, which Emit also enforces.
      if (e.size() > 7)
        Fail(place, std::string(op->name) + " has " + std::to_string(e.size() - 1) + " parameters, at most 6");
      // Each operand is read in its parameter's syntax; afterwards some opcodes get fixed
      // operands, and a reboot request written without parameters gets REBOOT_REQUEST_GUARD as its
      // only operand.
      std::vector<AsmOperand> operands;
      for (size_t k = 0; k + 1 < e.size(); k++) {
        std::string where = place + " param " + std::to_string(k);
        // OP_WRITE_REG's p3 depends on its p4, so it is read separately.
        operands.push_back(op->number == OP_WRITE_REG && k == 3 ? RegValueData(e, e[k + 1], place, where)
                                                               : Operand(*op, e[k + 1], k, where));
      }
      // Warned, not refused: the runtime still runs the longest part that names a file.
      if (op->number == OP_EXEC && e.size() > 1 && e[1].is_string() &&
          HasUnquotedProgramPathWithSpaces(e[1].get<std::string>()))
        std::fprintf(stderr, "mksetup: %s: %s: warning: the program path holds spaces and is not quoted: %s\n",
                     name_.c_str(), place.c_str(), e[1].get<std::string>().c_str());
      // A reboot request carries the guard the runtime checks.
      if (op->number == OP_REQUEST_REBOOT && e.size() < 2) operands = {Typed(AsmOperand::LITERAL, REBOOT_REQUEST_GUARD)};
      // The patch buffer must hold the whole patch item.
      if (op->number == OP_EMIT_UNINSTALLER && e.size() > 2 && e[2] == "uninstaller") {
        // With "uninstaller" as p1, DataOperand has already built the patch list, so
        // patchItemSize_ is known; p2 is added when it is missing, and a 0 there gets that size.
        operands.resize(3);
        if (operands[2].value == 0) operands[2] = Typed(AsmOperand::LITERAL, (int32_t)patchItemSize_);
      }
      std::string error;
      // Emit checks the operand kinds again, and its message gets this instruction's place.
      if (!asm_.Emit(op->number, operands, error)) Fail(place, error);
    }
    std::string error;
    // Runs after the last instruction, so every label target can be written.
    if (!asm_.Resolve(error)) Fail("code", error);
  }

  static AsmOperand Typed(AsmOperand::Kind kind, int32_t value, const std::string &label = "") {
    AsmOperand o;
    o.kind = kind;
    o.value = value;
    o.label = label;
    return o;
  }

  // Parameter k, written v, as the operand its kind takes.
  AsmOperand Operand(const OpcodeInfo &op, const json &v, size_t k, const std::string &where) {
    // A raw word suits any parameter and is checked first.
    int32_t raw;
    if (Special(v, where, raw, false)) return Typed(AsmOperand::RAW, raw);
    switch (op.kinds[k]) {
      case 's':
      case 'p':
        return Typed(AsmOperand::STRING, StringOperand(v, where));
      case 'n':
        // An integer for a number parameter is stored as its decimal text: 42 becomes the offset
        // of "42".
        if (v.is_number_integer()) return Typed(AsmOperand::NUMBER, AddStored(std::to_string(Int32(v, where))));
        return Typed(AsmOperand::STRING, StringOperand(v, where));
      case 'x':
        // A data item where the operand is one (OP_WRITE_REG's p3 is read by RegValueData).
        if (v.is_object() && (v.contains("file") || v.contains("hex") || v.contains("text")))
          return Typed(AsmOperand::DATA, DataOperand(v, where));
        // Otherwise an integer is a literal and anything else a string reference.
        if (v.is_number_integer()) return Typed(AsmOperand::LITERAL, Int32(v, where));
        return Typed(AsmOperand::STRING, StringOperand(v, where));
      case 'v':
        return Typed(AsmOperand::VARIABLE, Variable(v, where));
      case 't':
        // Labels are collected first: an unknown one is named here, with its place.
        if (v.is_string()) {
          // Entry is called only so an unknown label fails here with this place; the word itself
          // is written by Resolve.
          Entry(v, where);
          return Typed(AsmOperand::TARGET, 0, v.get<std::string>());
        }
        return Typed(AsmOperand::TARGET, Target(v, where));
      case 'd':
        return Typed(AsmOperand::DATA, DataOperand(v, where));
      case 'i':
        return Typed(AsmOperand::LITERAL, Literal(v, where));
      default:
        // A parameter the opcode does not use accepts only null or 0.
        if (v.is_null() || (v.is_number_integer() && Int32(v, where) == 0)) return Typed(AsmOperand::ABSENT, 0);
        Fail(where, std::string(op.name) + " does not use parameter " + std::to_string(k) + " (got " + Dump(v) + ")");
    }
  }

  // OP_WRITE_REG's p3 as its value kind p4 reads it: a data item for binary
  // data, otherwise a text (an integer stays raw).
  AsmOperand RegValueData(const json &e, const json &v, const std::string &place, const std::string &where) {
    int32_t raw;
    // p4 is e[5], and its kind is 0 when absent; WriteRegDataKind decides whether p3 is a data
    // item.
    if (Special(v, where, raw, false)) return Typed(AsmOperand::RAW, raw);
    int32_t kind = e.size() > 5 ? Literal(e[5], place + " param 4") : 0;
    if (WriteRegDataKind(kind) == 'd') return Typed(AsmOperand::DATA, DataOperand(v, where));
    if (v.is_number_integer()) return Typed(AsmOperand::LITERAL, Int32(v, where));
    return Typed(AsmOperand::STRING, StringOperand(v, where));
  }

  void Callbacks(ScriptHeader &h) {
    // Every callback starts at -1, so one the description leaves out stays -1.
    for (int &c : h.callbacks) c = -1;
    const json &v = Get("callbacks");
    if (v.is_null()) return;
    if (!v.is_object()) Fail("callbacks", "must be an object");
    for (auto &[key, value] : v.items()) {
      if (Ignored(key)) continue;
      int64_t k;
      // A key is a CB_ constant name or a number; the value is an instruction index, with no +1.
      if (!(FindConstant(key, k) && key.rfind("CB_", 0) == 0) && !ParseInteger(key, k))
        Fail("callbacks", "unknown callback \"" + key + "\"");
      if (k < 0 || k >= CB_COUNT) Fail("callbacks", "callback number " + key + " outside 0..9");
      h.callbacks[k] = Entry(value, "callbacks." + key);
    }
  }

  void SetupTypes(ScriptHeader &h) {
    const json &v = Get("setupTypes");
    if (v.is_null()) return;
    if (!v.is_object()) Fail("setupTypes", "must be an object {\"index\": text}");
    for (auto &[key, value] : v.items()) {
      if (Ignored(key)) continue;
      int64_t k;
      // Keys are indexes below SETUP_TYPE_COUNT, written as decimal or hex text.
      if (!ParseInteger(key, k) || k < 0 || k >= SETUP_TYPE_COUNT)
        Fail("setupTypes", "index \"" + key + "\" outside 0..32");
      h.setupTypeNames[k] = StringOperand(value, "setupTypes." + key);
    }
  }

  void Registry(const json &v, ScriptHeader &h) {
    if (!v.is_object()) Fail("installDirRegistry", "must be an object");
    // The root defaults to "HKLM", looked up like any flag name; the key and value are stored
    // without escape handling.
    const json &root = v.contains("root") ? v["root"] : json("HKLM");
    h.installDirRegRoot = (uint32_t)Flags(root, "installDirRegistry.root");
    for (const char *key : {"key", "value"}) {
      if (!v.contains(key)) continue;
      if (!v[key].is_string()) Fail(std::string("installDirRegistry.") + key, "must be a string");
      int32_t offset = AddRaw(v[key].get<std::string>(), std::string("installDirRegistry.") + key);
      (std::strcmp(key, "key") == 0 ? h.installDirRegKey : h.installDirRegValue) = offset;
    }
  }

  void Languages() {
    // Strings are read first, across all tables, to find the highest number; ids and the other
    // fields come in a second pass.
    const json &list = Get("languages");
    if (!list.is_array() || list.empty()) Fail("languages", "at least one language table is required");
    std::vector<std::map<int, int32_t>> entries;
    int highest = -1;
    for (size_t i = 0; i < list.size(); i++) {
      std::string place = "languages[" + std::to_string(i) + "]";
      const json &l = list[i];
      if (!l.is_object()) Fail(place, "must be an object");
      std::map<int, int32_t> e;
      if (l.contains("strings")) {
        if (!l["strings"].is_object()) Fail(place + ".strings", "must be an object {\"index\": text}");
        for (auto &[key, value] : l["strings"].items()) {
          int64_t k;
          if (!ParseInteger(key, k) || k < 0 || k > 16383)
            Fail(place + ".strings", "index \"" + key + "\" is not a number 0..16383");
          e[(int)k] = StringOperand(value, place + ".strings." + key);
          if (k > highest) highest = (int)k;
        }
      }
      entries.push_back(e);
    }
    // highest stays -1 when no table has strings. The count is at least 37 and covers the highest
    // number, so strings up to 40 give 41. A count the description gives must also cover it and be
    // at most 16384.
    int count = std::max(37, highest + 1);
    if (d_->contains("languageStringCount")) {
      int32_t given = Int32((*d_)["languageStringCount"], "languageStringCount");
      if (given < highest + 1 || given > 16384)
        Fail("languageStringCount", std::to_string(given) + " is too small for string " + std::to_string(highest));
      count = given;
    }
    image_.languageStringCount = (uint32_t)count;
    for (size_t i = 0; i < list.size(); i++) {
      std::string place = "languages[" + std::to_string(i) + "]";
      const json &l = list[i];
      if (!l.contains("id")) Fail(place, "\"id\" (the language identifier) is missing");
      LanguageImage language;
      // The id keeps its low 16 bits; dialogIdOffset and rtl default to 0.
      language.id = (uint16_t)Int32(l["id"], place + ".id");
      language.dialogIdOffset = (uint32_t)Int32(l.value("dialogIdOffset", json(0)), place + ".dialogIdOffset");
      language.rightToLeft = (uint32_t)Int32(l.value("rtl", json(0)), place + ".rtl");
      language.strings = entries[i];
      image_.languages.push_back(language);
    }
  }

  void Pages() {
    // Each page record is built from its kind, defaults that depend on its position, and optional
    // overrides.
    std::vector<PageRecord> &out = image_.pages;
    const json &list = Get("pages");
    if (list.is_null()) return;
    if (!list.is_array()) Fail("pages", "must be a list");
    static const std::set<std::string> kKeys = {"kind", "dialogId", "flags", "pre",    "show",   "leave", "caption",
                                                "back", "next",     "click", "cancel", "text",   "params"};
    for (size_t i = 0; i < list.size(); i++) {
      std::string place = "pages[" + std::to_string(i) + "]";
      const json &p = list[i];
      if (!p.is_object()) Fail(place, "must be an object");
      for (auto &[key, value] : p.items())
        if (!kKeys.count(key) && !Ignored(key)) Fail(place + "." + key, "unknown key");
      PageRecord r{};
      if (!p.contains("kind")) Fail(place, "\"kind\" is missing");
      int64_t kind;
      if (p["kind"].is_string()) {
        std::string name = p["kind"].get<std::string>();
        // A string kind must be a PAGE_ constant; a number is taken as it is, even one the dialog
        // table does not know.
        if (name.rfind("PAGE_", 0) != 0 || !FindConstant(name, kind)) Fail(place + ".kind", "unknown page kind " + Dump(p["kind"]));
      } else {
        kind = Int32(p["kind"], place + ".kind");
      }
      r.kind = (uint32_t)kind;
      // Indexed by page kind. Unknown kinds have no dialog.
      static const uint32_t kDialogs[PAGE_KIND_COUNT] = {
#define SATCHEL_PAGE_DIALOG(kind, number, dialog, procedure, params) dialog,
          SATCHEL_PAGE_KINDS(SATCHEL_PAGE_DIALOG)
#undef SATCHEL_PAGE_DIALOG
      };
      uint32_t dialog = kind >= 0 && kind < PAGE_KIND_COUNT ? kDialogs[kind] : 0;
      // By default the first page shows no Back (there is nothing to go back
      // to), and the completed page only Next (the installation is over).
      uint32_t defaults = PF_NEXT_ENABLED | PF_CANCEL_ENABLED | (i == 0 ? 0 : PF_BACK_SHOWN | PF_BACK_ENABLED);
      if (kind == PAGE_COMPLETED) defaults = PF_NEXT_ENABLED;
      // Given flags replace the defaults entirely.
      r.flags = p.contains("flags") ? (uint32_t)Flags(p["flags"], place + ".flags") : defaults;
      // A license to accept gets a template with a check box, or with accept
      // and decline buttons when there is a decline text.
      if (kind == PAGE_LICENSE && (r.flags & PF_LICENSE_CHECK)) {
        const json &params = p.value("params", json());
        // A third parameter that is anything but the number 0, null included, selects the accept
        // and decline template.
        bool decline = params.is_array() && params.size() > 2 && !(params[2].is_number() && params[2] == 0);
        dialog = decline ? IDD_LICENSE_RADIO : IDD_LICENSE_CHECK;
      }
      // An explicit dialogId overrides the template chosen above.
      r.dialogId = p.contains("dialogId") ? (uint32_t)Int32(p["dialogId"], place + ".dialogId") : dialog;
      // The callbacks are instruction indexes, -1 when absent.
      r.preCallback = Entry(p.value("pre", json()), place + ".pre");
      r.showCallback = Entry(p.value("show", json()), place + ".show");
      r.leaveCallback = Entry(p.value("leave", json()), place + ".leave");
      r.captionText = StringOperand(p.value("caption", json()), place + ".caption");
      r.backText = StringOperand(p.value("back", json()), place + ".back");
      r.nextText = StringOperand(p.value("next", json()), place + ".next");
      r.clickText = StringOperand(p.value("click", json()), place + ".click");
      r.cancelText = StringOperand(p.value("cancel", json()), place + ".cancel");
      r.pageText = StringOperand(p.value("text", json()), place + ".text");
      if (p.contains("params")) {
        const json &params = p["params"];
        if (!params.is_array() || params.size() > 4) Fail(place + ".params", "must be a list of at most 4 values");
        for (size_t k = 0; k < params.size(); k++) {
          std::string where = place + ".params[" + std::to_string(k) + "]";
          const json &v = params[k];
          // Parameters are variables where PageParamKind says so; a {"licenseFile"} object is a
          // license text, and others are string references.
          if (PageParamKind(r.kind, (int)k) == 'v')
            r.params[k] = Variable(v, where);
          else if (v.is_object() && v.contains("licenseFile"))
            r.params[k] = License(v, where);
          else
            r.params[k] = StringOperand(v, where);
        }
      }
      out.push_back(r);
    }
  }

  // The format follows the file's extension (.rtf: 2) unless given.
  int32_t License(const json &v, const std::string &place) {
    // The stored string is the format byte followed by the converted text; it goes into the pool
    // without escape handling, so a NUL is refused.
    Bytes text = FileBytes(v["licenseFile"], place);
    std::string file = v["licenseFile"].is_string() ? v["licenseFile"].get<std::string>() : "";
    bool rtf = file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".rtf") == 0;
    int32_t format = Int32(v.value("format", json(rtf ? 2 : 1)), place + ".format");
    // Any format from 1 to 255 is accepted.
    if (format < 1 || format > 255) Fail(place, "format must be 1 (plain text) or 2 (RTF)");
    std::string converted, error;
    if (!ToCodePage(std::string(text.begin(), text.end()), codePage_, converted, error)) Fail(place, error);
    if (converted.find('\0') != std::string::npos) Fail(place, "the license contains a zero byte");
    return AddStored(std::string(1, (char)format) + converted);
  }

  void Sections() {
    std::vector<SectionRecord> &out = image_.sections;
    const json &list = Get("sections");
    if (list.is_null()) return;
    if (!list.is_array()) Fail("sections", "must be a list");
    SectionList(list, "sections", out);
  }

  // A section with a "sections" list is a group: its own record gets
  // SF_GROUP_START, its members follow, and an SF_GROUP_END record with the
  // same display text closes it (the tree opens and closes levels only on
  // records whose text is not empty).
  void SectionList(const json &list, const std::string &where, std::vector<SectionRecord> &out) {
    // A group's members are appended right after its record, recursively, and its end record after
    // them.
    static const std::set<std::string> kKeys = {"name", "flags",  "setupTypes", "code",
                                                "codeSize", "sizeKb", "text", "sections"};
    for (size_t i = 0; i < list.size(); i++) {
      std::string place = where + "[" + std::to_string(i) + "]";
      const json &s = list[i];
      if (!s.is_object()) Fail(place, "must be an object");
      for (auto &[key, value] : s.items())
        if (!kKeys.count(key) && !Ignored(key)) Fail(place + "." + key, "unknown key");
      SectionRecord r{};
      const json &name = s.value("name", json());
      // The name is a string reference; a literal one also gives the display text below.
      r.name = StringOperand(name, place + ".name");
      r.flags = (uint32_t)Flags(s.value("flags", json()), place + ".flags");
      const json &types = s.value("setupTypes", json());
      // A list of setup types becomes a bit mask, so [0, 2] gives 5; a single integer is the mask
      // itself.
      if (types.is_array()) {
        for (size_t k = 0; k < types.size(); k++) {
          int32_t t = Int32(types[k], place + ".setupTypes");
          if (t < 0 || t > 31) Fail(place + ".setupTypes", "setup type " + std::to_string(t) + " outside 0..31");
          // Types outside 0..31 are refused, since each is one bit of a 32-bit mask.
          r.setupTypes |= 1u << t;
        }
      } else if (!types.is_null()) {
        r.setupTypes = (uint32_t)Int32(types, place + ".setupTypes");
      }
      r.codeEntry = Entry(s.value("code", json()), place + ".code");
      if (s.contains("codeSize")) {
        r.codeSize = (uint32_t)Int32(s["codeSize"], place + ".codeSize");
      } else if (r.codeEntry >= 0) {
        // Without codeSize, the size counts instructions from the entry up to, but not including,
        // the first OP_RETURN or the end of the code: entry 3 with OP_RETURN at 6 gives 3.
        const std::vector<Instruction> &code = image_.code;
        for (size_t k = (size_t)r.codeEntry; k < code.size() && code[k].opcode != OP_RETURN; k++) r.codeSize++;
      }
      r.sizeKb = (uint32_t)Int32(s.value("sizeKb", json(0)), place + ".sizeKb");
      std::string text, error;
      if (s.contains("text")) {
        if (!s["text"].is_string()) Fail(place + ".text", "must be a string");
        if (!ToCodePage(s["text"].get<std::string>(), codePage_, text, error)) Fail(place + ".text", error);
      } else if (name.is_string()) {
        // A literal name is also the initial display text.
        std::string stored;
        // The name was already encoded by StringOperand above, which fails on a bad text, so the
        // result is not checked here.
        EncodeText(name.get<std::string>(), codePage_, stored, error);
        bool literal = true;
        for (size_t k = 0; k < stored.size(); k++) {
          unsigned char b = (unsigned char)stored[k];
          // A byte equal to SC_ESCAPE copies the byte after it; any byte above SC_ESCAPE makes the
          // name not literal and leaves no display text.
          if (b == SC_ESCAPE && k + 1 < stored.size()) {
            text += stored[++k];
          } else if (b > SC_ESCAPE) {
            literal = false;
          } else {
            text += (char)b;
          }
        }
        if (!literal) text.clear();
      }
      // The text must leave room for its terminating zero in the zeroed record.
      if (text.size() >= TEXT_SIZE) Fail(place + ".text", "longer than 1023 bytes");
      std::memcpy(r.text, text.data(), text.size());
      if (!s.contains("sections")) {
        out.push_back(r);
        continue;
      }
      if (!s["sections"].is_array()) Fail(place + ".sections", "must be a list");
      r.flags |= SF_GROUP_START;
      out.push_back(r);
      SectionList(s["sections"], place + ".sections", out);
      // The end record has no name and no code (codeEntry -1) but the group's text, so the tree
      // closes the level its start record opened.
      SectionRecord end{};
      end.flags = SF_GROUP_END;
      end.codeEntry = -1;
      std::memcpy(end.text, r.text, sizeof end.text);
      out.push_back(end);
    }
  }

  void Colors() {
    std::vector<ControlColors> &out = image_.colors;
    const json &list = Get("controlColors");
    if (list.is_null()) return;
    if (!list.is_array()) Fail("controlColors", "must be a list");
    for (size_t i = 0; i < list.size(); i++) {
      std::string place = "controlColors[" + std::to_string(i) + "]";
      const json &c = list[i];
      if (!c.is_object()) Fail(place, "must be an object");
      // Absent fields are 0.
      ControlColors r{};
      r.textColor = (uint32_t)Int32(c.value("textColor", json(0)), place + ".textColor");
      r.bgColor = (uint32_t)Int32(c.value("bgColor", json(0)), place + ".bgColor");
      r.brushStyle = (uint32_t)Int32(c.value("brushStyle", json(0)), place + ".brushStyle");
      r.bkMode = (uint32_t)Int32(c.value("bkMode", json(0)), place + ".bkMode");
      r.flags = (uint32_t)Flags(c.value("flags", json()), place + ".flags");
      out.push_back(r);
    }
  }

  void Font() {
    Bytes &font = image_.font;
    const json &f = Get("backgroundFont");
    if (f.is_null()) return;
    if (!f.is_object()) Fail("backgroundFont", "must be an object");
    // A hex font replaces the whole block; otherwise the fields are written over the image's
    // zero-filled default.
    if (f.contains("hex")) {
      Bytes bytes;
      if (!f["hex"].is_string() || !ParseHexBytes(f["hex"].get<std::string>(), bytes) || bytes.size() != BGFONT_SIZE)
        Fail("backgroundFont.hex", "must be 60 bytes of hex");
      font = bytes;
      return;
    }
    const char *longs[] = {"height", "width", "escapement", "orientation", "weight"};
    // Five 32-bit fields at offsets 0 to 19, eight bytes at 20 to 27 and the face name from 28;
    // bytes not written stay 0.
    for (int i = 0; i < 5; i++)
      PutLe32(&font[4 * i], (uint32_t)Int32(f.value(longs[i], json(0)), std::string("backgroundFont.") + longs[i]));
    const char *bytes[] = {"italic", "underline", "strikeOut", "charSet", "outPrecision", "clipPrecision", "quality",
                           "pitchAndFamily"};
    for (int i = 0; i < 8; i++)
      font[20 + i] = (uint8_t)Int32(f.value(bytes[i], json(0)), std::string("backgroundFont.") + bytes[i]);
    if (f.contains("faceName")) {
      std::string face, error;
      if (!f["faceName"].is_string() || !ToCodePage(f["faceName"].get<std::string>(), codePage_, face, error) ||
          face.size() > 31)
        Fail("backgroundFont.faceName", error.empty() ? "must be a string of at most 31 bytes" : error);
      std::memcpy(&font[28], face.data(), face.size());
    }
  }

  CompressOptions Compression() {
    CompressOptions co;
    const json &c = Get("compression");
    if (c.is_object()) {
      if (c.contains("preset")) co.preset = Int32(c["preset"], "compression.preset");
      if (c.contains("extreme")) co.extreme = Bool(c["extreme"], "compression.extreme");
      if (c.contains("dictSize")) co.dictSize = (uint32_t)Int32(c["dictSize"], "compression.dictSize");
    } else if (!c.is_null()) {
      Fail("compression", "must be an object");
    }
    // Command-line options override the description: a preset of 0 or more, and any nonzero
    // dictionary size.
    if (options_.preset >= 0) co.preset = options_.preset;
    if (options_.dictSize) co.dictSize = options_.dictSize;
    return co;
  }

  // Two adjacent items: the patch list, then the uninstaller's payload with
  // its CRC computed for the patched prefix.
  void Uninstaller() {
    // Builds the patched prefix and the patch list together. Then come the payload, its CRC, the
    // optional signing and the records for the signature fields. The list is checked before the
    // two items are stored.
    const json &u = (*d_)["uninstaller"];
    if (!u.is_object()) Fail("uninstaller", "must be an object");
    Bytes prefix = prefix_, patches;
    if (u.contains("patches")) {
      const json &list = u["patches"];
      if (!list.is_array()) Fail("uninstaller.patches", "must be a list");
      for (size_t i = 0; i < list.size(); i++) {
        std::string place = "uninstaller.patches[" + std::to_string(i) + "]";
        const json &p = list[i];
        // (offset, bytes) pieces of this entry: one, or one per icon image.
        std::vector<IconPatch> pieces;
        if (p.is_object() && p.contains("icon")) {
          std::string error;
          // An "icon" entry is turned into pieces by IconPatches from the prefix and the icon
          // file's bytes.
          if (!IconPatches(prefix_, IDI_INSTALLER, FileBytes(p["icon"], place + ".icon"), pieces, error))
            Fail(place + ".icon", error);
        } else {
          if (!p.is_object() || !p.contains("offset"))
            Fail(place, "needs \"offset\" and \"bytes\" or \"file\", or \"icon\"");
          // Any other entry is one piece: an offset with hex bytes or a file's contents.
          IconPatch piece{(uint32_t)Int32(p["offset"], place + ".offset"), {}};
          if (p.contains("file")) {
            piece.bytes = FileBytes(p["file"], place + ".file");
          } else if (!p.contains("bytes") || !p["bytes"].is_string() ||
                     !ParseHexBytes(p["bytes"].get<std::string>(), piece.bytes)) {
            Fail(place, "needs \"bytes\" (hex) or \"file\"");
          }
          pieces.push_back(piece);
        }
        for (const IconPatch &piece : pieces) {
          uint32_t offset = piece.offset;
          const Bytes &bytes = piece.bytes;
          // Empty pieces add no record.
          if (bytes.empty()) continue;
          // Each piece must lie within the prefix; it is applied to the copy and recorded, with
          // the first EncodePatch call measuring the record and the second writing it.
          if (!InRange(offset, bytes.size(), prefix.size()))
            Fail(place, "bytes " + std::to_string(offset) + ".." + std::to_string(offset + bytes.size()) +
                            " lie outside the " + std::to_string(prefix.size()) + "-byte prefix");
          std::memcpy(&prefix[offset], bytes.data(), bytes.size());
          size_t at = patches.size();
          patches.resize(at + EncodePatch(nullptr, offset, bytes.data(), (uint32_t)bytes.size()));
          EncodePatch(&patches[at], offset, bytes.data(), (uint32_t)bytes.size());
        }
      }
    }
    // The list is closed here and reopened after signing, to add the signature-field records
    // before its end.
    patches.push_back(PATCH_LIST_END);

    if (!u.contains("payload") || !(u["payload"].is_string() || u["payload"].is_object()))
      Fail("uninstaller.payload", "must name a file or be a description");
    Bytes payload;
    std::string path = u["payload"].is_string() ? Resolve(baseDir_, u["payload"].get<std::string>()) : "";
    // An inline object, or a path ending in ".json", is compiled by a nested Compiler; any other
    // path is a built setup file.
    if (u["payload"].is_object() || (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0)) {
      // Refused once this Compiler is more than four levels deep.
      if (depth_ > 4) Fail("uninstaller.payload", "uninstallers nest too deep");
      json sub;
      std::string name = name_ + " uninstaller", dir = baseDir_;
      if (u["payload"].is_object()) {
        sub = u["payload"];  // written inline: its paths are relative to this description
      } else {
        Bytes text;
        std::string error;
        if (!ReadFile(path, text, error)) Fail("uninstaller.payload", error);
        sub = ParseDescription(std::string(text.begin(), text.end()), path);
        name = path;
        dir = DirectoryOf(path);
      }
      // The nested build frames the unpatched prefix with PH_UNINSTALLER.
      Compiler c(name, dir, prefix_, options_, depth_ + 1);
      Bytes file = c.BuildBytes(sub, PH_UNINSTALLER);
      // The nested build put its payload right after the same prefix, so everything from
      // prefix_.size() on is the payload.
      payload.assign(file.begin() + (long)prefix_.size(), file.end());
    } else {
      Bytes file;
      std::string error;
      if (!ReadFile(path, file, error)) Fail("uninstaller.payload", error);
      PayloadInfo info = LocatePayload(file.data(), file.size());
      // The CRC is computed anew for the patched prefix; the layout must hold.
      if (!info.found || CheckPayloadLength(&info.header, file.size() - info.offset) != LAYOUT_OK)
        Fail("uninstaller.payload", path + ": no usable payload (" + info.error + ")");
      // From a built file only the payload is taken, totalLength bytes from its header; the file's
      // own prefix is dropped.
      payload.assign(file.begin() + (long)info.offset, file.begin() + (long)(info.offset + info.header.totalLength));
    }
    PayloadHeader ph;
    std::memcpy(&ph, payload.data(), sizeof ph);
    // The runtime will hold the patched prefix, so the CRC in the payload's last 4 bytes is
    // computed anew over that prefix and the payload.
    if (!(ph.flags & PH_NO_CRC) && payload.size() >= sizeof ph + 4) {
      Bytes whole = prefix;
      Append(whole, payload.data(), payload.size());
      PutLe32(&payload[payload.size() - 4], PayloadCrc(whole.data(), prefix.size(), whole.size() - 4));
    }
    Bytes written = prefix;
    // Signing sees the uninstaller as it will be written. What the signer changes in the prefix
    // stays in `written`, and the payload takes everything after the prefix, the signature
    // included.
    if (!options_.sign.empty()) {
      Append(written, payload.data(), payload.size());
      written = Signed(written, payload.size());
      payload.assign(written.begin() + (long)prefix.size(), written.end());
      written.resize(prefix.size());
    }
    patches.pop_back();  // the list's end: records follow
    // Records for the signer's changes are added against `prefix`, which already has the
    // description's patches applied.
    SignatureFieldPatches(prefix, written, patches);
    patches.push_back(PATCH_LIST_END);
    CheckPatchList(written, patches);
    patchItemSize_ = (uint32_t)patches.size();
    // Not shared: the payload item must follow the patch list directly, and a shared item could
    // return an earlier offset.
    uninstallerOffset_ = (int32_t)AddItem(patches, false);
    AddItem(payload, false);
  }

  // The uninstaller as the signing command returns it: its payload must be
  // the one given, still passing its CRC, followed by the signature.
  Bytes Signed(const Bytes &file, size_t payloadSize) {
    // The signer may append bytes but must leave the payload in place. The result must still
    // locate its payload at the same offset with a passing CRC, and a signature that is present
    // must match its digest; a missing signature only warns.
    Bytes out;
    std::string error;
    if (!RunSignCommand(options_.sign, file, out, error)) Fail("--sign", error);
    size_t h = file.size() - payloadSize;
    if (out.size() < file.size() || !std::equal(file.begin() + (long)h, file.end(), out.begin() + (long)h))
      Fail("--sign", "the signed file does not hold the uninstaller's payload where it was: the signer may only "
                     "change the PE headers and append the signature");
    PayloadInfo info = LocatePayload(out.data(), out.size());
    if (!info.found || info.offset != h || (info.hasCrc && !info.crcOk))
      Fail("--sign", "the signed file no longer passes its own CRC check: the signer changed bytes of the runtime "
                     "image that the check covers");
    SignatureInfo s = ReadSignature(out.data(), out.size());
    if (!s.present)
      std::fprintf(stderr, "mksetup: %s: warning: --sign: the command's file carries no signature\n", name_.c_str());
    else if (!s.error.empty() || !s.digestMatches)
      Fail("--sign", "the signed file's signature " +
                         (s.error.empty() ? std::string("does not match the file (") + s.digestAlgorithm + " digest)"
                                          : "cannot be read: " + s.error));
    return out;
  }

  // Records that make the running installer's prefix the uninstaller's
  // `target` prefix (which `patched` holds so far): every byte the signer
  // changed, and always the checksum and the certificate table's entry, so
  // that an installer signed after building still writes these fields of
  // the uninstaller's own (none, unless it was signed here).
  void SignatureFieldPatches(const Bytes &patched, const Bytes &target, Bytes &patches) {
    // Differing bytes are grouped into ranges, joining a difference to the previous range when the
    // gap is at most PATCH_RECORD_HEAD, since a separate record would cost at least as much:
    // differences at 100 and 103 leave a gap of 2, so [100, 104) is one record when
    // PATCH_RECORD_HEAD is 2 or more.
    std::vector<std::pair<size_t, size_t>> ranges;  // [from, to)
    for (size_t i = 0; i < target.size(); i++)
      if (patched[i] != target[i]) {
        if (!ranges.empty() && i - ranges.back().second <= PATCH_RECORD_HEAD) ranges.back().second = i + 1;
        else ranges.push_back({i, i + 1});
      }
    PeFields pe = ReadPeFields(target.data(), target.size());
    // When the target has a certificate entry, its 4-byte checksum and 8-byte entry are always
    // added, and the ranges are sorted and merged again, joining overlapping or near ones.
    if (pe.hasSecurityEntry) {
      ranges.push_back({(size_t)pe.checksumAt, (size_t)pe.checksumAt + 4});
      ranges.push_back({(size_t)pe.securityEntryAt, (size_t)pe.securityEntryAt + 8});
      std::sort(ranges.begin(), ranges.end());
      std::vector<std::pair<size_t, size_t>> merged;
      for (auto r : ranges)
        if (!merged.empty() && r.first <= merged.back().second + PATCH_RECORD_HEAD)
          merged.back().second = std::max(merged.back().second, r.second);
        else
          merged.push_back(r);
      ranges.swap(merged);
    }
    for (auto [from, to] : ranges) {
      size_t at = patches.size();
      // Each record carries the target's bytes; the first EncodePatch call measures it.
      patches.resize(at + EncodePatch(nullptr, (uint32_t)from, &target[from], (uint32_t)(to - from)));
      EncodePatch(&patches[at], (uint32_t)from, &target[from], (uint32_t)(to - from));
    }
  }

  // What the runtime will make of the list, checked once: from this prefix,
  // or from it signed after building, exactly the uninstaller's.
  void CheckPatchList(const Bytes &target, const Bytes &patches) {
    // Applies the list twice. The first run uses this prefix as built; the second uses a copy with
    // its checksum and the first four bytes of its certificate entry overwritten, as signing after
    // the build would change them. Both must come out as the target.
    for (int signedInstaller = 0; signedInstaller < 2; signedInstaller++) {
      Bytes running = prefix_;
      PeFields pe = ReadPeFields(running.data(), running.size());
      if (signedInstaller && pe.hasSecurityEntry)
        for (size_t i = 0; i < 4; i++) running[pe.checksumAt + i] = 0xA5, running[pe.securityEntryAt + i] = 0x5A;
      // A non-zero result, or any byte that differs from the target, stops the build as an
      // internal error.
      if (ApplyPatchList(running.data(), (uint32_t)running.size(), patches.data(), (uint32_t)patches.size()) != 0 ||
          running != target)
        Fail("uninstaller", "internal error: the patch list does not rebuild the uninstaller");
    }
  }

  std::string name_, baseDir_;
  // A reference to the padded runtime, owned by the caller.
  const Bytes &prefix_;
  BuildOptions options_;
  int depth_;
  const json *d_ = nullptr;
  // The encoding used unless the description gives "encoding".
  std::string codePage_ = "GBK";
  SetupImage image_;
  Assembler asm_{image_};
  // -1 until the uninstaller's items are added; then it holds the patch list's offset.
  int32_t uninstallerOffset_ = -1;
  // The patch list's length, given to OP_EMIT_UNINSTALLER as its p2.
  uint32_t patchItemSize_ = 0;
  struct FileItem {
    std::string path;
    uint32_t offset;
  };
  // File items keyed by (size, digest), so AddFileItem compares only likely duplicates.
  std::multimap<std::pair<uint64_t, uint64_t>, FileItem> files_;  // (size, digest) -> item
};

}  // namespace

// Runs the compiler with the exceptions of the libraries turned into located errors.
static void Compile(const std::string &text, const std::string &name, const std::string &baseDir,
                    const Bytes &runtime, const BuildOptions &options, const SetupWriter &out) {
  // JSON and allocation failures become located BuildErrors; BuildErrors pass through unchanged.
  json d = ParseDescription(text, name);
  // The prefix is padded once here and reaches nested uninstaller builds by reference.
  Bytes prefix = PadRuntime(runtime);
  Compiler c(name, baseDir, prefix, options, 0);
  // The progress shown ends with the build, before any message about it.
  struct EndReport {
    // A destructor, so the progress report ends whether the build returns or throws.
    ~EndReport() { ReportBuildEnded(); }
  } endReport;
  try {
    // Build writes straight to `out` as it compresses.
    c.Build(d, 0, out);
  } catch (const json::exception &e) {
    // A value of an unexpected type that no check above caught.
    throw BuildError(name + ": " + e.what());
  } catch (const std::bad_alloc &) {
    throw BuildError(name + ": out of memory");
  }
}

Bytes BuildSetupFromText(const std::string &text, const std::string &name, const std::string &baseDir,
                         const Bytes &runtime, const BuildOptions &options) {
  Bytes file;
  // The whole setup is kept in memory.
  Compile(text, name, baseDir, runtime, options, MemoryWriter(file));
  return file;
}

static std::string ReadDescription(const std::string &path) {
  Bytes text;
  std::string error;
  // Read errors carry no description place, only ReadFile's message.
  if (!ReadFile(path, text, error)) throw BuildError(error);
  return std::string(text.begin(), text.end());
}

Bytes BuildSetupFromFile(const std::string &path, const Bytes &runtime, const BuildOptions &options) {
  // Relative paths in the description are taken from its own directory.
  return BuildSetupFromText(ReadDescription(path), path, DirectoryOf(path), runtime, options);
}

void WriteSetupFromText(const std::string &text, const std::string &name, const std::string &baseDir,
                        const Bytes &runtime, const std::string &output, const BuildOptions &options) {
  OutputFile file;
  std::string error;
  // The temporary file is opened before the description is compiled; any exception removes it and
  // is thrown again, leaving the output untouched.
  if (!OpenOutputFile(output, file, error)) throw BuildError(error);
  try {
    Compile(text, name, baseDir, runtime, options, file.writer);
  } catch (...) {
    DiscardOutputFile(file);
    throw;
  }
  // The rename over the output happens only after a complete build.
  if (!CommitOutputFile(file, error)) throw BuildError(error);
}

void WriteSetupFromFile(const std::string &path, const Bytes &runtime, const std::string &output,
                        const BuildOptions &options) {
  // As BuildSetupFromFile, but written through a temporary file.
  WriteSetupFromText(ReadDescription(path), path, DirectoryOf(path), runtime, output, options);
}

}  // namespace satchel
