// Integer instructions: comparison, arithmetic and formatting. Values are
// signed 32-bit and wrap (computed unsigned, so overflow is defined).
#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

int32_t Exec_OP_INT_CMP(ExecFrame *f) {
  int32_t a = GetIntParam(0), b = GetIntParam(1);
  bool less = f->p[5] ? (uint32_t)a < (uint32_t)b : a < b;
  return a == b ? f->p[2] : less ? f->p[3] : f->p[4];
}

int32_t Exec_OP_INT_OP(ExecFrame *f) {
  int32_t a = GetIntParam(1), b = GetIntParam(2);
  uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
  int32_t r;
  switch (f->p[3]) {
    case INTOP_ADD: r = (int32_t)(ua + ub); break;
    case INTOP_SUB: r = (int32_t)(ua - ub); break;
    case INTOP_MUL: r = (int32_t)(ua * ub); break;
    case INTOP_DIV:
    case INTOP_MOD:
      if (!b) {
        r = 0;
        f->failures = 1;
      } else if (b == -1) {
        // Dividing the smallest value by -1 would trap: -a wraps to it
        // instead, and every remainder by -1 is 0.
        r = f->p[3] == INTOP_DIV ? (int32_t)(0u - ua) : 0;
      } else {
        r = f->p[3] == INTOP_DIV ? a / b : a % b;
      }
      break;
    case INTOP_OR: r = a | b; break;
    case INTOP_AND: r = a & b; break;
    case INTOP_XOR: r = a ^ b; break;
    case INTOP_NOT: r = !a; break;
    case INTOP_LOGICAL_OR: r = a || b; break;
    case INTOP_LOGICAL_AND: r = a && b; break;
    case INTOP_SHL: r = (int32_t)(ua << (b & 31)); break;
    case INTOP_SHR: r = a >> (b & 31); break;  // arithmetic on this compiler
    default: r = a;
  }
  StoreNumber(f, f->p[0], r);
  return 0;
}

// The format may hold exactly one integer conversion: "%", the flags "-+ #0",
// a width and a precision in digits, an optional "l" or "h", then one of
// d i u x X c. "%%" is text. Anything else (a string conversion, "*", a second
// conversion, a dangling "%") could read past the one argument: the
// instruction fails and clears its output.
static bool IsSingleIntegerFormat(const char *format) {
  int conversions = 0;
  for (const char *p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && *FindChar("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    if (*p == 'l' || *p == 'h') p++;
    if (!*p || !*FindChar("diuxXc", *p)) return false;
    conversions++;
  }
  return conversions == 1;
}

int32_t Exec_OP_INT_FMT(ExecFrame *f) {
  const char *format = GetStringParam(STR_PARAM(1, 0));
  int32_t value = GetIntParam(2);
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  if (!IsSingleIntegerFormat(format)) {
    *out = 0;
    f->failures = 1;
    return 0;
  }
  // wsprintfA writes at most 1024 bytes, the size of a variable.
  wsprintfA(out, format, value);
  out[TEXT_SIZE - 1] = 0;
  return 0;
}
