// Stored layout of a setup executable: written once here, read by the runtime
// and by the native tools alike. Fixed-width integers only, no platform types,
// nothing that allocates. All stored numbers are little-endian; both the
// runtime (i386) and the tools (checked below) run on little-endian hosts, so
// the records are read and written in place.
#ifndef SATCHEL_FORMAT_RECORDS_H
#define SATCHEL_FORMAT_RECORDS_H

#include <stdint.h>

// Every named family is an X-list, X(name, value), so that the tools' name
// tables are expanded from here instead of being copied.
#define SATCHEL_NAME_ENUM(name, value) name = value,

#pragma pack(push, 1)

// ---------------------------------------------------------------- payload header
#define SATCHEL_PH_FLAGS(X) \
  X(PH_UNINSTALLER, 1)      \
  X(PH_SILENT, 2)           \
  X(PH_NO_CRC, 4)           \
  X(PH_FORCE_CRC, 8)
enum {
  SATCHEL_PH_FLAGS(SATCHEL_NAME_ENUM)
  PH_VALID_MASK = 0xF,  // any higher bit: not a header
};

enum : uint32_t {
  PH_MAGIC1 = 0x5645515Au,  // the bytes "ZQEV"
  PH_MAGIC2 = 0xC48BC033u,
  PH_MAGIC3 = 0x9304C083u,
  PH_MAGIC4 = 0x5B8BE38Bu,
};

struct PayloadHeader {
  uint32_t flags;
  uint32_t magic[4];
  uint32_t scriptHeaderSize;
  uint32_t totalLength;  // from this header to the end of the payload, CRC included
};

enum {
  PAYLOAD_ALIGN = 512,         // headers sit only at multiples of this
  PAYLOAD_SCAN_BLOCK = 32768,  // read size once the header is found
  STREAM_IN_CHUNK = 16384,
  STREAM_OUT_CHUNK = 32768,
  LZMA_PROPS_SIZE = 5,  // properties byte + dictionary size
};

// The largest dictionary a stream may ask for. The decoder allocates its
// dictionary before it decodes a byte, so a damaged or hostile size must be
// refused up front; the largest preset uses 64 MB.
enum : uint32_t { LZMA_DICT_SIZE_MAX = 128u << 20 };

// ---------------------------------------------------------------- script header
#define SATCHEL_SH_FLAGS(X)  \
  X(SH_DETAILS_SHOWN, 0x1)     \
  X(SH_DETAILS_NEVER, 0x2)     \
  X(SH_PROGRESS_COLORS, 0x4)   \
  X(SH_SILENT, 0x8)            \
  X(SH_SILENT_ALT, 0x10)       \
  X(SH_AUTO_CLOSE, 0x20)       \
  X(SH_NO_ROOT_DIR, 0x80)      \
  X(SH_TREE_CUSTOM_ONLY, 0x100) \
  X(SH_TREE_READ_ONLY, 0x200)
enum { SATCHEL_SH_FLAGS(SATCHEL_NAME_ENUM) };

// X(name, index, key, reader): key is the block's name in the description
// and the inspector's report, reader the words its messages use.
#define SATCHEL_BLOCKS(X)                                               \
  X(BLOCK_PAGES, 0, "pages", "pages")                                   \
  X(BLOCK_SECTIONS, 1, "sections", "sections")                          \
  X(BLOCK_INSTRUCTIONS, 2, "instructions", "instructions")              \
  X(BLOCK_STRINGS, 3, "strings", "strings")                             \
  X(BLOCK_LANGTABLES, 4, "languages", "language tables")                \
  X(BLOCK_CTLCOLORS, 5, "controlColors", "control colours")             \
  X(BLOCK_BGFONT, 6, "backgroundFont", "background font")               \
  X(BLOCK_DATA, 7, "data", "data")
enum {
#define SATCHEL_BLOCK_ENUM(name, index, key, reader) name = index,
  SATCHEL_BLOCKS(SATCHEL_BLOCK_ENUM)
#undef SATCHEL_BLOCK_ENUM
  BLOCK_COUNT = 8,
};

#define SATCHEL_CALLBACKS(X)     \
  X(CB_INIT, 0)                  \
  X(CB_INSTALL_SUCCESS, 1)       \
  X(CB_INSTALL_FAILED, 2)        \
  X(CB_USER_CANCEL, 3)           \
  X(CB_GUI_INIT, 4)              \
  X(CB_GUI_END, 5)               \
  X(CB_MOUSE_OVER_SECTION, 6)    \
  X(CB_VERIFY_INSTALL_DIR, 7)    \
  X(CB_SELECTION_CHANGE, 8)      \
  X(CB_REBOOT_FAILED, 9)
enum {
  SATCHEL_CALLBACKS(SATCHEL_NAME_ENUM)
  CB_COUNT = 10,
};

enum { SETUP_TYPE_COUNT = 33, SETUP_TYPE_CUSTOM = 32 };

struct BlockRef {
  uint32_t offset;
  uint32_t count;
};

