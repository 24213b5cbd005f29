// INI instructions through the system's profile functions: write or delete
// an entry or a section, read an entry.
#include "../../format/numbers.h"
#include "../base/state.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

// No value deletes the key, no key deletes the section, none of the three
// flushes the system's cache of the file.
int32_t Exec_OP_WRITE_INI(ExecFrame *f) {
  const char *section = f->p[0] ? GetStringParam(STR_PARAM(0, 0)) : 0;
  const char *key = f->p[1] ? GetStringParam(STR_PARAM(1, 1)) : 0;
  const char *value = f->p[4] ? GetStringParam(STR_PARAM(2, 2)) : 0;
  if (!WritePrivateProfileStringA(section, key, value, GetStringParam(PATH_PARAM(3, 3)))) f->failures = 1;
  return 0;
}

// The default text marks a missing entry; an entry holding exactly that
// text reads as missing too.
int32_t Exec_OP_READ_INI(ExecFrame *f) {
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  static const char kMissing[] = "!N~";
  const char *section = GetStringParam(STR_PARAM(1, 0));
  const char *key = GetStringParam(STR_PARAM(2, 1));
  GetPrivateProfileStringA(section, key, kMissing, out, TEXT_SIZE - 1, GetStringParam(PATH_PARAM(3, 2)));
  if (!lstrcmpA(out, kMissing)) {
    out[0] = 0;
    f->failures = 1;
  }
  return 0;
}
