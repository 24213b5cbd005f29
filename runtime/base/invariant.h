// Invariants: conditions that hold whatever the input, because the code
// around them makes them hold. SATCHEL_ASSERT checks one in builds made with
// SATCHEL_ASSERTS (the fuzz driver; a Windows tree configured with
// -DSATCHEL_ASSERTS=ON) and is compiled out of the shipped runtime. What
// damaged or hostile data can break is handled by the code, never asserted.
#ifndef SATCHEL_BASE_INVARIANT_H
#define SATCHEL_BASE_INVARIANT_H

#include "platform.h"

#ifdef SATCHEL_ASSERTS
#define SATCHEL_LINE_TEXT_(line) #line
#define SATCHEL_LINE_TEXT(line) SATCHEL_LINE_TEXT_(line)
// Writes where and what to the standard error and the debugger, then traps:
// the process ends as a crash, which no test takes for success.
inline void InvariantBroken(const char *where, const char *condition) {
  char text[1100];
  wsprintfA(text, "invariant broken at %.400s: %.600s\r\n", where, condition);
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, (DWORD)lstrlenA(text), &written, 0);
  OutputDebugStringA(text);
  __builtin_trap();
}
#define SATCHEL_ASSERT(condition) \
  ((condition) ? (void)0 : InvariantBroken(__FILE__ ":" SATCHEL_LINE_TEXT(__LINE__), #condition))
#else
// Not evaluated: the condition only has to compile.
#define SATCHEL_ASSERT(condition) ((void)sizeof(!(condition)))
#endif

#endif
