// String instructions: length, substring, comparison, environment. Lengths
// and offsets count bytes of the ANSI code page.
#include "../../format/numbers.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

int32_t Exec_OP_STR_LEN(ExecFrame *f) {
  StoreNumber(f, f->p[0], lstrlenA(GetStringParam(STR_PARAM(1, 0))));
  return 0;
}

int32_t Exec_OP_STR_COPY(ExecFrame *f) {
  int32_t n = GetIntParam(2), o = GetIntParam(3);
  const char *s = GetStringParam(STR_PARAM(1, 0));  // buffer 0: the output may be the source
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  *out = 0;
  int32_t length = lstrlenA(s);
  if (f->p[2] && !n) return 0;
  if (o < 0) {
    o += length;  // length < 1024: no overflow
    if (o < 0) return 0;
  }
  if (o > length) o = length;
  lstrcpynA(out, s + o, TEXT_SIZE);
  if (!n) return 0;
  if (n < 0) {
    n += lstrlenA(out);
    if (n < 0) n = 0;
  }
  if (n < TEXT_SIZE) out[n] = 0;
  return 0;
}

int32_t Exec_OP_STR_CMP(ExecFrame *f) {
  const char *a = GetStringParam(STR_PARAM(0, 2)), *b = GetStringParam(STR_PARAM(1, 3));
  int different = f->p[4] ? lstrcmpA(a, b) : lstrcmpiA(a, b);
  return different ? f->p[3] : f->p[2];
}

// A value that does not fit in 1024 bytes fails and clears, like an unset
// variable.
int32_t Exec_OP_ENV_STR(ExecFrame *f) {
  const char *s = GetStringParam(STR_PARAM(1, 0));
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  DWORD n = f->p[2] ? GetEnvironmentVariableA(s, out, TEXT_SIZE) + 1
                    : ExpandEnvironmentStringsA(s, out, TEXT_SIZE);
  // Both counts now include the terminator; 1 means "not set" for the
  // variable, 0 a failed expansion.
  if ((f->p[2] && n == 1) || n == 0 || n > TEXT_SIZE) {
    *out = 0;
    f->failures = 1;
  }
  out[TEXT_SIZE - 1] = 0;
  return 0;
}
