// Stored layout of a setup executable: written once here, read by the runtime
// and by the native tools alike. Fixed-width integers only, no platform types,
// nothing that allocates. All stored numbers are little-endian; both the
// runtime (i386) and the tools (checked below) run on little-endian hosts, so
// the records are read and written in place.
#ifndef SATCHEL_FORMAT_RECORDS_H
#define SATCHEL_FORMAT_RECORDS_H

#include <stdint.h>

#pragma pack(push, 1)

// ---------------------------------------------------------------- payload header
enum {
  PH_UNINSTALLER = 1,
  PH_SILENT = 2,
  PH_NO_CRC = 4,
  PH_FORCE_CRC = 8,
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

// ---------------------------------------------------------------- script header
enum {
  SH_DETAILS_SHOWN = 0x1,
  SH_DETAILS_NEVER = 0x2,
  SH_PROGRESS_COLORS = 0x4,
  SH_SILENT = 0x8,
  SH_SILENT_ALT = 0x10,
  SH_AUTO_CLOSE = 0x20,
  SH_NO_ROOT_DIR = 0x80,
  SH_TREE_CUSTOM_ONLY = 0x100,
  SH_TREE_READ_ONLY = 0x200,
};

enum {
  BLOCK_PAGES = 0,
  BLOCK_SECTIONS = 1,
  BLOCK_INSTRUCTIONS = 2,
  BLOCK_STRINGS = 3,
  BLOCK_LANGTABLES = 4,
  BLOCK_CTLCOLORS = 5,
  BLOCK_BGFONT = 6,
  BLOCK_DATA = 7,
  BLOCK_COUNT = 8,
};

enum {
  CB_INIT = 0,
  CB_INSTALL_SUCCESS = 1,
  CB_INSTALL_FAILED = 2,
  CB_USER_CANCEL = 3,
  CB_GUI_INIT = 4,
  CB_GUI_END = 5,
  CB_MOUSE_OVER_SECTION = 6,
  CB_VERIFY_INSTALL_DIR = 7,
  CB_SELECTION_CHANGE = 8,
  CB_REBOOT_FAILED = 9,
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
enum {
  PAGE_LICENSE = 0,
  PAGE_COMPONENTS = 1,
  PAGE_DIRECTORY = 2,
  PAGE_INSTFILES = 3,
  PAGE_UNINSTALL_CONFIRM = 4,
  PAGE_COMPLETED = 5,
};

enum {
  PF_ACCEPTED = 0x1,
  PF_NEXT_ENABLED = 0x2,
  PF_CANCEL_ENABLED = 0x4,
  PF_BACK_SHOWN = 0x8,
  PF_LICENSE_CHECK = 0x20,
  PF_BACK_ENABLED = 0x100,
  PF_DIR_NEVER_BLOCKS = 0x400,
};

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
enum {
  SF_SELECTED = 0x1,
  SF_GROUP_START = 0x2,
  SF_GROUP_END = 0x4,
  SF_BOLD = 0x8,
  SF_READ_ONLY = 0x10,
  SF_EXPANDED = 0x20,
  SF_PARTIAL = 0x40,
  SF_PARTIAL_TOGGLE = 0x80,
  SF_TEXT_CHANGED = 0x100,
};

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
enum {
  SC_ESCAPE = 252,
  SC_VARIABLE = 253,
  SC_SHELL_FOLDER = 254,
  SC_LANG_STRING = 255,
};

// Two operand bytes of SC_VARIABLE / SC_LANG_STRING carry 7 bits each; the
// stored bytes keep bit 7 set so that neither is ever 0.
static inline int32_t DecodeStringCodeNumber(uint8_t o1, uint8_t o2) {
  return (int32_t)((o2 & 0x7F) * 128 + (o1 & 0x7F));
}

// ---------------------------------------------------------------- variables
enum {
  VAR_COUNT = 40,
  VAR_CMDLINE = 20,
  VAR_INSTDIR = 21,
  VAR_OUTDIR = 22,
  VAR_EXEDIR = 23,
  VAR_LANGUAGE = 24,
  VAR_TEMP = 25,
  VAR_SCRATCH = 26,
  VAR_MAIN_WINDOW = 27,
  VAR_CLICK_TEXT = 28,
};

// ---------------------------------------------------------------- runtime flags
enum {
  RF_AUTO_CLOSE = 0,
  RF_ALL_USERS = 1,
  RF_ERROR = 2,
  RF_ABORTED = 3,
  RF_REBOOT_NEEDED = 4,
  RF_REBOOT_REQUESTED = 5,
  RF_SILENT = 8,
  RF_DIR_CHECK = 9,
  RF_RTL = 10,
  RF_EXIT_CODE = 11,
  RF_COM_STATUS = 12,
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
enum {
  CC_TEXT = 0x1,
  CC_TEXT_SYSCOLOR = 0x2,
  CC_BK = 0x4,
  CC_BK_SYSCOLOR = 0x8,
  CC_BRUSH = 0x10,
};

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
enum { LOG_APPEND = 1, LOG_TO_LIST = 2, LOG_TO_STATUS = 4 };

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
