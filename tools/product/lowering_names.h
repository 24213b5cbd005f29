// Names and numbers shared by the lowering and the emitters: registry roots,
// the uninstall key, install-relative paths in the escape syntax, the
// scratch variables of the generated code.
#ifndef SATCHEL_TOOLS_PRODUCT_LOWERING_NAMES_H
#define SATCHEL_TOOLS_PRODUCT_LOWERING_NAMES_H

#include <cstdint>
#include <string>

#include "lower.h"
#include "messages.h"
#include "paths.h"

namespace satchel {
namespace lowering {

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

inline std::string UninstallKey(const Product &p) { return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + p.info.id; }
inline uint32_t ScopeRoot(const Product &p) { return p.info.scope == SCOPE_MACHINE ? kHKLM : kHKCU; }
inline uint32_t RootOf(const Product &p, RegRoot root) {
  return root == REGROOT_HKCU ? kHKCU : root == REGROOT_HKLM ? kHKLM : ScopeRoot(p);
}
inline std::string Inst(const std::string &rel) { return rel.empty() ? "${INSTDIR}" : "${INSTDIR}\\" + EscapeText(rel); }
inline std::string Parent(const std::string &rel) {
  size_t slash = rel.rfind('\\');
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}
inline std::string Base(const std::string &rel) {
  size_t slash = rel.rfind('\\');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}
inline std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}
inline std::string StartMenuDir(const Product &p) {
  return "$<2,23>" + (p.info.startMenuFolder.empty() ? "" : "\\" + EscapeText(p.info.startMenuFolder));
}
inline std::string LinkPath(const Product &p, const ShortcutEntry &s) {
  std::string name = EscapeText(s.name) + ".lnk";
  return s.location == SHORTCUT_DESKTOP ? "$<16,25>\\" + name : StartMenuDir(p) + "\\" + name;
}

inline int Number(const char *name) { return FindMessage(name)->number; }
inline Effect MakeEffect(Effect::Kind kind) {
  Effect e;
  e.kind = kind;
  return e;
}
inline std::string LangText(const char *name) { return "$[" + std::to_string(Number(name)) + "]"; }

}  // namespace lowering
}  // namespace satchel

#endif
