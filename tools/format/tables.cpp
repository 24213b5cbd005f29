/*
 * Builds the lookup tables that the builder and the inspector share from the format's X-macro
 * lists: opcodes, role variables, named constants, block and callback names, and the shortcut
 * fields. Every lookup is a linear scan of a static const array. Where two entries match, the
 * first one in array order wins. FlagNames and ValueName both filter kConstants by a name prefix,
 * so the order of that array decides which name gets printed. There is no mutable state.
 */
#include "tables.h"

#include <cstdio>
#include <cstring>

#include "../../format/opcodes.h"
#include "../../format/numbers.h"
#include "../../format/records.h"

namespace satchel {

static const OpcodeInfo kOpcodes[] = {
#define SATCHEL_OPCODE_INFO(num, name, family, kinds) {num, #name, #family, kinds},
    SATCHEL_OPCODES(SATCHEL_OPCODE_INFO)
#undef SATCHEL_OPCODE_INFO
};

// Only the entry count is checked against the span OP_FIRST..OP_LAST, so an opcode added to the
// list without moving OP_LAST does not compile.
static_assert(sizeof kOpcodes / sizeof kOpcodes[0] == OP_LAST - OP_FIRST + 1,
              "the opcode list is dense");

// Returns null for any number that no entry carries.
const OpcodeInfo *FindOpcode(int number) {
  for (const OpcodeInfo &op : kOpcodes)
    if (op.number == number) return &op;
  return nullptr;
}

// The match is exact and case-sensitive.
const OpcodeInfo *FindOpcode(const std::string &name) {
  for (const OpcodeInfo &op : kOpcodes)
    if (name == op.name) return &op;
  return nullptr;
}

// Role variables are named without their "VAR_" prefix.
static const struct {
  // `#name + 4` drops the first four characters of the stringized name, so VAR_INSTDIR is stored
  // as "INSTDIR". This means every role in the list must carry that four-character prefix.
  const char *name;
  int number;
} kRoles[] = {
#define SATCHEL_ROLE_INFO(name, value) {#name + 4, value},
    SATCHEL_VAR_ROLES(SATCHEL_ROLE_INFO)
#undef SATCHEL_ROLE_INFO
};

// Returns -1 when no role has that name.
int RoleVariable(const std::string &name) {
  for (auto &r : kRoles)
    if (name == r.name) return r.number;
  return -1;
}

// Returns null when no role has that number.
const char *RoleName(int number) {
  for (auto &r : kRoles)
    if (number == r.number) return r.name;
  return nullptr;
}

struct Constant {
  const char *name;
  int64_t value;
};

// Expanded from the format's X-lists; the order within a family decides
// which of two names for one value the inspector prints.
#define C(name, value) {#name, value},
// These adapt the wider BLOCKS and PAGE_KINDS entries to the two-column C by dropping their extra
// columns.
#define BLOCK_C(name, value, key, reader) C(name, value)
#define PAGE_C(name, value, dialog, procedure, params) C(name, value)
// Order matters for reverse lookups. HKCR comes before HKEY_CLASSES_ROOT, so ValueName(0x80000000,
// "HK") gives "HKCR". MB_ICONERROR comes before MB_ICONSTOP, so 0x10 with "MB_" prints as
// MB_ICONERROR.
static const Constant kConstants[] = {
    SATCHEL_PH_FLAGS(C) SATCHEL_SH_FLAGS(C) SATCHEL_BLOCKS(BLOCK_C) SATCHEL_CALLBACKS(C)
    SATCHEL_PAGE_KINDS(PAGE_C) SATCHEL_PF_FLAGS(C) SATCHEL_SF_FLAGS(C) SATCHEL_VAR_ROLES(C)
    SATCHEL_RUNTIME_FLAGS(C) SATCHEL_CC_FLAGS(C) SATCHEL_LOG_MODES(C)
    SATCHEL_LANG_STRINGS(C) SATCHEL_MSGBOX_STYLES(C) SATCHEL_DELETE_FLAGS(C)
    SATCHEL_EXTRACT_MODES(C) SATCHEL_INT_OPS(C) SATCHEL_STATUS_MODES(C)
    SATCHEL_REG_KINDS(C) SATCHEL_REBOOT_GUARD(C)
    // Values of the system's own interfaces that operands carry.
    {"HKCR", 0x80000000LL}, {"HKCU", 0x80000001LL}, {"HKLM", 0x80000002LL}, {"HKU", 0x80000003LL},
    {"HKEY_CLASSES_ROOT", 0x80000000LL}, {"HKEY_CURRENT_USER", 0x80000001LL},
    {"HKEY_LOCAL_MACHINE", 0x80000002LL}, {"HKEY_USERS", 0x80000003LL},
    {"REG_SZ", 1}, {"REG_EXPAND_SZ", 2}, {"REG_BINARY", 3}, {"REG_DWORD", 4},
    {"SW_HIDE", 0}, {"SW_SHOWNORMAL", 1}, {"SW_SHOWMINIMIZED", 2}, {"SW_SHOWMAXIMIZED", 3},
    {"SW_SHOWNOACTIVATE", 4}, {"SW_SHOW", 5}, {"SW_MINIMIZE", 6}, {"SW_SHOWMINNOACTIVE", 7},
    {"HOTKEYF_SHIFT", 1}, {"HOTKEYF_CONTROL", 2}, {"HOTKEYF_ALT", 4}, {"HOTKEYF_EXT", 8},
    {"MB_OK", 0}, {"MB_OKCANCEL", 1}, {"MB_ABORTRETRYIGNORE", 2}, {"MB_YESNOCANCEL", 3},
    {"MB_YESNO", 4}, {"MB_RETRYCANCEL", 5}, {"MB_ICONERROR", 0x10}, {"MB_ICONSTOP", 0x10},
    {"MB_ICONQUESTION", 0x20}, {"MB_ICONWARNING", 0x30}, {"MB_ICONEXCLAMATION", 0x30},
    {"MB_ICONINFORMATION", 0x40}, {"MB_DEFBUTTON2", 0x100}, {"MB_DEFBUTTON3", 0x200},
    {"MB_SETFOREGROUND", 0x10000}, {"MB_TOPMOST", 0x40000}, {"MB_RIGHT", 0x80000},
    {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6},
    {"IDNO", 7},
};
#undef BLOCK_C
#undef PAGE_C
#undef C

// When the name is unknown, `value` is left unchanged.
bool FindConstant(const std::string &name, int64_t &value) {
  for (const Constant &c : kConstants)
    if (name == c.name) {
      value = c.value;
      return true;
    }
  return false;
}

static bool HasPrefix(const char *name, const std::string &prefix) {
  // Compares only prefix.size() bytes, so an empty prefix matches every name, and a name shorter
  // than the prefix fails at its terminator.
  return std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

std::string FlagNames(uint32_t value, const std::string &prefix) {
  if (value == 0) return "0";
  std::string out;
  uint32_t rest = value;
  // Takes each single-bit constant with the prefix whose bit is still in `rest`, then clears that
  // bit so a second name for the same bit is not printed. For example, 0x45 with "HOTKEYF_" gives
  // "HOTKEYF_SHIFT|HOTKEYF_ALT|0x40".
  for (const Constant &c : kConstants) {
    uint32_t bit = (uint32_t)c.value;
    // `bit & (bit - 1)` is nonzero for values with more than one bit, so multi-bit and zero
    // constants are never used as flags. The value is truncated to 32 bits first.
    if (!HasPrefix(c.name, prefix) || bit == 0 || (bit & (bit - 1)) || !(rest & bit)) continue;
    out += (out.empty() ? "" : "|") + std::string(c.name);
    rest &= ~bit;
  }
  if (rest) {
    // The bits no name covers are printed together as one hex value. 16 bytes hold "0x" plus eight
    // digits and the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", rest);
    out += (out.empty() ? "" : "|") + std::string(hex);
  }
  return out;
}

// The array is indexed by block number, but each entry is placed by its position in the list and
// the `index` column is ignored. The list order must therefore follow the block indices.
static const struct {
  const char *key, *reader;
} kBlockNames[BLOCK_COUNT] = {
#define SATCHEL_BLOCK_NAMES(name, index, key, reader) {key, reader},
    SATCHEL_BLOCKS(SATCHEL_BLOCK_NAMES)
#undef SATCHEL_BLOCK_NAMES
};

// Negative and out-of-range numbers give "header".
const char *BlockName(int block) { return block >= 0 && block < BLOCK_COUNT ? kBlockNames[block].reader : "header"; }
const char *BlockKey(int block) { return block >= 0 && block < BLOCK_COUNT ? kBlockNames[block].key : "header"; }

const char *CallbackName(int k) {
  // Entries are indexed by their position in SATCHEL_CALLBACKS, and the value column is not used.
  static const char *const kNames[CB_COUNT] = {
#define SATCHEL_CALLBACK_NAME(name, value) #name,
      SATCHEL_CALLBACKS(SATCHEL_CALLBACK_NAME)
#undef SATCHEL_CALLBACK_NAME
  };
  return k >= 0 && k < CB_COUNT ? kNames[k] : nullptr;
}

// Each entry keeps the field name and bit shift, and drops the list's name column.
const ShortcutFieldInfo kShortcutFields[] = {
#define SATCHEL_SHORTCUT_FIELD_INFO(name, shift, field) {field, shift},
    SATCHEL_SHORTCUT_FIELDS(SATCHEL_SHORTCUT_FIELD_INFO)
#undef SATCHEL_SHORTCUT_FIELD_INFO
};
const int kShortcutFieldCount = SHORTCUT_FIELD_COUNT;
static_assert(sizeof kShortcutFields / sizeof kShortcutFields[0] == SHORTCUT_FIELD_COUNT, "one entry per field");

std::string ValueName(uint32_t value, const std::string &prefix) {
  // Needs an exact 32-bit value match, and the first entry in order wins. For example, 0 with
  // "MB_" gives "MB_OK".
  for (const Constant &c : kConstants)
    if (HasPrefix(c.name, prefix) && (uint32_t)c.value == value) return c.name;
  return "";
}

}  // namespace satchel
