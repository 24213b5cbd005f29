// Numbers inside instruction operands and other stored values that the
// builder writes and the runtime reads: each has one name here. Families are
// X-lists, X(name, value), like the opcodes, so that the tools' name tables
// are expanded from them. Plain integers only: usable from the runtime, the
// tools and the tests alike.
#ifndef SATCHEL_FORMAT_NUMBERS_H
#define SATCHEL_FORMAT_NUMBERS_H

#include "records.h"

// ---------------------------------------------------------------- language strings
// Language strings that the runtime itself shows or logs, by number k; the
// stored string reference is -(k + 1) (LANG_REF). The script may use others.
#define SATCHEL_LANG_STRINGS(X)          \
  X(LS_MAIN_DIALOG_TEXT, 0)              \
  X(LS_CAPTION, 1)                       \
  X(LS_SPACE_AVAILABLE, 3)               \
  X(LS_SPACE_REQUIRED, 4)                \
  X(LS_EXTRACT_ABORTED, 5)               \
  X(LS_COPY_FAILED, 6)                   \
  X(LS_COPY_TITLE, 7)                    \
  X(LS_NO_FUNCTION, 8)                   \
  X(LS_NO_LIBRARY, 9)                    \
  X(LS_DIR_CREATED, 10)                  \
  X(LS_SHORTCUT_CREATED, 11)             \
  X(LS_UNINSTALLER_WRITTEN, 12)          \
  X(LS_FILE_DELETED, 13)                 \
  X(LS_DELETE_AT_REBOOT, 14)             \
  X(LS_SHORTCUT_FAILED, 15)              \
  X(LS_UNINSTALLER_FAILED, 16)           \
  X(LS_EXTRACT_READ_FAILED, 17)          \
  X(LS_SHELL_EXEC, 19)                   \
  X(LS_EXEC, 20)                         \
  X(LS_EXTRACTING, 21)                   \
  X(LS_EXTRACT_WRITE_FAILED, 22)         \
  X(LS_FATAL_SCRIPT_ERROR, 23)           \
  X(LS_NO_COM, 24)                       \
  X(LS_OUTDIR_SET, 25)                   \
  X(LS_DIR_REMOVED, 26)                  \
  X(LS_RENAME_AT_REBOOT, 27)             \
  X(LS_RENAMED, 28)                      \
  X(LS_FILE_SKIPPED, 29)                 \
  X(LS_COPY_LOG_MENU, 30)                \
  X(LS_SIZE_SUFFIX, 32)                  \
  X(LS_SIZE_UNIT_KB, 33)                 \
  X(LS_SIZE_UNIT_MB, 34)                 \
  X(LS_SIZE_UNIT_GB, 35)
enum { SATCHEL_LANG_STRINGS(SATCHEL_NAME_ENUM) };

// The string reference of language string k.
#define LANG_REF(k) (-(int32_t)(k)-1)

// ---------------------------------------------------------------- message boxes
// Bits 21..31 of a message-box style word are the answer assumed when
// silent; the low 21 bits go to the system. The fatal style is an error icon
// whose silent answer is OK (1).
#define SATCHEL_MSGBOX_STYLES(X)        \
  X(MSGBOX_SYSTEM_BITS, 0x1FFFFF)       \
  X(MSGBOX_SILENT_ANSWER_SHIFT, 21)     \
  X(MSGBOX_FATAL, 0x200010)
enum { SATCHEL_MSGBOX_STYLES(SATCHEL_NAME_ENUM) };

// ---------------------------------------------------------------- deletion
// OP_DELETE_FILE / OP_REMOVE_DIR p1 and DeletePath's flags.
#define SATCHEL_DELETE_FLAGS(X) \
  X(DELETE_DIRECTORY, 1)        \
  X(DELETE_RECURSIVE, 2)        \
  X(DELETE_AT_REBOOT, 4)        \
  X(DELETE_SIMPLE, 8)
enum { SATCHEL_DELETE_FLAGS(SATCHEL_NAME_ENUM) };

// ---------------------------------------------------------------- extraction
// OP_EXTRACT_FILE p0 & 7. Modes 3..7 compare the existing file's time with the
// stored one and become 0 or 1: 3 (and 5, 7) replaces only an older file, 4
// (and 6) any file whose time differs.
#define SATCHEL_EXTRACT_MODES(X)  \
  X(EXTRACT_OVERWRITE, 0)         \
  X(EXTRACT_KEEP, 1)              \
  X(EXTRACT_KEEP_ERROR, 2)        \
  X(EXTRACT_IF_NEWER, 3)          \
  X(EXTRACT_IF_DIFFERENT, 4)
