// The helpers handlers use to reach the shared script state (base/state.h).
// Dispatch, sequences and callbacks are in dispatch.cpp.
//
// Threads: the install worker may run section code while the interface thread
// runs a callback (Cancel). The engine keeps no process-wide scratch of its
// own: each instruction's frame lives on the running thread's stack, and the
// current-parameters pointer, the parameter buffers and the call depth live in
// the thread's context (Ctx()). Only the script state proper is shared, as the
// format defines it: variables, flags, the string stack, the status mode and
// the progress counters. Handlers follow the same rule: locals or Ctx(), never
// a static buffer.
#include "engine.h"

#include "../base/state.h"
#include "../script/text.h"

// A variable number outside 0..39 names no variable: the instruction fails
// and writes nothing.
char *OutVar(ExecFrame *f, int32_t n) {
  char *v = Var(n);
  if (!v) f->failures++;
  return v;
}

bool StoreNumber(ExecFrame *f, int32_t n, int32_t v) {
  char *out = OutVar(f, n);
  if (out) FormatNumber(out, v);
  return out != 0;
}

