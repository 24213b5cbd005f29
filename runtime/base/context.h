// Per-thread work areas. Section code runs on the install worker while the
// interface thread may run a callback (Cancel); a lock around execution would
// deadlock, because the worker sends messages synchronously to the interface
// thread while it runs an instruction. So each thread gets its own expansion
// area, parameter buffers and scratch records; the script state proper
// (variables, flags, stack) stays shared as the format defines it.
#ifndef SATCHEL_BASE_CONTEXT_H
#define SATCHEL_BASE_CONTEXT_H

#include "platform.h"


enum { PARAM_BUFFER_COUNT = 5, MAX_CALL_DEPTH = 256, MAX_LANG_NESTING = 16 };

struct ThreadContext {
  char work[2 * TEXT_SIZE];                  // expansion area: 1024 + spare room
  char params[PARAM_BUFFER_COUNT][TEXT_SIZE];  // ParamBuffers; 2..4 contiguous
  const int32_t *currentParams;              // parameters of the executing instruction
  int callDepth;                             // nested RunSequence levels
  int langDepth;                             // nested language-string expansions
  WIN32_FIND_DATAA find;                     // FindFileData's record
  char scratch[TEXT_SIZE];                   // IsValidInstallDir's copy
  char logLine[2 * TEXT_SIZE];               // the detail log's current line (ui)
};

// The calling thread's context: the main thread's, or the worker's.
ThreadContext *Ctx();
// Called once at start-up on the main thread.
void InitThreadContexts();

#endif
