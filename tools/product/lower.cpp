#include "lower.h"

#include <filesystem>
#include <map>
#include <set>

#include "../../format/numbers.h"
#include "../../format/opcodes.h"
#include "../../format/records.h"
#include "../../format/ui_ids.h"
#include "../format/text.h"
#include "assembly.h"
#include "messages.h"
#include "paths.h"

namespace satchel {

using nlohmann::json;

namespace {

constexpr uint32_t kHKCU = 0x80000001u, kHKLM = 0x80000002u;
constexpr const char *kUninstaller = "uninstall.exe";
// Scratch variables of the generated code (0..19 are free for scripts; 0
// names the file in the extraction's message).
enum { V_WINDOW = 10, V_LOCATION = 11, V_EXIT = 12, V_PROBE = 13 };
enum { VAR_OUTDIR_NUMBER = 22 };
// WM_SETTEXT, and the send-message mode that passes lParam as text.
enum { WM_SETTEXT_MESSAGE = 12, SEND_LPARAM_TEXT = 2 };
// Message box styles: Yes/No with a question icon, silent answer No; Abort/
// Retry/Ignore with a warning icon, silent answer Ignore.
constexpr int64_t kAskYesNo = 0x4 | 0x20 | (7 << 21);
constexpr int64_t kRetryBox = 0x2 | 0x30 | (5 << 21);
enum { ANSWER_YES = 6 };

std::string UninstallKey(const Product &p) { return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + p.info.id; }
uint32_t ScopeRoot(const Product &p) { return p.info.scope == SCOPE_MACHINE ? kHKLM : kHKCU; }
uint32_t RootOf(const Product &p, RegRoot root) {
  return root == REGROOT_HKCU ? kHKCU : root == REGROOT_HKLM ? kHKLM : ScopeRoot(p);
}
std::string Inst(const std::string &rel) { return rel.empty() ? "${INSTDIR}" : "${INSTDIR}\\" + EscapeText(rel); }
std::string Parent(const std::string &rel) {
  size_t slash = rel.rfind('\\');
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}
std::string Base(const std::string &rel) {
  size_t slash = rel.rfind('\\');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}
std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}
std::string StartMenuDir(const Product &p) {
  return "$<2,23>" + (p.info.startMenuFolder.empty() ? "" : "\\" + EscapeText(p.info.startMenuFolder));
}
std::string LinkPath(const Product &p, const ShortcutEntry &s) {
  std::string name = EscapeText(s.name) + ".lnk";
  return s.location == SHORTCUT_DESKTOP ? "$<16,25>\\" + name : StartMenuDir(p) + "\\" + name;
}

int Number(const char *name) { return FindMessage(name)->number; }
Effect MakeEffect(Effect::Kind kind) {
  Effect e;
  e.kind = kind;
  return e;
}
std::string LangText(const char *name) { return "$[" + std::to_string(Number(name)) + "]"; }

}  // namespace

