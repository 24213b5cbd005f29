#include "tables.h"

#include <cstdio>
#include <cstring>

#include "../../format/opcodes.h"
#include "../../format/records.h"

namespace satchel {

static const OpcodeInfo kOpcodes[] = {
#define SATCHEL_OPCODE_INFO(num, name, family, kinds) {num, #name, #family, kinds},
    SATCHEL_OPCODES(SATCHEL_OPCODE_INFO)
#undef SATCHEL_OPCODE_INFO
};

static_assert(sizeof kOpcodes / sizeof kOpcodes[0] == OP_LAST - OP_FIRST + 1,
              "the opcode list is dense");

const OpcodeInfo *FindOpcode(int number) {
  for (const OpcodeInfo &op : kOpcodes)
    if (op.number == number) return &op;
  return nullptr;
}

const OpcodeInfo *FindOpcode(const std::string &name) {
  for (const OpcodeInfo &op : kOpcodes)
    if (name == op.name) return &op;
  return nullptr;
}

static const struct {
  const char *name;
  int number;
} kRoles[] = {{"CMDLINE", VAR_CMDLINE}, {"INSTDIR", VAR_INSTDIR},         {"OUTDIR", VAR_OUTDIR},
              {"EXEDIR", VAR_EXEDIR},   {"LANGUAGE", VAR_LANGUAGE},       {"TEMP", VAR_TEMP},
              {"SCRATCH", VAR_SCRATCH}, {"MAIN_WINDOW", VAR_MAIN_WINDOW}, {"CLICK_TEXT", VAR_CLICK_TEXT}};

int RoleVariable(const std::string &name) {
  for (auto &r : kRoles)
    if (name == r.name) return r.number;
  return -1;
}

const char *RoleName(int number) {
  for (auto &r : kRoles)
    if (number == r.number) return r.name;
  return nullptr;
}

struct Constant {
  const char *name;
  int64_t value;
};

#define C(name) {#name, name}
static const Constant kConstants[] = {
    C(PH_UNINSTALLER), C(PH_SILENT), C(PH_NO_CRC), C(PH_FORCE_CRC),
    C(SH_DETAILS_SHOWN), C(SH_DETAILS_NEVER), C(SH_PROGRESS_COLORS), C(SH_SILENT),
    C(SH_SILENT_ALT), C(SH_AUTO_CLOSE), C(SH_NO_ROOT_DIR), C(SH_TREE_CUSTOM_ONLY),
    C(SH_TREE_READ_ONLY),
    C(BLOCK_PAGES), C(BLOCK_SECTIONS), C(BLOCK_INSTRUCTIONS), C(BLOCK_STRINGS),
    C(BLOCK_LANGTABLES), C(BLOCK_CTLCOLORS), C(BLOCK_BGFONT), C(BLOCK_DATA),
    C(CB_INIT), C(CB_INSTALL_SUCCESS), C(CB_INSTALL_FAILED), C(CB_USER_CANCEL), C(CB_GUI_INIT),
    C(CB_GUI_END), C(CB_MOUSE_OVER_SECTION), C(CB_VERIFY_INSTALL_DIR), C(CB_SELECTION_CHANGE),
    C(CB_REBOOT_FAILED),
    C(PAGE_LICENSE), C(PAGE_COMPONENTS), C(PAGE_DIRECTORY), C(PAGE_INSTFILES),
    C(PAGE_UNINSTALL_CONFIRM), C(PAGE_COMPLETED),
    C(PF_ACCEPTED), C(PF_NEXT_ENABLED), C(PF_CANCEL_ENABLED), C(PF_BACK_SHOWN),
    C(PF_LICENSE_CHECK), C(PF_BACK_ENABLED), C(PF_DIR_NEVER_BLOCKS),
    C(SF_SELECTED), C(SF_GROUP_START), C(SF_GROUP_END), C(SF_BOLD), C(SF_READ_ONLY),
    C(SF_EXPANDED), C(SF_PARTIAL), C(SF_PARTIAL_TOGGLE), C(SF_TEXT_CHANGED),
    C(VAR_CMDLINE), C(VAR_INSTDIR), C(VAR_OUTDIR), C(VAR_EXEDIR), C(VAR_LANGUAGE), C(VAR_TEMP),
    C(VAR_SCRATCH), C(VAR_MAIN_WINDOW), C(VAR_CLICK_TEXT),
    C(RF_AUTO_CLOSE), C(RF_ALL_USERS), C(RF_ERROR), C(RF_ABORTED), C(RF_REBOOT_NEEDED),
    C(RF_REBOOT_REQUESTED), C(RF_SILENT), C(RF_DIR_CHECK), C(RF_RTL), C(RF_EXIT_CODE),
    C(RF_COM_STATUS),
    C(CC_TEXT), C(CC_TEXT_SYSCOLOR), C(CC_BK), C(CC_BK_SYSCOLOR), C(CC_BRUSH),
    C(LOG_APPEND), C(LOG_TO_LIST), C(LOG_TO_STATUS),
    {"HKCR", 0x80000000LL}, {"HKCU", 0x80000001LL}, {"HKLM", 0x80000002LL}, {"HKU", 0x80000003LL},
    {"HKEY_CLASSES_ROOT", 0x80000000LL}, {"HKEY_CURRENT_USER", 0x80000001LL},
    {"HKEY_LOCAL_MACHINE", 0x80000002LL}, {"HKEY_USERS", 0x80000003LL},
    {"REG_SZ", 1}, {"REG_EXPAND_SZ", 2}, {"REG_BINARY", 3}, {"REG_DWORD", 4},
    {"MB_OK", 0}, {"MB_OKCANCEL", 1}, {"MB_ABORTRETRYIGNORE", 2}, {"MB_YESNOCANCEL", 3},
    {"MB_YESNO", 4}, {"MB_RETRYCANCEL", 5}, {"MB_ICONERROR", 0x10}, {"MB_ICONSTOP", 0x10},
    {"MB_ICONQUESTION", 0x20}, {"MB_ICONWARNING", 0x30}, {"MB_ICONEXCLAMATION", 0x30},
    {"MB_ICONINFORMATION", 0x40}, {"MB_DEFBUTTON2", 0x100}, {"MB_DEFBUTTON3", 0x200},
    {"MB_SETFOREGROUND", 0x10000}, {"MB_TOPMOST", 0x40000}, {"MB_RIGHT", 0x80000},
    {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6},
    {"IDNO", 7},
};
#undef C

bool FindConstant(const std::string &name, int64_t &value) {
  for (const Constant &c : kConstants)
    if (name == c.name) {
      value = c.value;
      return true;
    }
  return false;
}

static bool HasPrefix(const char *name, const std::string &prefix) {
  return std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

std::string FlagNames(uint32_t value, const std::string &prefix) {
  if (value == 0) return "0";
  std::string out;
  uint32_t rest = value;
  for (const Constant &c : kConstants) {
    uint32_t bit = (uint32_t)c.value;
    if (!HasPrefix(c.name, prefix) || bit == 0 || (bit & (bit - 1)) || !(rest & bit)) continue;
    out += (out.empty() ? "" : "|") + std::string(c.name);
    rest &= ~bit;
  }
  if (rest) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", rest);
    out += (out.empty() ? "" : "|") + std::string(hex);
  }
  return out;
}

std::string ValueName(uint32_t value, const std::string &prefix) {
  for (const Constant &c : kConstants)
    if (HasPrefix(c.name, prefix) && (uint32_t)c.value == value) return c.name;
  return "";
}

}  // namespace satchel
