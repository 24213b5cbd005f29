// Name tables expanded from format/opcodes.h and format/records.h, shared by
// the builder (names -> numbers) and the inspector (numbers -> names).
#ifndef SATCHEL_TOOLS_TABLES_H
#define SATCHEL_TOOLS_TABLES_H

#include <cstdint>
#include <string>

namespace satchel {

struct OpcodeInfo {
  int number;
  const char *name;
  const char *family;
  const char *kinds;  // six kind letters, p0..p5
};

const OpcodeInfo *FindOpcode(int number);  // null outside the table
const OpcodeInfo *FindOpcode(const std::string &name);

// Role variables: "INSTDIR" <-> 21. -1 / null when none.
int RoleVariable(const std::string &name);
const char *RoleName(int number);

// Named constants of every family ("SF_SELECTED", "HKLM", "MB_YESNO", ...).
bool FindConstant(const std::string &name, int64_t &value);
// value as "A|B|0x40" using only names with the given prefix ("SF_"); "0" for 0.
std::string FlagNames(uint32_t value, const std::string &prefix);
// The reader's name of a block ("language tables"); "header" for none.
const char *BlockName(int block);
// The block's name as a key of the description and the report ("languages").
const char *BlockKey(int block);
// The name of callback k ("CB_INIT"), or null outside 0..CB_COUNT-1.
const char *CallbackName(int k);

// The bytes packed into OP_CREATE_SHORTCUT's p4, by their field names in the
// description and the report.
struct ShortcutFieldInfo {
  const char *field;  // "iconIndex", "show", "hotkey", "hotkeyModifiers"
  int shift;
};
extern const ShortcutFieldInfo kShortcutFields[];
extern const int kShortcutFieldCount;
// The name of exactly `value` with the prefix, or empty.
std::string ValueName(uint32_t value, const std::string &prefix);

}  // namespace satchel

#endif
