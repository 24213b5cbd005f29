#include "../base/context.h"
#include "../base/paths.h"
#include "text.h"

enum { PARAM_COUNT = 6 };  // parameters of one Instruction

// Handlers name their buffers by constant; a number outside 0..4 gets
// buffer 0 rather than memory beyond the table.
char *ParamBuffer(int n) {
  if ((unsigned)n >= PARAM_BUFFER_COUNT) n = 0;
  return Ctx()->params[n];
}

// A parameter number outside 0..5, or no executing instruction: 0.
int32_t GetIntParam(int k) {
  const int32_t *params = Ctx()->currentParams;
  if (!params || (unsigned)k >= PARAM_COUNT) return 0;
  return ParseNumber(ExpandString(0, params[k]));
}

// Selector s: |s| & 15 is the parameter, |s| >> 4 the buffer, a negative s
// cleans the result as a path. A selector naming a parameter above 5 or a
// buffer above 4 yields the empty text in buffer 0: nothing is read or
// written outside the tables.
char *GetStringParam(int32_t selector) {
  ThreadContext *c = Ctx();
  uint32_t m = selector < 0 ? 0u - (uint32_t)selector : (uint32_t)selector;
  uint32_t k = m & 15, b = m >> 4;
  if (k >= PARAM_COUNT || b >= PARAM_BUFFER_COUNT) k = PARAM_COUNT, b = 0;
  char *out = c->params[b];
  if (k == PARAM_COUNT || !c->currentParams) {
    out[0] = 0;
    return out;
  }
  ExpandString(out, c->currentParams[k]);
  if (selector < 0) CleanPath(out);
  return out;
}