std::vector<Effect> LowerProduct(const Product &p, const std::vector<InstallFile> &files) {
  std::vector<Effect> out;
  std::map<std::string, const InstallFile *> installed;  // lower-case dest -> file
  for (auto &f : files) installed[Lower(f.dest)] = &f;
  auto mustBeInstalled = [&](const std::string &rel, const EntryRef &ref, const char *what) {
    if (!installed.count(Lower(rel)))
      FailAt(p, ref, std::string(what) + " \"" + rel + "\" is nothing the setup installs; expected a file listed by \"files\"");
  };
  if (!p.info.icon.empty()) mustBeInstalled(p.info.icon, p.info.iconRef, "the icon");
  if (installed.count(kUninstaller))
    FailAt(p, p.files[installed[kUninstaller]->entry].ref,
           "writes \"uninstall.exe\", which the setup writes itself; expected another name");

  out.push_back(MakeEffect(Effect::INSTALL_DIR));
  // Folders: each the first time a component needs it, parents first.
  std::set<std::pair<int, std::string>> made;
  for (auto &f : files) {
    int component = p.files[f.entry].component;
    std::vector<std::string> chain;
    for (std::string d = Parent(f.dest); !d.empty(); d = Parent(d)) chain.insert(chain.begin(), d);
    for (auto &d : chain)
      if (made.insert({component, Lower(d)}).second) {
        Effect e = MakeEffect(Effect::DIR);
        e.component = component;
        e.path = d;
        out.push_back(e);
      }
    Effect e = MakeEffect(Effect::FILE);
    e.component = component;
    e.file = &f;
    out.push_back(e);
  }
  std::map<std::string, const ShortcutEntry *> links;
  std::set<int> linkDirMade;
  for (auto &s : p.shortcuts) {
    mustBeInstalled(s.target, s.ref, "the target");
    if (s.hasIcon) mustBeInstalled(s.icon, s.ref, "the icon");
    std::string path = LinkPath(p, s);
    auto [it, fresh] = links.emplace(Lower(path), &s);
    if (!fresh) FailAt(p, s.ref, "writes the same shortcut as " + it->second->ref.entry + "; expected each target written by one entry");
    if (s.location == SHORTCUT_START_MENU && linkDirMade.insert(s.component).second) {
      Effect d = MakeEffect(Effect::LINK_DIR);
      d.component = s.component;
      d.path = StartMenuDir(p);
      out.push_back(d);
    }
    Effect e = MakeEffect(Effect::LINK);
    e.component = s.component;
    e.path = path;
    e.link = &s;
    out.push_back(e);
  }
  std::map<std::string, const RegistryEntry *> values;
  std::set<std::pair<int, std::string>> keys;
  for (auto &r : p.registry) {
    uint32_t root = RootOf(p, r.root);
    std::string id = std::to_string(root) + ":" + Lower(r.key) + "\\\\" + Lower(r.name);
    auto [it, fresh] = values.emplace(id, &r);
    if (!fresh) FailAt(p, r.ref, "writes the same value as " + it->second->ref.entry + "; expected each target written by one entry");
    if (Lower(r.key) == Lower(UninstallKey(p)) && root == ScopeRoot(p))
      FailAt(p, r.ref, "writes into the uninstall entry, which the setup writes itself; expected another key");
    if (keys.insert({r.component, std::to_string(root) + ":" + Lower(r.key)}).second) {
      Effect k = MakeEffect(Effect::REG_KEY);
      k.component = r.component;
      k.root = root;
      k.key = r.key;
      out.push_back(k);
    }
    Effect e = MakeEffect(Effect::REG_VALUE);
    e.component = r.component;
    e.root = root;
    e.reg = &r;
    out.push_back(e);
  }
  std::map<std::string, const IniEntry *> iniKeys;
  for (auto &i : p.ini) {
    auto [it, fresh] = iniKeys.emplace(Lower(i.file) + "|" + Lower(i.section) + "|" + Lower(i.key), &i);
    if (!fresh) FailAt(p, i.ref, "writes the same key as " + it->second->ref.entry + "; expected each target written by one entry");
    if (installed.count(Lower(i.file)) == 0)
      for (std::string d = Parent(i.file); !d.empty(); d = Parent(d))
        if (made.insert({i.component, Lower(d)}).second) {
          Effect e = MakeEffect(Effect::DIR);
          e.component = i.component;
          e.path = d;
          out.push_back(e);
        }
    Effect e = MakeEffect(Effect::INI);
    e.component = i.component;
    e.ini = &i;
    out.push_back(e);
  }
  for (auto &r : p.run) {
    mustBeInstalled(r.program, r.ref, "the program");
    Effect e = MakeEffect(Effect::RUN);
    e.component = r.component;
    e.run = &r;
    out.push_back(e);
  }
  return out;
}

namespace {

struct Emitter {
  const Product &p;
  const std::vector<InstallFile> &files;
  const std::vector<Effect> &effects;
  std::string outdir;  // the folder OUTDIR holds in the code being emitted

  void SetOutdir(Assembly &a, const std::string &escaped) {
    if (outdir == escaped) return;
    a.Emit(OP_STR_COPY, {Var(VAR_OUTDIR_NUMBER), Text(escaped), Raw(0), Raw(0)});
    outdir = escaped;
  }

  // Title and subtitle of the header band, from a page's pre callback.
  void Header(Assembly &a, const std::string &label, const char *title, const char *subtitle) {
    a.Define(label);
    for (auto [control, text] : {std::pair<int, const char *>{IDC_HEADER_TITLE, title}, {IDC_HEADER_SUBTITLE, subtitle}}) {
      a.Emit(OP_GET_DLG_ITEM, {Var(V_WINDOW), Text("${MAIN_WINDOW}"), Int(control)});
      a.Emit(OP_SEND_MESSAGE, {Var(V_PROBE), Text("${" + std::to_string(V_WINDOW) + "}"), Int(WM_SETTEXT_MESSAGE), Text("0"),
                               Text(LangText(text)), Int(SEND_LPARAM_TEXT)});
    }
    a.Emit(OP_RETURN, {});
  }

