// The one opcode list. Every parallel table (the runtime's dispatch, the
// builder's assembler, the inspector's disassembler) is expanded from it, so
// they can never disagree.
//
// X(number, name, family, kinds): kinds holds one letter per parameter p0..p5
//   s  string reference (expanded text)      p  path (string, cleaned)
//   n  integer operand (text, parsed)        v  variable number
//   t  jump target (continuation encoding)   d  data-item offset
//   i  literal integer                       x  depends on another parameter
//   -  unused
// Families: flow (flow, variables, strings, integers), files, registry,
// process, fileio, window, uninst, none (no action).
#ifndef SATCHEL_FORMAT_OPCODES_H
#define SATCHEL_FORMAT_OPCODES_H

#define SATCHEL_OPCODES(X)                             \
  X(1, OP_GET_FLAG, flow, "vi----")                    \
  X(2, OP_RENAME, files, "ppi---")                     \
  X(3, OP_FULL_PATH, files, "svi---")                  \
  X(4, OP_SEARCH_PATH, files, "vp----")                \
  X(5, OP_TEMP_FILE, files, "vp----")                  \
  X(6, OP_EXTRACT_FILE, files, "isdiis")               \
  X(7, OP_DELETE_FILE, files, "si----")                \
  X(8, OP_MESSAGE_BOX, flow, "isitit")                 \
  X(9, OP_REMOVE_DIR, files, "pi----")                 \
  X(10, OP_STR_LEN, flow, "vs----")                    \
  X(11, OP_STR_COPY, flow, "vsnn--")                   \
  X(12, OP_STR_CMP, flow, "sstti-")                    \
  X(13, OP_ENV_STR, flow, "vsi---")                    \
  X(14, OP_INT_CMP, flow, "nnttti")                    \
  X(15, OP_INT_OP, flow, "vnni--")                     \
  X(16, OP_INT_FMT, flow, "vsn---")                    \
  X(17, OP_STACK, flow, "xii---")                      \
  X(18, OP_FIND_WINDOW, window, "vssssi")              \
  X(19, OP_SEND_MESSAGE, window, "vnnssi")             \
  X(20, OP_IS_WINDOW, window, "ntt---")                \
  X(21, OP_RETURN, flow, "------")                     \
  X(22, OP_JUMP, flow, "t-----")                       \
  X(23, OP_ABORT, flow, "s-----")                      \
  X(24, OP_QUIT, flow, "------")                       \
  X(25, OP_CALL, flow, "t-----")                       \
  X(26, OP_STATUS_MODE, flow, "si----")                \
  X(27, OP_SLEEP, window, "n-----")                    \
  X(28, OP_TO_FRONT, window, "------")                 \
  X(29, OP_DETAIL_WINDOWS, window, "ii----")           \
  X(30, OP_SET_ATTRIBUTES, files, "pi----")            \
  X(31, OP_CREATE_DIR, files, "pi----")                \
  X(32, OP_IF_FILE_EXISTS, files, "stt---")            \
  X(33, OP_SET_FLAG, flow, "in----")                   \
  X(34, OP_IF_FLAG, flow, "ttii--")                    \
  X(35, OP_GET_DLG_ITEM, window, "vnn---")             \
  X(36, OP_CONTROL_COLORS, window, "ni----")           \
  X(37, OP_LOAD_IMAGE, window, "sii---")               \
  X(38, OP_MAKE_FONT, window, "vsnni-")                \
  X(39, OP_SHOW_ENABLE_WINDOW, window, "nn-i--")       \
  X(40, OP_SHELL_EXEC, process, "sssi--")              \
  X(41, OP_EXEC, process, "svi---")                    \
  X(42, OP_FILE_TIME, files, "vvs---")                 \
  X(43, OP_FILE_VERSION, files, "vvp---")              \
  X(44, OP_CALL_LIBRARY, process, "pssii-")            \
  X(45, OP_CREATE_SHORTCUT, process, "ppspis")         \
  X(46, OP_COPY_FILES, files, "ssi---")                \
  X(47, OP_REQUEST_REBOOT, process, "i-----")          \
  X(48, OP_WRITE_INI, registry, "ssspi-")              \
  X(49, OP_READ_INI, registry, "vssp--")               \
  X(50, OP_DELETE_REG, registry, "-issi-")             \
  X(51, OP_WRITE_REG, registry, "issxii")              \
  X(52, OP_READ_REG, registry, "vissi-")               \
  X(53, OP_ENUM_REG, registry, "visni-")               \
  X(54, OP_FILE_CLOSE, fileio, "v-----")               \
  X(55, OP_FILE_OPEN, fileio, "viip--")                \
  X(56, OP_FILE_WRITE, fileio, "vni---")               \
  X(57, OP_FILE_READ, fileio, "vvni--")                \
  X(58, OP_FILE_SEEK, fileio, "vxni--")                \
  X(59, OP_FIND_CLOSE, fileio, "v-----")               \
  X(60, OP_FIND_NEXT, fileio, "vv----")                \
  X(61, OP_FIND_FIRST, fileio, "vvs---")               \
  X(62, OP_EMIT_UNINSTALLER, uninst, "sdi---")         \
  X(63, OP_SECTION_PROP, window, "nxiis-")             \
  X(64, OP_SETUP_TYPE, window, "nxii--")               \
  X(65, OP_NONE_65, none, "------")                    \
  X(66, OP_NONE_66, none, "------")                    \
  X(67, OP_REDRAW_LOCK, window, "i-----")

enum {
#define SATCHEL_OPCODE_ENUM(num, name, family, kinds) name = num,
  SATCHEL_OPCODES(SATCHEL_OPCODE_ENUM)
#undef SATCHEL_OPCODE_ENUM
  OP_FIRST = 1,
  OP_LAST = 67,
};

#endif
