// Integer instructions: comparison, arithmetic and formatting. Values are
// signed 32-bit and wrap (computed unsigned, so overflow is defined).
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
    case 0: r = (int32_t)(ua + ub); break;
    case 1: r = (int32_t)(ua - ub); break;
    case 2: r = (int32_t)(ua * ub); break;
    case 3:
    case 10:
      if (!b) {
        r = 0;
        f->failures = 1;
      } else if (b == -1) {
        // Dividing the smallest value by -1 would trap: -a wraps to it
        // instead, and every remainder by -1 is 0.
        r = f->p[3] == 3 ? (int32_t)(0u - ua) : 0;
      } else {
        r = f->p[3] == 3 ? a / b : a % b;
      }
      break;
    case 4: r = a | b; break;
    case 5: r = a & b; break;
    case 6: r = a ^ b; break;
    case 7: r = !a; break;
    case 8: r = a || b; break;
    case 9: r = a && b; break;
    case 11: r = (int32_t)(ua << (b & 31)); break;
    case 12: r = a >> (b & 31); break;  // arithmetic on this compiler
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
  const char *format = GetStringParam(1);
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