  void Install(Assembly &a, const Effect &e) {
    switch (e.kind) {
      case Effect::INSTALL_DIR: {
        uint32_t root = ScopeRoot(p);
        std::string key = EscapeText(UninstallKey(p));
        // An earlier version: its own uninstaller removes what it installed.
        std::string skip = a.NewLabel("no_earlier");
        std::string location = "${" + std::to_string(V_LOCATION) + "}";
        a.Emit(OP_READ_REG, {Var(V_LOCATION), Int((int32_t)root), Text(key), Text("InstallLocation"), Int(0)});
        a.Emit(OP_STR_CMP, {Text(location), Text(""), Label(skip), Int(0), Int(0)});
        a.Emit(OP_IF_FILE_EXISTS, {Text(location + "\\" + kUninstaller), Int(0), Label(skip)});
        SetOutdir(a, "${TEMP}");
        a.Emit(OP_EXEC, {Text("\"" + location + "\\" + kUninstaller + "\" /S _?=" + location + "\\"), Var(V_EXIT), Int(1)});
        a.Emit(OP_DELETE_FILE, {Text(location + "\\" + kUninstaller), Int(DELETE_SIMPLE)});
        a.Emit(OP_REMOVE_DIR, {Text(location), Int(DELETE_DIRECTORY)});
        a.Define(skip);
        a.Emit(OP_CREATE_DIR, {Text("${INSTDIR}"), Int(0)});
        a.Emit(OP_EMIT_UNINSTALLER, {Text(std::string("${INSTDIR}\\") + kUninstaller), Label("uninstaller"), Int(0)});
        auto str = [&](const char *name, const std::string &value) {
          a.Emit(OP_WRITE_REG, {Int((int32_t)root), Text(key), Text(name), Text(value), Int(REG_KIND_STRING), Int(1)});
        };
        auto dword = [&](const char *name, int64_t value) {
          a.Emit(OP_WRITE_REG, {Int((int32_t)root), Text(key), Text(name), Text(std::to_string(value)), Int(REG_KIND_NUMBER), Int(4)});
        };
        uint64_t bytes = 0;
        for (auto &f : files) bytes += f.size;
        std::string uninstaller = std::string("${INSTDIR}\\") + kUninstaller;
        str("DisplayName", EscapeText(p.info.name));
        str("DisplayVersion", EscapeText(p.info.version));
        str("Publisher", EscapeText(p.info.publisher));
        str("URLInfoAbout", EscapeText(p.info.url));
        str("DisplayIcon", p.info.icon.empty() ? uninstaller : Inst(p.info.icon));
        str("UninstallString", "\"" + uninstaller + "\"");
        str("QuietUninstallString", "\"" + uninstaller + "\" /S");
        str("InstallLocation", "${INSTDIR}");
        dword("EstimatedSize", (int64_t)((bytes + 1023) / 1024));
        dword("NoModify", 1);
        dword("NoRepair", 1);
        break;
      }
      case Effect::DIR:
        a.Emit(OP_CREATE_DIR, {Text(Inst(e.path)), Int(0)});
        break;
      case Effect::FILE: {
        const InstallFile &f = *e.file;
        Overwrite policy = p.files[f.entry].overwrite;
        int mode = policy == OVERWRITE_NEVER ? EXTRACT_KEEP : policy == OVERWRITE_IF_NEWER ? EXTRACT_IF_NEWER : EXTRACT_OVERWRITE;
        SetOutdir(a, Inst(Parent(f.dest)));
        a.Emit(OP_EXTRACT_FILE, {Int(mode | kRetryBox << 3), Text(EscapeText(Base(f.dest))), FileData(f.source),
                                 Int((int32_t)(uint32_t)f.fileTime), Int((int32_t)(uint32_t)(f.fileTime >> 32)),
                                 Text(LangText("fileWriteFailed") + "\r\n${0}\r\n" + LangText("fileWriteHint"))});
        break;
      }
      case Effect::LINK_DIR:
        a.Emit(OP_CREATE_DIR, {Text(e.path), Int(0)});
        break;
      case Effect::LINK: {
        const ShortcutEntry &s = *e.link;
        SetOutdir(a, Inst(s.hasWorkingDir ? s.workingDir : Parent(s.target)));
        std::string icon = s.hasIcon ? s.icon : !p.info.icon.empty() ? p.info.icon : s.target;
        a.Emit(OP_CREATE_SHORTCUT, {Text(e.path), Text(Inst(s.target)), Text(ExpandPlaceholders(s.args, p.info)),
                                    Text(Inst(icon)), Int(s.iconIndex), Text(ExpandPlaceholders(s.description, p.info))});
        break;
      }
      case Effect::REG_KEY:
        break;
      case Effect::REG_VALUE: {
        const RegistryEntry &r = *e.reg;
        // A number operand is text the runtime parses.
        Operand value = r.type == REGTYPE_DWORD ? Text(std::to_string((int32_t)r.dword)) : Text(ExpandPlaceholders(r.text, p.info));
        a.Emit(OP_WRITE_REG, {Int((int32_t)e.root), Text(ExpandPlaceholders(r.key, p.info)), Text(ExpandPlaceholders(r.name, p.info)),
                              value, Int(r.type == REGTYPE_DWORD ? REG_KIND_NUMBER : REG_KIND_STRING),
                              Int(r.type == REGTYPE_DWORD ? 4 : r.type == REGTYPE_EXPAND ? 2 : 1)});
        break;
      }
      case Effect::INI: {
        const IniEntry &i = *e.ini;
        a.Emit(OP_WRITE_INI, {Text(ExpandPlaceholders(i.section, p.info)), Text(ExpandPlaceholders(i.key, p.info)),
                              Text(ExpandPlaceholders(i.value, p.info)), Text(Inst(i.file)), Int(1)});
        break;
      }
      case Effect::RUN: {
        const RunEntry &r = *e.run;
        if (!r.offer.empty()) break;  // offered on the completion page
        std::string skip = a.NewLabel("not_installed");
        a.Emit(OP_IF_FILE_EXISTS, {Text(Inst(r.program)), Int(0), Label(skip)});
        SetOutdir(a, Inst(Parent(r.program)));
        a.Emit(OP_EXEC, {Text(Command(r)), Var(V_EXIT), Int(r.wait ? 1 : 0)});
        a.Define(skip);
        outdir.clear();  // a jump may pass the folder change
        break;
      }
    }
  }

