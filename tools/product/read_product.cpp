// Reads the product description's JSON into the model, checking every key,
// type and name on the way; each error names its place.
#include <cstring>
#include <set>

#include "messages.h"
#include "model.h"
#include "paths.h"

namespace satchel {

void FailAt(const Product &p, const EntryRef &ref, const std::string &what) {
  std::string where = p.file;
  if (ref.place.line) where += ":" + std::to_string(ref.place.line) + ":" + std::to_string(ref.place.column);
  throw ProductError(where + ": " + (ref.entry.empty() ? "" : ref.entry + ": ") + what);
}

// Any object with a "product" key counts, whatever its value; ReadProduct later requires that
// value to be an object.
bool IsProductDescription(const JsonValue &root) { return root.kind == JSON_OBJECT && root.Find("product"); }

namespace {

// "comment" and any key starting with '_' are skipped by key checks, per-language texts and
// message tables alike.
bool Ignored(const std::string &key) { return key == "comment" || (!key.empty() && key[0] == '_'); }

// Reads one JSON object of the description and reports each error at the place of the offending
// key or value. It holds references to the product and the value, so it must not outlive them, and
// it reads p.languages and p.components as already filled in. Callers extend ref.entry once an
// identifying field is read, so later errors name the entry by it.
struct ObjectReader {
  const Product &p;
  const JsonValue &v;
  EntryRef ref;  // the entry, at the object's place

  ObjectReader(const Product &product, const JsonValue &value, const std::string &entry, const char *what)
      : p(product), v(value), ref{entry, value.place} {
    // Refusing a non-object here lets every other member use v.members, v.keyPlaces and v.Find
    // without further checks.
    if (v.kind != JSON_OBJECT) FailAt(p, ref, std::string("is ") + JsonKindName(v.kind) + "; expected " + what);
  }

  EntryRef At(const std::string &key) const {
    const JsonValue *x = v.Find(key);
    // The entry is the dotted key path, e.g. "product.installDir"; an absent key takes the
    // object's place, so errors about it point at the object.
    return {ref.entry + (ref.entry.empty() ? "" : ".") + key, x ? x->place : v.place};
  }
  [[noreturn]] void Fail(const std::string &key, const std::string &what) const { FailAt(p, At(key), what); }

  // Reports the first key not in known at the place of the key itself, listing the allowed keys in
  // the message.
  void Keys(std::initializer_list<const char *> known) const {
    for (size_t i = 0; i < v.members.size(); i++) {
      const std::string &key = v.members[i].first;
      if (Ignored(key)) continue;
      bool ok = false;
      std::string list;
      for (const char *k : known) {
        ok = ok || key == k;
        list += (list.empty() ? "" : ", ") + std::string(k);
      }
      if (!ok) FailAt(p, {ref.entry, v.keyPlaces[i]}, "unknown key \"" + key + "\"; expected one of " + list);
    }
  }

  // Absent and optional gives nullptr; absent and required fails at the object; a present value of
  // another kind fails at that value, so a wrong type is refused even for optional keys.
  const JsonValue *Get(const std::string &key, JsonKind kind, bool required, const char *expected) const {
    const JsonValue *x = v.Find(key);
    if (!x) {
      if (required) FailAt(p, ref, "\"" + key + "\" is missing; expected " + expected);
      return nullptr;
    }
    if (x->kind != kind) Fail(key, std::string("is ") + JsonKindName(x->kind) + "; expected " + expected);
    return x;
  }