enum {
  SATCHEL_EXTRACT_MODES(SATCHEL_NAME_ENUM)
  EXTRACT_MODE_MASK = 7,
};

// ---------------------------------------------------------------- integers
// OP_INT_OP p3.
#define SATCHEL_INT_OPS(X) \
  X(INTOP_ADD, 0)          \
  X(INTOP_SUB, 1)          \
  X(INTOP_MUL, 2)          \
  X(INTOP_DIV, 3)          \
  X(INTOP_OR, 4)           \
  X(INTOP_AND, 5)          \
  X(INTOP_XOR, 6)          \
  X(INTOP_NOT, 7)          \
  X(INTOP_LOGICAL_OR, 8)   \
  X(INTOP_LOGICAL_AND, 9)  \
  X(INTOP_MOD, 10)         \
  X(INTOP_SHL, 11)         \
  X(INTOP_SHR, 12)
enum { SATCHEL_INT_OPS(SATCHEL_NAME_ENUM) };

// ---------------------------------------------------------------- status mode
// OP_STATUS_MODE p1: 0 logs p0; with STATUS_RESTORE the saved mode returns;
// any other value becomes StatusMode (LOG_* bits) after saving the current one.
#define SATCHEL_STATUS_MODES(X) X(STATUS_RESTORE, 8)
enum { SATCHEL_STATUS_MODES(SATCHEL_NAME_ENUM) };

// ---------------------------------------------------------------- registry
// OP_WRITE_REG p4: where the value's data comes from; any other value writes
// an empty value.
#define SATCHEL_REG_KINDS(X) \
  X(REG_KIND_EMPTY, 0)       \
  X(REG_KIND_STRING, 1)      \
  X(REG_KIND_BINARY, 3)      \
  X(REG_KIND_NUMBER, 4)
enum { SATCHEL_REG_KINDS(SATCHEL_NAME_ENUM) };

// ---------------------------------------------------------------- shortcuts
// OP_CREATE_SHORTCUT p4 packs four bytes: the icon index, the show command
// (0 = the link's default) and the hot key word (the key code, then the
// HOTKEYF_ modifiers). X(shift name, shift, the description's field name).
#define SATCHEL_SHORTCUT_FIELDS(X)                  \
  X(SHORTCUT_ICON_SHIFT, 0, "iconIndex")            \
  X(SHORTCUT_SHOW_SHIFT, 8, "show")                 \
  X(SHORTCUT_HOTKEY_SHIFT, 16, "hotkey")            \
  X(SHORTCUT_MODIFIERS_SHIFT, 24, "hotkeyModifiers")
enum {
#define SATCHEL_SHORTCUT_SHIFT_ENUM(name, shift, field) name = shift,
  SATCHEL_SHORTCUT_FIELDS(SATCHEL_SHORTCUT_SHIFT_ENUM)
#undef SATCHEL_SHORTCUT_SHIFT_ENUM
  SHORTCUT_FIELD_COUNT = 4,
};

// One byte of the packed word; the hot key word is packed >> SHORTCUT_HOTKEY_SHIFT.
static inline uint32_t ShortcutField(uint32_t packed, int shift) { return packed >> shift & 0xFF; }
static inline uint32_t PackShortcutField(uint32_t byte, int shift) { return (byte & 0xFF) << shift; }

// ---------------------------------------------------------------- registry values
// How OP_WRITE_REG reads its p3, by its value kind p4: as an operand kind
// letter of format/opcodes.h ('s' text, 'n' integer operand, 'd' data item,
// '-' unused: an empty value).
static inline char WriteRegDataKind(int32_t regKind) {
  return regKind == REG_KIND_STRING ? 's' : regKind == REG_KIND_NUMBER ? 'n' : regKind == REG_KIND_BINARY ? 'd' : '-';
}

// ---------------------------------------------------------------- reboot
// OP_REQUEST_REBOOT p0: the builder writes this value, and a request without
// it stops the script instead of rebooting.
#define SATCHEL_REBOOT_GUARD(X) X(REBOOT_REQUEST_GUARD, 0x5EB0070A)
enum : int32_t { SATCHEL_REBOOT_GUARD(SATCHEL_NAME_ENUM) };

// ---------------------------------------------------------------- string selectors
// GetStringParam's selector: parameter p expanded into parameter buffer b
// (STR_PARAM), or the same cleaned as a path (PATH_PARAM).
enum { SELECTOR_BUFFER_SHIFT = 4, SELECTOR_PARAM_MASK = 15 };
#define STR_PARAM(p, b) ((int32_t)((b) << SELECTOR_BUFFER_SHIFT | (p)))
#define PATH_PARAM(p, b) (-STR_PARAM(p, b))

#endif
