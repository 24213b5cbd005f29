// The execution engine: instruction dispatch, sequences and callbacks. The
// state instructions share (flags, stack, status mode) is in base/state.h.
#ifndef SATCHEL_INTERP_ENGINE_H
#define SATCHEL_INTERP_ENGINE_H

#include "../base/platform.h"

// One executing instruction: a copy of its words, its failure count and the
// main window captured when it started.
struct ExecFrame {
  int32_t opcode;
  int32_t p[6];
  int32_t failures;
  HWND mainWindow;
};

typedef int32_t (*OpHandler)(ExecFrame *f);

int32_t ExecuteInstruction(const Instruction *instruction);
int32_t __stdcall RunSequence(int32_t start, HWND progress);
int32_t RunCallback(int k);
// The engine as at process start: the script's file and search handles
// closed (ResetRuntimeState, ui/ui.h,
// calls it).
void ResetEngineState();
// Closes every file and search handle the script still holds.
void CloseScriptHandles();

// Helpers shared by the handlers.
// Stores v in decimal into variable n; false (and a failure) when n is bad.
bool StoreNumber(ExecFrame *f, int32_t n, int32_t v);
// Variable n for output, counting a failure when n is outside the table.
char *OutVar(ExecFrame *f, int32_t n);

#endif
