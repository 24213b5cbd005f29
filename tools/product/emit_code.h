// The code of each effect: what the installer runs to create it and what
// the uninstaller runs to remove it, through the typed assembly.
#ifndef SATCHEL_TOOLS_PRODUCT_EMIT_CODE_H
#define SATCHEL_TOOLS_PRODUCT_EMIT_CODE_H

#include <string>
#include <vector>

#include "../../format/numbers.h"
#include "../../format/opcodes.h"
#include "../../format/records.h"
#include "../../format/ui_ids.h"
#include "assembly.h"
#include "lowering_names.h"
#include "messages.h"
#include "model.h"

namespace satchel {
namespace lowering {

struct Emitter {
  const Product &p;
  const std::vector<InstallFile> &files;
  const std::vector<Effect> &effects;
  std::string outdir;  // the folder OUTDIR holds in the code being emitted
  // The wizard's texts given per language, in the order of their language
  // strings from PAGE_STRING_END on.
  std::vector<const WizardText *> perLanguage;

  // A wizard text where the script shows it: its language string, or the
  // one text.
  Operand Shown(const WizardText &t) const {
    for (size_t i = 0; i < perLanguage.size(); i++)
      if (perLanguage[i] == &t) return Lang(PAGE_STRING_END + (int)i);
    return Text(ExpandPlaceholders(t.any, p.info));
  }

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
        if (!r.offer.empty()) break;  // offered when the wizard finishes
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

  // Deletes key, then each parent up to (not including) stop, while the key
  // has neither subkeys nor values; never a first-level key such as
  // Software. An empty stop goes as far up as that.
  void RemoveWhileEmpty(Assembly &a, uint32_t root, const std::string &key, const std::string &stop) {
    std::string done = a.NewLabel("key_kept");
    std::string probe = "${" + std::to_string(V_PROBE) + "}";
    for (std::string k = key; k.find('\\') != std::string::npos && k != stop; k = k.substr(0, k.rfind('\\'))) {
      a.Emit(OP_ENUM_REG, {Var(V_PROBE), Int((int32_t)root), Text(k), Text("0"), Int(0)});
      a.Emit(OP_STR_CMP, {Text(probe), Text(""), Int(0), Label(done), Int(0)});
      a.Emit(OP_ENUM_REG, {Var(V_PROBE), Int((int32_t)root), Text(k), Text("0"), Int(1)});
      a.Emit(OP_STR_CMP, {Text(probe), Text(""), Int(0), Label(done), Int(0)});
      a.Emit(OP_DELETE_REG, {None(), Int((int32_t)root), Text(k), Text(""), Int(3)});
    }
    a.Define(done);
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
        // A user's profile has no Uninstall key until a per-user product
        // makes one: the last such product to leave takes it along. The
        // machine's key belongs to the system and stays.
        if (p.info.scope == SCOPE_USER) {
          std::string entry = EscapeText(UninstallKey(p));
          std::string parent = entry.substr(0, entry.rfind('\\'));
          RemoveWhileEmpty(a, ScopeRoot(p), parent, parent.substr(0, parent.rfind('\\')));
        }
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
      case Effect::REG_KEY:
        RemoveWhileEmpty(a, e.root, ExpandPlaceholders(e.key, p.info), "");
        break;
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

}  // namespace lowering
}  // namespace satchel

#endif
