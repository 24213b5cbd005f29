// Flow instructions: jumps, calls, abort and quit, message boxes, the runtime
// flags and the status mode of the detail log.
#include "../../format/numbers.h"
#include "../base/state.h"
#include "../script/text.h"
#include "../startup/startup.h"
#include "engine.h"
#include "handlers.h"

// Executed directly it does nothing; a sequence stops in front of it.
int32_t Exec_OP_RETURN(ExecFrame *f) { return 0; }

int32_t Exec_OP_JUMP(ExecFrame *f) { return f->p[0]; }

// A target through a bad variable number calls nothing and fails.
int32_t Exec_OP_CALL(ExecFrame *f) {
  int32_t t = f->p[0];
  if (t < 0) {
    const char *v = OutVar(f, -(t + 1));
    if (!v) return 0;
    t = ParseNumber(v);
  }
  // t == 0 gives start -1: nothing is called.
  return RunSequence((int32_t)((uint32_t)t - 1), 0);
}

int32_t Exec_OP_ABORT(ExecFrame *f) {
  LogDetail(f->p[0], 0);
  return EXEC_ABORT;
}

int32_t Exec_OP_QUIT(ExecFrame *f) {
  gQuitRequested++;
  if (f->mainWindow) PostQuitMessage(0);
  return EXEC_ABORT;
}

int32_t Exec_OP_MESSAGE_BOX(ExecFrame *f) {
  int answer = ShowMessageBox(GetStringParam(STR_PARAM(1, 3)), (uint32_t)f->p[0]);
  if (!answer) {
    f->failures = 1;
    return 0;
  }
  if (answer == f->p[2]) return f->p[3];
  if (answer == f->p[4]) return f->p[5];
  return 0;
}

int32_t Exec_OP_GET_FLAG(ExecFrame *f) {
  int32_t *flag = Flag(f->p[1]);
  if (flag) StoreNumber(f, f->p[0], *flag);
  else f->failures = 1;
  return 0;
}

int32_t Exec_OP_SET_FLAG(ExecFrame *f) {
  int32_t value = GetIntParam(1);
  int32_t *flag = Flag(f->p[0]);
  if (flag) *flag = value;
  else f->failures = 1;
  return 0;
}

// A flag index outside the table fails and continues with the next
// instruction (neither target is taken).
int32_t Exec_OP_IF_FLAG(ExecFrame *f) {
  int32_t *flag = Flag(f->p[2]);
  if (!flag) {
    f->failures = 1;
    return 0;
  }
  int32_t v = *flag;
  *flag = v & f->p[3];
  return v ? f->p[0] : f->p[1];
}

int32_t Exec_OP_STATUS_MODE(ExecFrame *f) {
  int32_t mode = f->p[1];
  if (!mode) {
    LogDetail(f->p[0], 0);
  } else if (mode & STATUS_RESTORE) {
    gStatusMode = gSavedStatusMode;
  } else {
    gSavedStatusMode = gStatusMode;
    gStatusMode = mode;
  }
  return 0;
}
