// The instruction family this runtime does not carry yet (the uninstaller
// writer): the dispatch table sends its opcode here. The instruction fails,
// raising the error flag, so a
// script can tell that it did not happen.
#include "engine.h"
#include "handlers.h"

int32_t ExecUnbuilt(ExecFrame *f) {
  f->failures = 1;
  return 0;
}