  std::string Command(const RunEntry &r) {
    std::string args = ExpandPlaceholders(r.args, p.info);
    return "\"" + Inst(r.program) + "\"" + (args.empty() ? "" : " " + args);
  }

  // The removal of one effect, for the uninstaller (run in reverse order).
  void Remove(Assembly &a, const Effect &e) {
    switch (e.kind) {
      case Effect::INSTALL_DIR:
        a.Emit(OP_DELETE_FILE, {Text(std::string("${INSTDIR}\\") + kUninstaller), Int(0)});
        a.Emit(OP_REMOVE_DIR, {Text("${INSTDIR}"), Int(DELETE_DIRECTORY)});
        a.Emit(OP_DELETE_REG, {None(), Int((int32_t)ScopeRoot(p)), Text(EscapeText(UninstallKey(p))), Text(""), Int(1)});
        break;
      case Effect::DIR:
        a.Emit(OP_REMOVE_DIR, {Text(Inst(e.path)), Int(DELETE_DIRECTORY)});
        break;
      // Names hold no wildcards (refused when read), so the logged
      // deletion removes exactly the one file.
      case Effect::FILE:
        a.Emit(OP_DELETE_FILE, {Text(Inst(e.file->dest)), Int(0)});
        break;
      case Effect::LINK_DIR:
        a.Emit(OP_REMOVE_DIR, {Text(e.path), Int(DELETE_DIRECTORY)});
        break;
      case Effect::LINK:
        a.Emit(OP_DELETE_FILE, {Text(e.path), Int(0)});
        break;
      case Effect::REG_KEY: {
        // The key and its parents, while each holds nothing; never a
        // first-level key such as Software.
        std::string key = ExpandPlaceholders(e.key, p.info);
        std::string done = a.NewLabel("key_kept");
        for (std::string k = key; k.find('\\') != std::string::npos; k = k.substr(0, k.rfind('\\'))) {
          a.Emit(OP_ENUM_REG, {Var(V_PROBE), Int((int32_t)e.root), Text(k), Text("0"), Int(0)});
          a.Emit(OP_STR_CMP, {Text("${" + std::to_string(V_PROBE) + "}"), Text(""), Int(0), Label(done), Int(0)});
          a.Emit(OP_ENUM_REG, {Var(V_PROBE), Int((int32_t)e.root), Text(k), Text("0"), Int(1)});
          a.Emit(OP_STR_CMP, {Text("${" + std::to_string(V_PROBE) + "}"), Text(""), Int(0), Label(done), Int(0)});
          a.Emit(OP_DELETE_REG, {None(), Int((int32_t)e.root), Text(k), Text(""), Int(3)});
        }
        a.Define(done);
        break;
      }
      case Effect::REG_VALUE:
        a.Emit(OP_DELETE_REG, {None(), Int((int32_t)e.root), Text(ExpandPlaceholders(e.reg->key, p.info)),
                               Text(ExpandPlaceholders(e.reg->name, p.info)), Int(0)});
        break;
      case Effect::INI: {
        const IniEntry &i = *e.ini;
        std::string file = Inst(i.file);
        a.Emit(OP_WRITE_INI, {Text(ExpandPlaceholders(i.section, p.info)), Text(ExpandPlaceholders(i.key, p.info)), Raw(0),
                              Text(file), Int(0)});
        a.Emit(OP_WRITE_INI, {Raw(0), Raw(0), Raw(0), Text(file), Int(0)});  // flush
        // A file left with section headers and blank lines only goes.
        std::string loop = a.NewLabel("ini_line"), empty = a.NewLabel("ini_empty"), keep = a.NewLabel("ini_keep"),
                    done = a.NewLabel("ini_done");
        std::string probe = "${" + std::to_string(V_PROBE) + "}";
        a.Emit(OP_FILE_OPEN, {Var(V_WINDOW), Int(-2147483647LL - 1), Int(3), Text(file)});
        a.Emit(OP_STR_CMP, {Text("${" + std::to_string(V_WINDOW) + "}"), Text(""), Label(done), Int(0), Int(0)});
        a.Define(loop);
        a.Emit(OP_FILE_READ, {Var(V_WINDOW), Var(V_PROBE), Text("1023"), Int(0)});
        a.Emit(OP_STR_CMP, {Text(probe), Text(""), Label(empty), Int(0), Int(0)});
        a.Emit(OP_STR_COPY, {Var(V_PROBE), Text(probe), Text("1"), Text("0")});
        a.Emit(OP_STR_CMP, {Text(probe), Text("["), Label(loop), Int(0), Int(1)});
        a.Emit(OP_STR_CMP, {Text(probe), Text("\r"), Label(loop), Int(0), Int(1)});
        a.Emit(OP_STR_CMP, {Text(probe), Text("\n"), Label(loop), Label(keep), Int(1)});
        a.Define(empty);
        a.Emit(OP_FILE_CLOSE, {Var(V_WINDOW)});
        a.Emit(OP_DELETE_FILE, {Text(file), Int(DELETE_SIMPLE)});
        a.Emit(OP_JUMP, {Label(done)});
        a.Define(keep);
        a.Emit(OP_FILE_CLOSE, {Var(V_WINDOW)});
        a.Define(done);
        break;
      }
      case Effect::RUN:
        break;
    }
  }
};

json LanguageTables(const Product &p, bool uninstaller) {
  json tables = json::array();
  for (Language lang : p.languages) {
    json strings = json::object();
    for (const Message *m = kMessages; m->name; m++) {
      if (m->number < 0) continue;
      std::string text = m->text[lang];
      EntryRef ref{std::string("built-in message ") + m->name + " (" + LanguageCode(lang) + ")", {}};
      auto over = p.messages[lang].find(m->name);
      if (over != p.messages[lang].end()) {
        text = over->second.first;
        ref = over->second.second;
      }
      if (uninstaller && m->number == LS_CAPTION) {
        const Message *u = FindMessage("uninstallCaption");
        auto o = p.messages[lang].find(u->name);
        text = o != p.messages[lang].end() ? o->second.first : u->text[lang];
      }
      std::string expanded = ExpandPlaceholders(text, p.info), stored, error;
      if (!EncodeText(expanded, p.encoding, stored, error))
        FailAt(p, ref, "does not fit the encoding " + p.encoding + " (" + error + "); expected " +
                           (lang == LANG_ZH_CN ? "\"GBK\" for zh-CN" : "a code page holding the text"));
      strings[std::to_string(m->number)] = expanded;
    }
    tables.push_back({{"id", LanguageId(lang)}, {"strings", strings}});
  }
  return tables;
}

json Page(const char *kind, const char *caption, const char *next, json flags) {
  json page = {{"kind", kind}, {"caption", {{"lang", Number(caption)}}}, {"next", {{"lang", Number(next)}}},
               {"back", {{"lang", Number("buttonBack")}}}, {"cancel", {{"lang", Number("buttonCancel")}}}};
  if (!flags.is_null()) page["flags"] = flags;
  return page;
}

json Ui(const Product &p, json d) {
  const UiOptions &o = p.ui;
  if (o.backgroundWindow) {
    d["bgTopColor"] = o.topColor;
    d["bgBottomColor"] = o.bottomColor;
    d["bgTextColor"] = o.textColor;
    d["backgroundFont"] = {{"height", o.fontHeight}, {"weight", o.fontWeight}, {"italic", o.fontItalic ? 1 : 0},
                           {"charSet", 1}, {"faceName", o.fontFace}};
  }
  if (o.listBgColor >= 0) d["listBgColor"] = o.listBgColor;
  if (o.listTextColor >= 0) d["listTextColor"] = o.listTextColor;
  json flags = json::array();
  if (o.showDetails) flags.push_back("SH_DETAILS_SHOWN");
  // The progress bar takes the detail list's colours.
  if (o.listBgColor >= 0 || o.listTextColor >= 0) flags.push_back("SH_PROGRESS_COLORS");
  if (!flags.empty()) d["flags"] = flags;
  return d;
}

std::string Absolute(const std::string &path) { return std::filesystem::absolute(path).lexically_normal().string(); }

}  // namespace