struct ScriptHeader {
  uint32_t flags;
  BlockRef blocks[BLOCK_COUNT];
  uint32_t installDirRegRoot;
  int32_t installDirRegKey;    // raw string offset, 0 = no lookup
  int32_t installDirRegValue;  // raw string offset
  uint32_t bgTopColor;         // 0xFFFFFFFF = no background window
  uint32_t bgBottomColor;
  uint32_t bgTextColor;        // 0xFFFFFFFF = no caption
  int32_t listBgColor;
  int32_t listTextColor;
  uint32_t langTableSize;
  int32_t licenseBgColor;
  int32_t callbacks[CB_COUNT];
  int32_t setupTypeNames[SETUP_TYPE_COUNT];
  int32_t defaultInstallDir;
  int32_t installDirSuffix;
};

// ---------------------------------------------------------------- pages
// X(kind, number, dialog, procedure, params): every page kind with the
// builder's default dialog template (an IDD_ id of format/ui_ids.h), the
// runtime's dialog procedure (runtime/ui/pages.h) and the kinds of its four
// PageRecord params:
//   s  string reference (also the params a kind does not use)
//   l  license text: a raw string offset whose first byte is the format,
//      1 plain text, 2 RTF
//   v  variable number
// Adding a kind: docs/architecture.md, "A page kind".
#define SATCHEL_PAGE_KINDS(X)                                                          \
  X(PAGE_LICENSE, 0, IDD_LICENSE, LicensePageProc, "lsss")                             \
  X(PAGE_COMPONENTS, 1, IDD_COMPONENTS, ComponentsPageProc, "ssss")                    \
  X(PAGE_DIRECTORY, 2, IDD_DIRECTORY, DirectoryPageProc, "sssv")                       \
  X(PAGE_INSTFILES, 3, IDD_INSTFILES, InstFilesPageProc, "ssss")                       \
  X(PAGE_UNINSTALL_CONFIRM, 4, IDD_UNINSTALL_CONFIRM, UninstallConfirmPageProc, "sssv") \
  X(PAGE_COMPLETED, 5, PAGE_DIALOG_NONE, PlainPageProc, "ssss")
enum {
#define SATCHEL_PAGE_KIND_ENUM(kind, number, dialog, procedure, params) kind = number,
  SATCHEL_PAGE_KINDS(SATCHEL_PAGE_KIND_ENUM)
#undef SATCHEL_PAGE_KIND_ENUM
  PAGE_KIND_COUNT = 6,
};

// The dialogId of a page the wizard stops at but makes no window for (a
// dialogId of 0 passes the page over).
enum : uint32_t { PAGE_DIALOG_NONE = 0xFFFFFFFFu };

// The kind letter of param k (0..3) of a page of that kind; 's' for a kind
// outside the list.
static inline char PageParamKind(uint32_t kind, int k) {
  static const char kParams[PAGE_KIND_COUNT][5] = {
#define SATCHEL_PAGE_PARAMS(kind, number, dialog, procedure, params) params,
      SATCHEL_PAGE_KINDS(SATCHEL_PAGE_PARAMS)
#undef SATCHEL_PAGE_PARAMS
  };
  return kind < PAGE_KIND_COUNT && k >= 0 && k < 4 ? kParams[kind][k] : 's';
}

#define SATCHEL_PF_FLAGS(X)     \
  X(PF_ACCEPTED, 0x1)           \
  X(PF_NEXT_ENABLED, 0x2)       \
  X(PF_CANCEL_ENABLED, 0x4)     \
  X(PF_BACK_SHOWN, 0x8)         \
  X(PF_LICENSE_CHECK, 0x20)     \
  X(PF_BACK_ENABLED, 0x100)     \
  X(PF_DIR_NEVER_BLOCKS, 0x400)
enum { SATCHEL_PF_FLAGS(SATCHEL_NAME_ENUM) };

struct PageRecord {
  uint32_t dialogId;
  uint32_t kind;
  int32_t preCallback;
  int32_t showCallback;
  int32_t leaveCallback;
  uint32_t flags;
  int32_t captionText;
  int32_t backText;
  int32_t nextText;
  int32_t clickText;
  int32_t cancelText;
  int32_t pageText;
  int32_t params[4];
};

// ---------------------------------------------------------------- sections
#define SATCHEL_SF_FLAGS(X)    \
  X(SF_SELECTED, 0x1)          \
  X(SF_GROUP_START, 0x2)       \
  X(SF_GROUP_END, 0x4)         \
  X(SF_BOLD, 0x8)              \
  X(SF_READ_ONLY, 0x10)        \
  X(SF_EXPANDED, 0x20)         \
  X(SF_PARTIAL, 0x40)          \
  X(SF_PARTIAL_TOGGLE, 0x80)   \
  X(SF_TEXT_CHANGED, 0x100)
enum { SATCHEL_SF_FLAGS(SATCHEL_NAME_ENUM) };

enum { TEXT_SIZE = 1024 };  // every text buffer, variable and section name

struct SectionRecord {
  int32_t name;
  uint32_t setupTypes;
  uint32_t flags;
  int32_t codeEntry;
  uint32_t codeSize;
  uint32_t sizeKb;
  char text[TEXT_SIZE];
};