  std::string Text(const std::string &key, bool required, const std::string &fallback = "") const {
    const JsonValue *x = Get(key, JSON_STRING, required, "a string");
    return x ? x->text : fallback;
  }
  bool Bool(const std::string &key, bool fallback) const {
    const JsonValue *x = Get(key, JSON_BOOL, false, "true or false");
    return x ? x->boolean : fallback;
  }
  // Only integral numbers within low..high inclusive pass; 1.5 or a string fails with the range in
  // the message, and an absent key returns the fallback unchecked.
  int64_t Integer(const std::string &key, int64_t fallback, int64_t low, int64_t high) const {
    const JsonValue *x = v.Find(key);
    if (!x) return fallback;
    if (x->kind != JSON_NUMBER || !x->integral || x->integer < low || x->integer > high)
      Fail(key, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    return x->integer;
  }
  // Returns the position of the matching name, which callers cast to an enum in the same order,
  // e.g. "ifNewer" gives 1, OVERWRITE_IF_NEWER. An absent key gives the fallback; anything else,
  // non-strings included, reaches Fail, which does not return.
  int Choice(const std::string &key, std::initializer_list<const char *> names, int fallback) const {
    const JsonValue *x = v.Find(key);
    std::string list;
    for (const char *n : names) list += (list.empty() ? "\"" : ", \"") + std::string(n) + "\"";
    if (!x) return fallback;
    if (x->kind == JSON_STRING) {
      int i = 0;
      for (const char *n : names) {
        if (x->text == n) return i;
        i++;
      }
    }
    Fail(key, "expected one of " + list);
  }
  // A text that may use placeholders.
  std::string Template(const std::string &key, bool required, const std::string &fallback = "") const {
    // When the key is absent the fallback itself goes through CheckPlaceholders.
    std::string t = Text(key, required, fallback);
    std::string error;
    if (!CheckPlaceholders(t, error)) Fail(key, error);
    return t;
  }
  // A text the wizard shows: a string, or {"en": ..., "zh-CN": ...} with a
  // text for every language of the description and no other.
  WizardText Wizard(const std::string &key, bool required, const std::string &fallback = "") const {
    WizardText out;
    const JsonValue *x = v.Find(key);
    // Anything but an object, absence included, goes through Template, so a number here fails
    // there with "expected a string".
    if (!x || x->kind != JSON_OBJECT) {
      out.any = Template(key, required, fallback);
      return out;
    }
    std::string codes;
    for (Language l : p.languages) codes += (codes.empty() ? "\"" : ", \"") + std::string(LanguageCode(l)) + "\"";
    for (size_t i = 0; i < x->members.size(); i++) {
      const auto &[code, text] = x->members[i];
      if (Ignored(code)) continue;
      EntryRef at{At(key).entry + "." + code, x->keyPlaces[i]};
      int lang = LanguageByCode(code);
      bool listed = false;
      for (Language l : p.languages) listed = listed || l == lang;
      // Codes must be among the description's languages; an unknown code gives -1 from
      // LanguageByCode and so never matches.
      if (!listed) FailAt(p, at, "is not a language of \"languages\"; expected " + codes);
      std::string error;
      if (text.kind != JSON_STRING) FailAt(p, at, std::string("is ") + JsonKindName(text.kind) + "; expected a string");
      if (!CheckPlaceholders(text.text, error)) FailAt(p, at, error);
      out.byLanguage[(Language)lang] = text.text;
    }
    // Every declared language needs a text, so with languages ["en", "zh-CN"] an object holding
    // only "en" fails.
    for (Language l : p.languages)
      if (!out.byLanguage.count(l))
        Fail(key, std::string("has no text for \"") + LanguageCode(l) + "\"; expected one for each of " + codes);
    // any takes the first declared language's text, which also identifies the text, e.g. when
    // groups are matched.
    out.any = out.byLanguage[p.languages[0]];
    if (required && out.any.empty()) Fail(key, "is empty; expected a text");
    return out;
  }
  // An install-relative path: "" allowed when `allowEmpty`.
  std::string InstallPath(const std::string &key, bool required, bool allowEmpty) const {
    // Text runs first so type and required errors come before the absence check; an absent
    // optional key gives "" without normalising.
    std::string t = Text(key, required);
    std::string out, error;
    if (!v.Find(key)) return "";
    if (!NormalizeInstallPath(t, out, error)) Fail(key, error);
    // With allowEmpty false, "" and "." both normalise to the install directory itself and are
    // refused.
    if (out.empty() && !allowEmpty) Fail(key, "names the install directory itself; expected a path under it");
    return out;
  }
  uint32_t Color(const std::string &key, uint32_t fallback) const {
    const JsonValue *x = v.Find(key);
    if (!x) return fallback;
    if (x->kind != JSON_STRING || x->text.size() != 7 || x->text[0] != '#' ||
        x->text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      Fail(key, "expected a colour \"#RRGGBB\"");
    // Reorders "#RRGGBB" into 0x00BBGGRR: "#336699" reads as 0x336699 and comes out as 0x996633.
    uint32_t rgb = (uint32_t)std::stoul(x->text.substr(1), nullptr, 16);
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  }
  int Component(const std::string &key) const {
    const JsonValue *x = Get(key, JSON_STRING, false, "a component id");
    if (!x) return -1;
    // Resolves against the components read so far, so ReadComponents must run first; the result
    // indexes Product::components.
    for (size_t i = 0; i < p.components.size(); i++)
      if (p.components[i].id == x->text) return (int)i;
    std::string list;
    for (auto &c : p.components) list += (list.empty() ? "\"" : ", \"") + c.id + "\"";
    Fail(key, "unknown component \"" + x->text + "\"; expected " +
                  (list.empty() ? std::string("a \"components\" list naming it") : "one of " + list));
  }
};

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// An absent list yields a shared empty vector, so callers can iterate without checking presence.
const std::vector<JsonValue> &List(const Product &p, const JsonValue &root, const char *key) {
  static const std::vector<JsonValue> kNone;
  const JsonValue *x = root.Find(key);
  if (!x) return kNone;
  if (x->kind != JSON_ARRAY) FailAt(p, {key, x->place}, std::string("is ") + JsonKindName(x->kind) + "; expected a list");
  return x->items;
}

std::string Entry(const char *list, size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

void ReadInfo(Product &p, const JsonValue &v) {
  ObjectReader r(p, v, "product", "an object");
  r.Keys({"id", "name", "version", "publisher", "url", "scope", "installDir", "startMenuFolder", "icon"});
  ProductInfo &info = p.info;
  info.ref = r.ref;
  info.id = r.Text("id", true);
  // The id must be non-empty and hold only ASCII letters, digits, '.', '-' and '_'.
  if (info.id.empty() || info.id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
                             std::string::npos)
    r.Fail("id", "expected letters, digits, '.', '-' or '_' only");
  info.name = r.Text("name", true);
  if (info.name.empty()) r.Fail("name", "is empty; expected the product's name");
  info.version = r.Text("version", true);
  info.publisher = r.Text("publisher", false);
  info.url = r.Text("url", false);
  // Braces are refused in all four product texts, so none can hold placeholders.
  for (std::string *t : {&info.name, &info.version, &info.publisher, &info.url})
    if (t->find_first_of("{}") != std::string::npos)
      FailAt(p, info.ref, "product texts cannot use placeholders or braces: " + Quoted(*t));
  info.scope = (Scope)r.Choice("scope", {"user", "machine"}, SCOPE_USER);
  // Machine scope defaults the base to programFiles, user scope to localAppData; installDir.base
  // can override either.
  info.programFiles = info.scope == SCOPE_MACHINE;
  // Without installDir.path the folder is the product name, checked as a path below, so a name
  // such as "A: B" fails with an installDir error.
  info.installPath = info.name;
  if (const JsonValue *dir = r.Get("installDir", JSON_OBJECT, false, "an object {\"base\", \"path\"}")) {
    ObjectReader d(p, *dir, "product.installDir", "an object");
    d.Keys({"base", "path"});
    // The fallback is the scope default as 0 or 1, so comparing with 1 keeps it when base is
    // absent.
    info.programFiles = d.Choice("base", {"localAppData", "programFiles"}, info.programFiles) == 1;
    if (dir->Find("path")) info.installPath = d.InstallPath("path", true, false);
  }
  std::string error, normalized;
  if (!NormalizeInstallPath(info.installPath, normalized, error) || normalized.empty())
    r.Fail("installDir", "the folder name " + Quoted(info.installPath) + " is not a relative folder");
  info.installPath = normalized;
  info.startMenuFolder = info.name;
  // An empty startMenuFolder is kept as ""; any other value must normalise to a non-empty relative
  // folder.
  if (v.Find("startMenuFolder")) {
    std::string t = r.Text("startMenuFolder", true);
    if (!t.empty() && (!NormalizeInstallPath(t, normalized, error) || normalized.empty()))
      r.Fail("startMenuFolder", "expected a relative folder name: " + error);
    info.startMenuFolder = t.empty() ? "" : normalized;
  }
  if (v.Find("icon")) {
    info.icon = r.InstallPath("icon", true, false);
    info.iconRef = r.At("icon");
  }
}

void ReadLanguages(Product &p, const JsonValue &root) {
  const JsonValue *langs = root.Find("languages");
  if (!langs) {
    // Without "languages" the description is English only; otherwise the list order is kept, and
    // its first entry decides WizardText::any.
    p.languages = {LANG_EN};
  } else {
    if (langs->kind != JSON_ARRAY || langs->items.empty())
      FailAt(p, {"languages", langs->place}, "expected a non-empty list of \"en\", \"zh-CN\"");
    for (size_t i = 0; i < langs->items.size(); i++) {
      const JsonValue &x = langs->items[i];
      int lang = x.kind == JSON_STRING ? LanguageByCode(x.text) : -1;
      EntryRef ref{Entry("languages", i), x.place};
      if (lang < 0) FailAt(p, ref, "unknown language; expected \"en\" or \"zh-CN\"");
      // A repeated language fails at the place of its second listing.
      for (Language l : p.languages)
        if (l == lang) FailAt(p, ref, "listed twice; expected each language once");
      p.languages.push_back((Language)lang);
    }
  }
  if (const JsonValue *enc = root.Find("encoding")) {
    if (enc->kind != JSON_STRING || enc->text.empty())
      FailAt(p, {"encoding", enc->place}, "expected a code page name such as \"GBK\" or \"CP1252\"");
    p.encoding = enc->text;
  }
  if (const JsonValue *m = root.Find("messages")) {
    ObjectReader r(p, *m, "messages", "an object {\"en\": {...}, \"zh-CN\": {...}}");
    // Language codes here are checked against the known codes, not against "languages"; each name
    // must exist in kMessages, and each text is placeholder-checked and stored with the place of
    // its value.
    for (size_t i = 0; i < m->members.size(); i++) {
      const auto &[code, table] = m->members[i];
      if (Ignored(code)) continue;
      int lang = LanguageByCode(code);
      EntryRef ref{"messages." + code, m->keyPlaces[i]};
      if (lang < 0) FailAt(p, ref, "unknown language; expected \"en\" or \"zh-CN\"");
      ObjectReader t(p, table, "messages." + code, "an object of message names and texts");
      for (size_t j = 0; j < table.members.size(); j++) {
        const auto &[name, text] = table.members[j];
        if (Ignored(name)) continue;
        EntryRef at{"messages." + code + "." + name, table.keyPlaces[j]};
        if (!FindMessage(name)) FailAt(p, at, "unknown message name; expected a name listed in docs/product-format.md (mksetup --list-messages)");
        if (text.kind != JSON_STRING) FailAt(p, {at.entry, text.place}, "expected a string");
        std::string error;
        if (!CheckPlaceholders(text.text, error)) FailAt(p, {at.entry, text.place}, error);
        p.messages[lang][name] = {text.text, EntryRef{at.entry, text.place}};
      }
    }
  }
}

void ReadComponents(Product &p, const JsonValue &root) {
  auto &list = List(p, root, "components");
  for (size_t i = 0; i < list.size(); i++) {
    ObjectReader r(p, list[i], Entry("components", i), "an object {\"id\", \"name\", ...}");
    r.Keys({"id", "name", "description", "required", "selected", "group"});
    Component c;
    c.ref = r.ref;
    c.id = r.Text("id", true);
    if (c.id.empty()) r.Fail("id", "is empty; expected an identifier");
    // Uniqueness is checked before the id is appended to the entry, so that error names the plain
    // index.
    for (auto &other : p.components)
      if (other.id == c.id) r.Fail("id", "component " + Quoted(c.id) + " is listed twice; expected unique ids");
    c.ref.entry += " (" + Quoted(c.id) + ")";
    // The wizard name falls back to the id when absent.
    c.name = r.Wizard("name", false, c.id);
    c.description = r.Wizard("description", false);
    c.required = r.Bool("required", false);
    // A required component is always selected, whatever "selected" says.
    c.selected = r.Bool("selected", true) || c.required;
    c.group = r.Wizard("group", false);
    p.components.push_back(c);
  }
  auto &types = List(p, root, "setupTypes");
  // More than 32 setup types are refused, at the place of the list.
  if (types.size() > 32) FailAt(p, {"setupTypes", root.Find("setupTypes")->place}, "expected at most 32 setup types");
  for (size_t i = 0; i < types.size(); i++) {
    ObjectReader r(p, types[i], Entry("setupTypes", i), "an object {\"name\", \"components\"}");
    r.Keys({"name", "components"});
    SetupType t;
    t.ref = r.ref;
    t.name = r.Wizard("name", true);
    const JsonValue *ids = r.Get("components", JSON_ARRAY, true, "a list of component ids");
    for (size_t j = 0; j < ids->items.size(); j++) {
      const JsonValue &id = ids->items[j];
      EntryRef at{t.ref.entry + ".components[" + std::to_string(j) + "]", id.place};
      int found = -1;
      // Only string items can match; a non-string item fails with no id quoted in the message.
      for (size_t k = 0; k < p.components.size(); k++)
        if (id.kind == JSON_STRING && p.components[k].id == id.text) found = (int)k;
      if (found < 0) FailAt(p, at, "unknown component" + (id.kind == JSON_STRING ? " " + Quoted(id.text) : "") + "; expected the id of one of \"components\"");
      t.components.push_back(found);
    }
    p.setupTypes.push_back(t);
  }
}

void ReadEntries(Product &p, const JsonValue &root) {
  auto &files = List(p, root, "files");
  for (size_t i = 0; i < files.size(); i++) {
    ObjectReader r(p, files[i], Entry("files", i), "an object {\"source\", \"dest\", ...}");
    FileEntry f;
    f.source = r.Text("source", true);
    if (f.source.empty()) r.Fail("source", "is empty; expected a file, folder or glob");
    f.ref = {r.ref.entry + " (source " + Quoted(f.source) + ")", r.ref.place};
    r.ref.entry = f.ref.entry;
    r.Keys({"source", "dest", "overwrite", "component"});
    // "dest" may be absent or name the install directory itself, both giving "".
    f.dest = r.InstallPath("dest", false, true);
    f.overwrite = (Overwrite)r.Choice("overwrite", {"always", "ifNewer", "never"}, OVERWRITE_ALWAYS);
    f.component = r.Component("component");
    p.files.push_back(f);
  }
  auto &shortcuts = List(p, root, "shortcuts");
  for (size_t i = 0; i < shortcuts.size(); i++) {
    ObjectReader r(p, shortcuts[i], Entry("shortcuts", i), "an object {\"name\", \"target\", ...}");
    ShortcutEntry s;
    s.name = r.Template("name", true);
    s.ref = {r.ref.entry + " (" + Quoted(s.name) + ")", r.ref.place};
    r.ref.entry = s.ref.entry;
    r.Keys({"location", "name", "target", "args", "workingDir", "icon", "iconIndex", "description", "component"});
    std::string normalized, error;
    // The name becomes a file name, so separators, ':' and wildcard characters are refused;
    // Template has already checked its placeholders.
    if (s.name.empty() || s.name.find_first_of("\\/:*?\"<>|") != std::string::npos)
      r.Fail("name", "expected a file name without \\ / : * ? \" < > |");
    s.location = (ShortcutPlace)r.Choice("location", {"startMenu", "desktop"}, SHORTCUT_START_MENU);
    s.target = r.InstallPath("target", true, false);
    s.args = r.Template("args", false);
    // Presence is recorded apart from the value because InstallPath gives "" both for an absent
    // key and, for workingDir, for the install directory itself.
    s.hasWorkingDir = shortcuts[i].Find("workingDir") != nullptr;
    s.workingDir = r.InstallPath("workingDir", false, true);
    s.hasIcon = shortcuts[i].Find("icon") != nullptr;
    s.icon = r.InstallPath("icon", false, false);
    // iconIndex accepts 0 to 255, defaulting to 0.
    s.iconIndex = (int)r.Integer("iconIndex", 0, 0, 255);
    s.description = r.Template("description", false);
    s.component = r.Component("component");
    p.shortcuts.push_back(s);
  }
  auto &registry = List(p, root, "registry");
  for (size_t i = 0; i < registry.size(); i++) {
    ObjectReader r(p, registry[i], Entry("registry", i), "an object {\"key\", \"name\", \"value\", ...}");
    RegistryEntry e;
    e.root = (RegRoot)r.Choice("root", {"scope", "HKCU", "HKLM"}, REGROOT_SCOPE);
    e.key = r.Template("key", true);
    while (!e.key.empty() && e.key.back() == '\\') e.key.pop_back();
    while (!e.key.empty() && e.key[0] == '\\') e.key.erase(0, 1);
    if (e.key.empty()) r.Fail("key", "is empty; expected a subkey such as \"Software\\\\Vendor\\\\App\"");
    e.name = r.Template("name", false);
    e.ref = {r.ref.entry + " (" + Quoted(e.key + "\\" + e.name) + ")", r.ref.place};
    r.ref.entry = e.ref.entry;
    r.Keys({"root", "key", "name", "type", "value", "component"});
    e.type = (RegType)r.Choice("type", {"string", "expandString", "dword"}, REGTYPE_STRING);
    // A dword value must be present, since Integer would return its fallback; the range
    // INT32_MIN..UINT32_MAX lets negatives through as two's complement, so -1 is stored as
    // 0xFFFFFFFF.
    if (e.type == REGTYPE_DWORD) {
      const JsonValue *x = r.v.Find("value");
      if (!x) FailAt(p, r.ref, "\"value\" is missing; expected a number");
      e.dword = (uint32_t)r.Integer("value", 0, INT32_MIN, UINT32_MAX);
    } else {
      e.text = r.Template("value", true);
    }
    e.component = r.Component("component");
    p.registry.push_back(e);
  }
  auto &ini = List(p, root, "ini");
  for (size_t i = 0; i < ini.size(); i++) {
    ObjectReader r(p, ini[i], Entry("ini", i), "an object {\"file\", \"section\", \"key\", \"value\"}");
    IniEntry e;
    e.file = r.InstallPath("file", true, false);
    e.section = r.Template("section", true);
    e.key = r.Template("key", true);
    // Section and key must be non-empty after their placeholder checks; the value may be empty.
    if (e.section.empty() || e.key.empty()) FailAt(p, r.ref, "expected a non-empty section and key");
    e.value = r.Template("value", true);
    e.ref = {r.ref.entry + " (" + Quoted(e.file + " [" + e.section + "] " + e.key) + ")", r.ref.place};
    r.ref.entry = e.ref.entry;
    r.Keys({"file", "section", "key", "value", "component"});
    e.component = r.Component("component");
    p.ini.push_back(e);
  }
  auto &run = List(p, root, "run");
  for (size_t i = 0; i < run.size(); i++) {
    ObjectReader r(p, run[i], Entry("run", i), "an object {\"program\", \"args\", ...}");
    RunEntry e;
    e.program = r.InstallPath("program", true, false);
    e.ref = {r.ref.entry + " (" + Quoted(e.program) + ")", r.ref.place};
    r.ref.entry = e.ref.entry;
    r.Keys({"program", "args", "wait", "offer", "component"});
    e.args = r.Template("args", false);
    e.wait = r.Bool("wait", true);
    e.offer = r.Wizard("offer", false);
    // Wizard takes "offer" as optional, so a present but empty offer is refused here; an absent
    // one leaves offer empty.
    if (run[i].Find("offer") && e.offer.empty()) r.Fail("offer", "is empty; expected the question to ask");
    e.component = r.Component("component");
    p.run.push_back(e);
  }
}

void ReadUi(Product &p, const JsonValue &root) {
  const JsonValue *ui = root.Find("ui");
  // Without "ui" every option keeps the UiOptions defaults.
  if (!ui) return;
  ObjectReader r(p, *ui, "ui", "an object");
  r.Keys({"backgroundWindow", "backgroundTopColor", "backgroundBottomColor", "backgroundTextColor", "backgroundFont",
          "listBackgroundColor", "listTextColor", "showDetails"});
  UiOptions &o = p.ui;
  o.backgroundWindow = r.Bool("backgroundWindow", false);
  o.topColor = r.Color("backgroundTopColor", o.topColor);
  o.bottomColor = r.Color("backgroundBottomColor", o.bottomColor);
  o.textColor = r.Color("backgroundTextColor", o.textColor);
  // List colours stay -1 unless given; a parsed colour is at most 0x00FFFFFF, so after the cast it
  // never equals -1.
  if (ui->Find("listBackgroundColor")) o.listBgColor = (int32_t)r.Color("listBackgroundColor", 0);
  if (ui->Find("listTextColor")) o.listTextColor = (int32_t)r.Color("listTextColor", 0);
  o.showDetails = r.Bool("showDetails", false);
  if (const JsonValue *font = r.Get("backgroundFont", JSON_OBJECT, false, "an object")) {
    ObjectReader f(p, *font, "ui.backgroundFont", "an object");
    f.Keys({"face", "height", "weight", "italic"});
    o.fontFace = f.Text("face", false, o.fontFace);
    if (o.fontFace.size() > 31) f.Fail("face", "expected a face name of at most 31 bytes");
    // Height accepts -1000 to 1000 and weight 0 to 1000; italic defaults to false, not to the
    // current value.
    o.fontHeight = (int)f.Integer("height", o.fontHeight, -1000, 1000);
    o.fontWeight = (int)f.Integer("weight", o.fontWeight, 0, 1000);
    o.fontItalic = f.Bool("italic", false);
  }
}

}  // namespace

Product ReadProduct(const JsonValue &root, const std::string &file, const std::string &baseDir) {
  Product p;
  p.file = file;
  p.baseDir = baseDir;
  // The top-level reader has an empty entry, so its errors carry only the key path, e.g.
  // "license".
  ObjectReader top(p, root, "", "a JSON object");
  top.Keys({"product", "languages", "encoding", "messages", "license", "components", "setupTypes", "files",
            "shortcuts", "registry", "ini", "run", "ui"});
  // Order matters: the product block first, then languages, which Wizard texts need, then
  // components, which entries resolve through Component.
  ReadInfo(p, *top.Get("product", JSON_OBJECT, true, "an object"));
  ReadLanguages(p, root);
  if (root.Find("license")) {
    std::string license = top.Text("license", true);
    if (license.empty()) top.Fail("license", "is empty; expected a license file");
    // A relative license path is joined to baseDir with '/', one starting with '/' is kept; the
    // file itself is not read here.
    p.license = license[0] == '/' ? license : baseDir + "/" + license;
    p.licenseRef = top.At("license");
  }
  ReadComponents(p, root);
  ReadEntries(p, root);
  ReadUi(p, root);
  return p;
}

}  // namespace satchel
