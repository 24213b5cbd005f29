// String expansion, variables, numbers and instruction operands.
#ifndef SATCHEL_TEXT_H
#define SATCHEL_TEXT_H

// 40 variables of 1024 bytes, contiguous: plug-ins address variable n at
// gVars[0] + n * 1024.
extern char gVars[VAR_COUNT][TEXT_SIZE];

// Variable n, or null when n is outside 0..39 (callers then fail the
// instruction or insert nothing).
char *Var(int32_t n);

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