json EmitProduct(const Product &p, const std::vector<InstallFile> &files, const std::vector<Effect> &effects) {
  Emitter em{p, files, effects, ""};
  bool machine = p.info.scope == SCOPE_MACHINE;
  for (auto &c : p.components)
    for (const std::string *t : {&c.name, &c.description, &c.group}) {
      std::string stored, error;
      if (!ToCodePage(*t, p.encoding, stored, error)) FailAt(p, c.ref, "\"" + *t + "\" does not fit the encoding " + p.encoding);
    }

  // ---- installer
  json d;
  d["encoding"] = p.encoding;
  d = Ui(p, d);
  d["installDirRegistry"] = {{"root", machine ? "HKLM" : "HKCU"}, {"key", UninstallKey(p)}, {"value", "InstallLocation"}};
  d["defaultInstallDir"] = std::string(p.info.programFiles ? "$<'&','&'>" : "$<28,28>") + "\\" + EscapeText(p.info.installPath);
  d["installDirSuffix"] = EscapeText(Base(p.info.installPath));
  d["languages"] = LanguageTables(p, false);
  d["languageStringCount"] = FIRST_PAGE_STRING + 51;

  Assembly a;
  json pages = json::array();
  bool first = true;
  auto flagsOf = [&](json normal) {
    json f = first ? json{"PF_NEXT_ENABLED", "PF_CANCEL_ENABLED"} : normal;
    first = false;
    return f;
  };
  std::vector<std::tuple<std::string, const char *, const char *>> headers;
  if (!p.license.empty()) {
    json page = Page("PAGE_LICENSE", "licenseCaption", "buttonNext", json{"PF_LICENSE_CHECK", "PF_CANCEL_ENABLED"});
    first = false;
    page["text"] = {{"lang", Number("licenseText")}};
    page["params"] = {{{"licenseFile", Absolute(p.license)}}, {{"lang", Number("licenseAccept")}}};
    page["pre"] = "header_license";
    headers.emplace_back("header_license", "licenseTitle", "licenseSubtitle");
    pages.push_back(page);
  }
  if (p.components.size() > 1) {
    json page = Page("PAGE_COMPONENTS", "componentsCaption", "buttonNext",
                     flagsOf({"PF_NEXT_ENABLED", "PF_CANCEL_ENABLED", "PF_BACK_SHOWN", "PF_BACK_ENABLED"}));
    page["text"] = {{"lang", Number("componentsText")}};
    page["params"] = {{{"lang", Number("componentsTypeLabel")}}, {{"lang", Number("componentsTreeLabel")}}, "",
                      {{"lang", Number("componentsTreeOnlyLabel")}}};
    page["pre"] = "header_components";
    headers.emplace_back("header_components", "componentsTitle", "componentsSubtitle");
    pages.push_back(page);
  }
  {
    json page = Page("PAGE_DIRECTORY", "directoryCaption", "buttonInstall",
                     flagsOf({"PF_NEXT_ENABLED", "PF_CANCEL_ENABLED", "PF_BACK_SHOWN", "PF_BACK_ENABLED"}));
    page["text"] = {{"lang", Number("directoryText")}};
    page["params"] = {{{"lang", Number("directoryFrame")}}, {{"lang", Number("directoryBrowse")}},
                      {{"lang", Number("directoryBrowseTitle")}}, "INSTDIR"};
    page["pre"] = "header_directory";
    headers.emplace_back("header_directory", "directoryTitle", "directorySubtitle");
    pages.push_back(page);
  }
  {
    json page = Page("PAGE_INSTFILES", "installCaption", "buttonNext", 0);
    page["params"] = {{{"lang", Number("showDetails")}}, {{"lang", Number("installDone")}}};
    page["pre"] = "header_install";
    headers.emplace_back("header_install", "installTitle", "installSubtitle");
    pages.push_back(page);
  }
  bool offers = false;
  for (auto &r : p.run) offers = offers || !r.offer.empty();
  {
    json page = Page("PAGE_COMPLETED", "finishCaption", "buttonFinish", json{"PF_NEXT_ENABLED"});
    page["pre"] = "header_finish";
    if (offers) page["leave"] = "offers";
    headers.emplace_back("header_finish", "finishTitle", "finishSubtitle");
    pages.push_back(page);
  }
  d["pages"] = pages;

  // Sections: the hidden first one, one per component (groups as written),
  // the hidden last one with the programs to run.
  json sections = json::array();
  uint32_t allTypes = 0xFFFFFFFFu;
  sections.push_back({{"name", 0}, {"text", ""}, {"flags", {"SF_SELECTED"}}, {"setupTypes", allTypes}, {"code", "always"}});
  std::set<std::string> groupsDone;
  auto componentSection = [&](size_t i) {
    const Component &c = p.components[i];
    uint32_t mask = 0;
    for (size_t t = 0; t < p.setupTypes.size(); t++)
      for (int k : p.setupTypes[t].components)
        if (k == (int)i) mask |= 1u << t;
    json flags = json::array();
    if (c.selected) flags.push_back("SF_SELECTED");
    if (c.required) {
      flags.push_back("SF_READ_ONLY");
      mask = allTypes;
    }
    uint64_t bytes = 0;
    for (auto &f : files)
      if (p.files[f.entry].component == (int)i) bytes += f.size;
    return json{{"name", EscapeText(c.name)}, {"text", c.name}, {"flags", flags}, {"setupTypes", mask},
                {"code", "component_" + std::to_string(i)}, {"sizeKb", (bytes + 1023) / 1024}};
  };
  for (size_t i = 0; i < p.components.size(); i++) {
    const Component &c = p.components[i];
    if (c.group.empty()) {
      sections.push_back(componentSection(i));
      continue;
    }
    if (!groupsDone.insert(c.group).second) continue;
    json members = json::array();
    for (size_t j = i; j < p.components.size(); j++)
      if (p.components[j].group == c.group) members.push_back(componentSection(j));
    sections.push_back({{"name", EscapeText(c.group)}, {"text", c.group}, {"flags", {"SF_EXPANDED"}}, {"sections", members}});
  }
  sections.push_back({{"name", 0}, {"text", ""}, {"flags", {"SF_SELECTED"}}, {"setupTypes", allTypes}, {"code", "finish"}});
  d["sections"] = sections;
  if (!p.setupTypes.empty()) {
    json types = json::object();
    for (size_t t = 0; t < p.setupTypes.size(); t++) types[std::to_string(t)] = EscapeText(p.setupTypes[t].name);
    types["32"] = {{"lang", Number("setupTypeCustom")}};
    d["setupTypes"] = types;
  }

  // Code.
  if (machine) {
    a.Define("init");
    a.Emit(OP_SET_FLAG, {Int(RF_ALL_USERS), Text("1")});
    a.Emit(OP_RETURN, {});
    d["callbacks"] = {{"CB_INIT", "init"}};
  }
  for (auto &[label, title, subtitle] : headers) em.Header(a, label, title, subtitle);
  // The first section lays down the install directory and the files of no
  // component; each component's section its files, then its other entries;
  // the last one the other entries of no component (after every file they
  // may name), then the programs to run.
  auto fileKind = [](const Effect &e) { return e.kind == Effect::INSTALL_DIR || e.kind == Effect::DIR || e.kind == Effect::FILE; };
  for (int section = -1; section < (int)p.components.size(); section++) {
    a.Define(section < 0 ? "always" : "component_" + std::to_string(section));
    em.outdir.clear();
    for (auto &e : effects)
      if (e.component == section && e.kind != Effect::RUN && (section >= 0 || fileKind(e))) em.Install(a, e);
    a.Emit(OP_RETURN, {});
  }
  a.Define("finish");
  em.outdir.clear();
  for (auto &e : effects)
    if (e.component < 0 && !fileKind(e) && e.kind != Effect::RUN) em.Install(a, e);
  for (auto &e : effects)
    if (e.kind == Effect::RUN) em.Install(a, e);
  a.Emit(OP_RETURN, {});
  if (offers) {
    a.Define("offers");
    for (auto &r : p.run) {
      if (r.offer.empty()) continue;
      std::string skip = a.NewLabel("not_offered"), start = a.NewLabel("start");
      a.Emit(OP_IF_FILE_EXISTS, {Text(Inst(r.program)), Int(0), Label(skip)});
      a.Emit(OP_MESSAGE_BOX, {Int(kAskYesNo), Text(ExpandPlaceholders(r.offer, p.info)), Int(ANSWER_YES), Label(start),
                              Int(0), Int(0)});
      a.Emit(OP_JUMP, {Label(skip)});
      a.Define(start);
      em.outdir.clear();
      em.SetOutdir(a, Inst(Parent(r.program)));
      a.Emit(OP_EXEC, {Text(em.Command(r)), Var(V_EXIT), Int(r.wait ? 1 : 0)});
      a.Define(skip);
    }
    a.Emit(OP_RETURN, {});
  }
  d["code"] = a.code;

  // ---- uninstaller
  json u;
  u["encoding"] = p.encoding;
  u = Ui(p, u);
  u["languages"] = LanguageTables(p, true);
  u["languageStringCount"] = FIRST_PAGE_STRING + 51;
  Assembly b;
  json upages = json::array();
  {
    json page = Page("PAGE_UNINSTALL_CONFIRM", "confirmCaption", "buttonUninstall", json{"PF_NEXT_ENABLED", "PF_CANCEL_ENABLED"});
    page["text"] = {{"lang", Number("confirmText")}};
    page["params"] = {{{"lang", Number("confirmFolderLabel")}}, 0, 0, "INSTDIR"};
    page["pre"] = "header_confirm";
    upages.push_back(page);
    page = Page("PAGE_INSTFILES", "uninstallingCaption", "buttonNext", 0);
    page["params"] = {{{"lang", Number("showDetails")}}, {{"lang", Number("uninstallDone")}}};
    page["pre"] = "header_uninstalling";
    upages.push_back(page);
    page = Page("PAGE_COMPLETED", "uninstallFinishCaption", "buttonFinish", json{"PF_NEXT_ENABLED"});
    page["pre"] = "header_uninstalled";
    upages.push_back(page);
  }
  u["pages"] = upages;
  u["sections"] = json::array({{{"name", 0}, {"text", ""}, {"flags", {"SF_SELECTED"}}, {"code", "remove"}}});
  if (machine) {
    b.Define("init");
    b.Emit(OP_SET_FLAG, {Int(RF_ALL_USERS), Text("1")});
    b.Emit(OP_RETURN, {});
    u["callbacks"] = {{"CB_INIT", "init"}};
  }
  em.Header(b, "header_confirm", "confirmTitle", "confirmSubtitle");
  em.Header(b, "header_uninstalling", "uninstallingTitle", "uninstallingSubtitle");
  em.Header(b, "header_uninstalled", "uninstallFinishTitle", "uninstallFinishSubtitle");
  b.Define("remove");
  // Nothing of the install directory may stay the working folder.
  b.Emit(OP_STR_COPY, {Var(VAR_OUTDIR_NUMBER), Text("${TEMP}"), Raw(0), Raw(0)});
  for (auto it = effects.rbegin(); it != effects.rend(); ++it) em.Remove(b, *it);
  b.Emit(OP_RETURN, {});
  u["code"] = b.code;
  d["uninstaller"] = {{"payload", u}};
  return d;
}

