// The product as described (docs/product-format.md): plain records whose
// nodes keep the place of their entry in the description, so that every
// later step can name it in an error.
#ifndef SATCHEL_TOOLS_PRODUCT_MODEL_H
#define SATCHEL_TOOLS_PRODUCT_MODEL_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "json_reader.h"

namespace satchel {

// Where an entry stands: "files[1]" at line 27, column 7.
struct EntryRef {
  std::string entry;  // e.g. files[1] (source "payload/*.txt")
  SourcePlace place;
};

// A description error: "FILE:LINE:COLUMN: ENTRY: what; expected ...".
struct ProductError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum Scope { SCOPE_USER, SCOPE_MACHINE };
enum Overwrite { OVERWRITE_ALWAYS, OVERWRITE_IF_NEWER, OVERWRITE_NEVER };
enum ShortcutPlace { SHORTCUT_START_MENU, SHORTCUT_DESKTOP };
enum RegRoot { REGROOT_SCOPE, REGROOT_HKCU, REGROOT_HKLM };
enum RegType { REGTYPE_STRING, REGTYPE_EXPAND, REGTYPE_DWORD };

enum Language { LANG_EN, LANG_ZH_CN, LANGUAGE_COUNT };

// A text the wizard shows: one for every language, or one per language of
// the description ({"en": ..., "zh-CN": ...}). `any` is the text, or the
// first language's; it also identifies the text (groups are matched by it).
struct WizardText {
  std::string any;
  std::map<Language, std::string> byLanguage;  // empty: `any` in every language
  bool empty() const { return any.empty(); }
  bool PerLanguage() const { return !byLanguage.empty(); }
  const std::string &In(Language l) const {
    auto it = byLanguage.find(l);
    return it == byLanguage.end() ? any : it->second;
  }
};

struct ProductInfo {
  EntryRef ref;
  std::string id, name, version, publisher, url;
  Scope scope = SCOPE_USER;
  bool programFiles = false;  // installDir.base: programFiles, else localAppData
  std::string installPath;    // installDir.path, backslashes
  std::string startMenuFolder;
  std::string icon;  // install-relative, backslashes; empty: none
  EntryRef iconRef;
};

struct Component {
  EntryRef ref;
  std::string id;
  WizardText name, description, group;
  bool required = false;
  bool selected = true;
};

struct SetupType {
  EntryRef ref;
  WizardText name;
  std::vector<int> components;  // indices into Product::components
};

// Each entry: `component` is an index into Product::components, -1 none.
struct FileEntry {
  EntryRef ref;
  std::string source;  // as written
  std::string dest;    // install-relative folder, backslashes, "" = the install directory
  Overwrite overwrite = OVERWRITE_ALWAYS;
  int component = -1;
};

struct ShortcutEntry {
  EntryRef ref;
  ShortcutPlace location = SHORTCUT_START_MENU;
  std::string name, target, args, workingDir, icon, description;
  bool hasWorkingDir = false, hasIcon = false;
  int iconIndex = 0;
  int component = -1;
};

struct RegistryEntry {
  EntryRef ref;
  RegRoot root = REGROOT_SCOPE;
  std::string key, name;
  RegType type = REGTYPE_STRING;
  std::string text;   // string types
  uint32_t dword = 0;  // dword
  int component = -1;
};

struct IniEntry {
  EntryRef ref;
  std::string file, section, key, value;
  int component = -1;
};

struct RunEntry {
  EntryRef ref;
  std::string program, args;
  WizardText offer;
  bool wait = true;
  int component = -1;
};

struct UiOptions {
  bool backgroundWindow = false;
  uint32_t topColor = 0x800000, bottomColor = 0x100000, textColor = 0xFFFFFF;  // 0x00BBGGRR
  std::string fontFace = "Arial";
  int fontHeight = -40, fontWeight = 700;
  bool fontItalic = false;
  int32_t listBgColor = -1, listTextColor = -1;
  bool showDetails = false;
};

struct Product {
  std::string file;     // the description's path, as given (for messages)
  std::string baseDir;  // its folder: sources resolve against it
  ProductInfo info;
  std::vector<Language> languages;
  std::string encoding = "GBK";
  // Overrides per language: name -> text, with the place of the text.
  std::map<std::string, std::pair<std::string, EntryRef>> messages[LANGUAGE_COUNT];
  std::string license;  // resolved path; empty: no license page
  EntryRef licenseRef;
  std::vector<Component> components;
  std::vector<SetupType> setupTypes;
  std::vector<FileEntry> files;
  std::vector<ShortcutEntry> shortcuts;
  std::vector<RegistryEntry> registry;
  std::vector<IniEntry> ini;
  std::vector<RunEntry> run;
  UiOptions ui;
};

// Throws ProductError naming the place.
[[noreturn]] void FailAt(const Product &p, const EntryRef &ref, const std::string &what);

// Reads and checks a parsed product description. `file` names it in errors.
Product ReadProduct(const JsonValue &root, const std::string &file, const std::string &baseDir);

// True when the parsed description is a product description.
bool IsProductDescription(const JsonValue &root);

}  // namespace satchel

#endif
