// Dispatch of one instruction through the opcode table, sequences with their
// jumps and progress, and the callbacks. (The table references every
// handler; keeping it apart from the shared state lets a unit that only
// needs the flags or variables link without the instruction families.)
#include "../../format/opcodes.h"
#include "../base/context.h"
#include "../base/invariant.h"
#include "../base/state.h"
#include "../script/header.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

#include <commctrl.h>

// The dispatch table, expanded from the one opcode list: index = opcode.
// The "none" family has no handler; OP_RETURN is never dispatched by a
// sequence (it stops in front of it) and does nothing when executed directly.
#define SATCHEL_FAMILY_flow(name) Exec_##name
#define SATCHEL_FAMILY_files(name) Exec_##name
#define SATCHEL_FAMILY_fileio(name) Exec_##name
#define SATCHEL_FAMILY_window(name) Exec_##name
#define SATCHEL_FAMILY_registry(name) Exec_##name
#define SATCHEL_FAMILY_process(name) Exec_##name
#define SATCHEL_FAMILY_uninst(name) Exec_##name
#define SATCHEL_FAMILY_none(name) 0
#define SATCHEL_TABLE_ENTRY(num, name, family, kinds) SATCHEL_FAMILY_##family(name),
static const OpHandler kHandlers[] = {0, SATCHEL_OPCODES(SATCHEL_TABLE_ENTRY)};
#undef SATCHEL_TABLE_ENTRY

// The table is positional: the list must run 1, 2, ... OP_LAST without gaps.
#define SATCHEL_NUMBER_ENTRY(num, name, family, kinds) num,
static constexpr int kNumbers[] = {0, SATCHEL_OPCODES(SATCHEL_NUMBER_ENTRY)};
#undef SATCHEL_NUMBER_ENTRY
static constexpr bool ListIsDense() {
  for (int i = 0; i < (int)(sizeof kNumbers / sizeof *kNumbers); i++)
    if (kNumbers[i] != i) return false;
  return true;
}
static_assert(ListIsDense(), "opcode list must be dense from 1");
static_assert(sizeof kHandlers / sizeof *kHandlers == OP_LAST + 1, "one handler slot per opcode");

// Instructions whose effect the user or another program sees at once (the
// window and process families, the message box): the detail lines queued
// before them are shown first.
#define SATCHEL_SEEN_flow(num)
#define SATCHEL_SEEN_files(num)
#define SATCHEL_SEEN_fileio(num)
#define SATCHEL_SEEN_window(num) case num:
#define SATCHEL_SEEN_registry(num)
#define SATCHEL_SEEN_process(num) case num:
#define SATCHEL_SEEN_uninst(num)
#define SATCHEL_SEEN_none(num)
#define SATCHEL_SEEN_ENTRY(num, name, family, kinds) SATCHEL_SEEN_##family(num)
static bool SeenAtOnce(uint32_t op) {
  switch (op) {
    SATCHEL_OPCODES(SATCHEL_SEEN_ENTRY)
    case OP_MESSAGE_BOX:
      return true;
  }
  return false;
}
#undef SATCHEL_SEEN_ENTRY

// A handler returns its continuation. Nonzero (a branch, EXEC_ABORT) goes
// back as it is; 0 takes the common tail, which folds the instruction's
// failures into the error flag.
// The operand accessors read the current parameters: this frame's while the
// handler runs, then again those of the instruction that ran this one's
// sequence (a plug-in or a page callback calling back), or none.
int32_t ExecuteInstruction(const Instruction *instruction) {
  ExecFrame frame;
  frame.opcode = instruction->opcode;
  for (int k = 0; k < 6; k++) frame.p[k] = instruction->params[k];
  frame.failures = 0;
  frame.mainWindow = gMainWindow;
  ThreadContext *context = Ctx();
  const int32_t *enclosing = context->currentParams;
  context->currentParams = frame.p;
  int32_t result = 0;
  uint32_t op = (uint32_t)frame.opcode;
  if (gLogFlushHook && SeenAtOnce(op)) gLogFlushHook();
  if (op <= OP_LAST && kHandlers[op]) result = kHandlers[op](&frame);
  // Every sequence the handler ran, nested ones included, gave them back.
  SATCHEL_ASSERT(context->currentParams == frame.p);
  context->currentParams = enclosing;
  if (result) return result;
  gFlags[RF_ERROR] = (int32_t)((uint32_t)gFlags[RF_ERROR] + (uint32_t)frame.failures);
  return 0;
}

#ifdef SATCHEL_INSTRUCTION_BUDGET
// Fuzzing builds only (tests/fuzz): a script may loop for ever by design, so
// each run gets a number of instructions after which every sequence aborts.
int32_t gInstructionBudget = 0x7FFFFFFF;
#endif

// Indices outside the instruction block end the sequence as OP_RETURN would
// (GetInstruction gives none). Nesting (OP_CALL, plug-ins calling back) is
// bounded per thread by MAX_CALL_DEPTH; a level beyond it aborts, which
// unwinds every enclosing sequence.
int32_t __stdcall RunSequence(int32_t start, HWND progress) {
  if (start < 0) return 0;
  ThreadContext *context = Ctx();
  if (context->callDepth >= MAX_CALL_DEPTH) return EXEC_ABORT;
  context->callDepth++;
  int32_t result = 0;
  uint32_t i = (uint32_t)start;
  for (;;) {
    const Instruction *instruction = GetInstruction((int32_t)i);
    if (!instruction || instruction->opcode == OP_RETURN) break;
#ifdef SATCHEL_INSTRUCTION_BUDGET
    if (--gInstructionBudget < 0) {
      result = EXEC_ABORT;
      break;
    }
#endif
    int32_t r = ExecuteInstruction(instruction);
    if (r == EXEC_ABORT) {
      result = EXEC_ABORT;
      break;
    }
    if (r < 0) {
      // The target is in variable -r - 1; a bad variable number continues
      // with the next instruction and counts as a failure.
      const char *v = Var(-(r + 1));
      if (v) {
        r = ParseNumber(v);
      } else {
        r = 0;
        gFlags[RF_ERROR]++;
      }
    }
    // Wrapping arithmetic: hostile targets must not overflow into traps.
    uint32_t next = r ? (uint32_t)r - 1 : i + 1;
    uint32_t advance = next - i;
    i = next;
    // The interface thread moves the bar to this count on its own ticks.
    if (progress) gProgressPos = (int32_t)((uint32_t)gProgressPos + advance);
  }
  SATCHEL_ASSERT(context->callDepth > 0 && context->callDepth <= MAX_CALL_DEPTH);
  context->callDepth--;
  return result;
}

void ResetEngineState() {
  CloseScriptHandles();
}

int32_t RunCallback(int k) {
  if (!ScriptLoaded() || (uint32_t)k >= CB_COUNT) return 0;
  return RunSequence(gScript.header->callbacks[k], 0);
}