json ProductToLowLevel(const JsonValue &root, const std::string &file, const std::string &baseDir) {
  Product p = ReadProduct(root, file, baseDir);
  std::vector<InstallFile> files = ExpandFiles(p);
  for (auto &f : files) f.source = Absolute(f.source);
  std::vector<Effect> effects = LowerProduct(p, files);
  return EmitProduct(p, files, effects);
}

bool PatchExecutionLevel(std::vector<uint8_t> &image, bool requireAdministrator, std::string &error) {
  static const std::string kLevel = "level=\"";
  std::string text(image.begin(), image.end());
  size_t start = text.find("<requestedExecutionLevel");
  if (start == std::string::npos) {
    error = "the runtime's manifest declares no requestedExecutionLevel";
    return false;
  }
  size_t end = text.find("/>", start);
  size_t level = text.find(kLevel, start);
  if (end == std::string::npos || level == std::string::npos || level > end) {
    error = "the runtime's manifest has a requestedExecutionLevel without a level";
    return false;
  }
  // The element keeps its length: the attributes are rewritten and padded
  // with spaces (uiAccess="false" is the default and may go).
  std::string element = "<requestedExecutionLevel level=\"" +
                        std::string(requireAdministrator ? "requireAdministrator" : "asInvoker") + "\"";
  std::string old = text.substr(start, end - start);
  size_t ui = old.find("uiAccess=\"");
  std::string withUi = element + " uiAccess=\"false\"";
  std::string chosen = withUi.size() <= old.size() ? withUi : element;
  if (ui == std::string::npos) chosen = element;
  if (chosen.size() > old.size()) {
    error = "the runtime's manifest leaves no room for the execution level";
    return false;
  }
  chosen.resize(old.size(), ' ');
  std::copy(chosen.begin(), chosen.end(), image.begin() + (long)start);
  return true;
}

}  // namespace satchel
