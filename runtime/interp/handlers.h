// Every opcode's handler, named Exec_<opcode name>, declared from the one
// opcode list. Each family's unit defines its own; the engine's dispatch
// table is expanded from the same list.
#ifndef SATCHEL_INTERP_HANDLERS_H
#define SATCHEL_INTERP_HANDLERS_H

#include "../base/platform.h"
#include "../../format/opcodes.h"
#include "engine.h"

#define SATCHEL_DECLARE_HANDLER(num, name, family, kinds) int32_t Exec_##name(ExecFrame *f);
SATCHEL_OPCODES(SATCHEL_DECLARE_HANDLER)
#undef SATCHEL_DECLARE_HANDLER

#endif
