#include "context.h"

// Two contexts suffice: the interface (main) thread and the one install
// worker. A plug-in that calls back from a thread of its own shares the
// worker's, as it would share the worker's stack of script state anyway.
static ThreadContext gMainContext, gWorkerContext;
static DWORD gMainThreadId;

void InitThreadContexts() { gMainThreadId = GetCurrentThreadId(); }

ThreadContext *Ctx() {
  return GetCurrentThreadId() == gMainThreadId ? &gMainContext : &gWorkerContext;
}
