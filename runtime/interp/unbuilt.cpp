// Instruction families this runtime does not carry yet (registry and INI;
// processes, shell, libraries and shortcuts; the uninstaller writer): the
// dispatch table sends each of their opcodes here. The instruction fails, raising the error flag, so a
// script can tell that it did not happen.
#include "engine.h"
#include "handlers.h"

int32_t ExecUnbuilt(ExecFrame *f) {
  f->failures = 1;
  return 0;
}