// Field numbers as OP_SECTION_PROP and SumSelectedField count them.
enum { SECTION_FIELD_CODE_SIZE = 4, SECTION_FIELD_SIZE_KB = 5 };

// ---------------------------------------------------------------- code
struct Instruction {
  int32_t opcode;
  int32_t params[6];
};

enum : int32_t { EXEC_ABORT = 0x7FFFFFFF };

// ---------------------------------------------------------------- strings
#define SATCHEL_STRING_CODES(X) \
  X(SC_ESCAPE, 252)             \
  X(SC_VARIABLE, 253)           \
  X(SC_SHELL_FOLDER, 254)       \
  X(SC_LANG_STRING, 255)
enum { SATCHEL_STRING_CODES(SATCHEL_NAME_ENUM) };

// Two operand bytes of SC_VARIABLE / SC_LANG_STRING carry 7 bits each; the
// stored bytes keep bit 7 set so that neither is ever 0.
static inline int32_t DecodeStringCodeNumber(uint8_t o1, uint8_t o2) {
  return (int32_t)((o2 & 0x7F) * 128 + (o1 & 0x7F));
}

// ---------------------------------------------------------------- variables
// Variables with a role; the description and the inspector call them by the
// name without "VAR_".
#define SATCHEL_VAR_ROLES(X) \
  X(VAR_CMDLINE, 20)         \
  X(VAR_INSTDIR, 21)         \
  X(VAR_OUTDIR, 22)          \
  X(VAR_EXEDIR, 23)          \
  X(VAR_LANGUAGE, 24)        \
  X(VAR_TEMP, 25)            \
  X(VAR_SCRATCH, 26)         \
  X(VAR_MAIN_WINDOW, 27)     \
  X(VAR_CLICK_TEXT, 28)
enum {
  VAR_COUNT = 40,
  SATCHEL_VAR_ROLES(SATCHEL_NAME_ENUM)
};

// ---------------------------------------------------------------- runtime flags
#define SATCHEL_RUNTIME_FLAGS(X) \
  X(RF_AUTO_CLOSE, 0)            \
  X(RF_ALL_USERS, 1)             \
  X(RF_ERROR, 2)                 \
  X(RF_ABORTED, 3)               \
  X(RF_REBOOT_NEEDED, 4)         \
  X(RF_REBOOT_REQUESTED, 5)      \
  X(RF_SILENT, 8)                \
  X(RF_DIR_CHECK, 9)             \
  X(RF_RTL, 10)                  \
  X(RF_EXIT_CODE, 11)            \
  X(RF_COM_STATUS, 12)
enum {
  SATCHEL_RUNTIME_FLAGS(SATCHEL_NAME_ENUM)
  RF_COUNT = 32,  // the table holds this many entries; indices outside fail
};

// ---------------------------------------------------------------- languages
// Records lie back to back with stride ScriptHeader.langTableSize, unaligned.
struct LanguageTable {
  uint16_t languageId;
  uint32_t dialogIdOffset;
  uint32_t rightToLeft;
  uint32_t strings[1];  // (langTableSize - 10) / 4 entries
};
enum { LANG_TABLE_FIXED = 10 };

// ---------------------------------------------------------------- colours
#define SATCHEL_CC_FLAGS(X) \
  X(CC_TEXT, 0x1)           \
  X(CC_TEXT_SYSCOLOR, 0x2)  \
  X(CC_BK, 0x4)             \
  X(CC_BK_SYSCOLOR, 0x8)    \
  X(CC_BRUSH, 0x10)
enum { SATCHEL_CC_FLAGS(SATCHEL_NAME_ENUM) };

struct ControlColors {
  uint32_t textColor;
  uint32_t bgColor;
  uint32_t brushStyle;
  uint32_t brush;
  uint32_t bkMode;
  uint32_t flags;
};

enum { BGFONT_SIZE = 60 };  // one LOGFONTA

// ---------------------------------------------------------------- uninstaller patches
struct UninstallerPatchHead {
  uint32_t length;
  uint32_t offset;
};

// ---------------------------------------------------------------- log modes
// StatusMode bits of the detail log.
#define SATCHEL_LOG_MODES(X) \
  X(LOG_APPEND, 1)           \
  X(LOG_TO_LIST, 2)          \
  X(LOG_TO_STATUS, 4)
enum {
  SATCHEL_LOG_MODES(SATCHEL_NAME_ENUM)
  LOG_INITIAL = LOG_TO_LIST | LOG_TO_STATUS,  // StatusMode at start
};

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(PayloadHeader) == 28, "PayloadHeader layout");
static_assert(sizeof(ScriptHeader) == 288, "ScriptHeader layout");
static_assert(sizeof(PageRecord) == 64, "PageRecord layout");
static_assert(sizeof(SectionRecord) == 1048, "SectionRecord layout");
static_assert(sizeof(Instruction) == 28, "Instruction layout");
static_assert(sizeof(ControlColors) == 24, "ControlColors layout");
static_assert(sizeof(LanguageTable) == 14, "LanguageTable layout");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "records are read in place: little-endian hosts only"
#endif
#endif

#endif
