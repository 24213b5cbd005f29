// String expansion, numbers and instruction operands. The variables
// themselves are process-wide state (base/state.h).
#ifndef SATCHEL_SCRIPT_TEXT_H
#define SATCHEL_SCRIPT_TEXT_H

#include "../base/platform.h"

// A language string may refer to others, itself included. Nesting stops at
// MAX_LANG_NESTING levels; and since strings made only of references could
// still multiply without ever reaching the length bound, one expansion
// performs at most this many insertions (variables, folders, language
// strings) in all; the rest of the text is dropped. Real strings use a few
// dozen.
enum { EXPAND_INSERTION_BUDGET = 4096 };

// Expands a string reference. destination: a 1024-byte buffer, or null for
// the thread's work area (then the result may reach 2047 characters).
char *ExpandString(char *destination, int32_t reference);
void ReadRegistryString(HKEY root, const char *key, const char *value, char *output);
void FormatNumber(char *output, int32_t value);
int32_t ParseNumber(const char *text);
void FreeShellItemList(void *list);

// Operands of the instruction being executed (see ThreadContext).
int32_t GetIntParam(int k);
char *GetStringParam(int32_t selector);
char *ParamBuffer(int n);  // the thread's buffer n (0..4)

#endif
