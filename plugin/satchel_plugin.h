/* Plug-in kit: what a DLL needs to be called by a setup's OP_CALL_LIBRARY
 * as a plug-in. C, no other header than windows.h; docs/plugins.md tells the
 * calling convention in full.
 *
 * A plug-in function is exported under its plain name and called with the C
 * convention (the caller removes the arguments):
 *
 *   SATCHEL_PLUGIN(Name) { ... }
 *
 * It runs on the thread that runs the script, shares the script's variables,
 * string stack and runtime flags, and may run script code through
 * extra->runSequence. Its return value is ignored: it reports through the
 * stack, the variables or the flags. */
#ifndef SATCHEL_PLUGIN_H
#define SATCHEL_PLUGIN_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every variable and every stack text holds this many characters, the
 * terminator included; the runtime passes the same number as textSize. */
#define SATCHEL_TEXT_SIZE 1024
/* Entries of the flag table a plug-in may address: 0 .. SATCHEL_FLAG_COUNT-1. */
#define SATCHEL_FLAG_COUNT 32
#define SATCHEL_VAR_COUNT 40

/* Flag indices (entry k lies at extra->flags + k). */
enum {
  SATCHEL_FLAG_ALL_USERS = 1,  /* shell context: 0 current user, 1 all users */
  SATCHEL_FLAG_ERROR = 2,      /* error count: raise it to report a failure */
  SATCHEL_FLAG_SILENT = 8,     /* non-zero: no window may wait for the user */
  SATCHEL_FLAG_EXIT_CODE = 11  /* -1, or the setup's exit code */
};

/* Variable numbers with a fixed role; 0..19 and 29..39 belong to the script. */
enum {
  SATCHEL_VAR_INSTDIR = 21,
  SATCHEL_VAR_OUTDIR = 22,
  SATCHEL_VAR_EXEDIR = 23,
  SATCHEL_VAR_TEMP = 25
};

/* A node of the string stack: 1028 bytes from GlobalAlloc(GPTR, ...), freed
 * with GlobalFree by whoever pops it. next points to the older node. */
typedef struct SatchelStackItem {
  struct SatchelStackItem *next;
  char text[SATCHEL_TEXT_SIZE];
} SatchelStackItem;

/* Three 32-bit fields, the same for every call. */
typedef struct SatchelExtraParams {
  int *flags; /* flag table entry 0 */
  /* Runs script code from instruction index start; progress: 0. Returns 0,
   * or 0x7FFFFFFF when the code aborted. */
  int(__stdcall *runSequence)(int start, HWND progress);
  /* Cleans a path in place: control and invalid file-name characters out,
   * trailing blanks and backslashes off. */
  void(__stdcall *cleanPath)(char *text);
} SatchelExtraParams;

typedef void(__cdecl *SatchelPluginFunction)(HWND parent, int textSize, char *variables,
                                             SatchelStackItem **stackTop, SatchelExtraParams *extra);

#define SATCHEL_PLUGIN(name)                                                                 \
  __declspec(dllexport) void __cdecl name(HWND parent, int textSize, char *variables,      \
                                          SatchelStackItem **stackTop, SatchelExtraParams *extra)

/* Variable n (0..39): textSize characters. */
static __inline char *SatchelVariable(char *variables, int textSize, int n) {
  return variables + n * textSize;
}

/* Copies at most textSize - 1 characters of text into variable n. */
static __inline void SatchelSetVariable(char *variables, int textSize, int n, const char *text) {
  lstrcpynA(SatchelVariable(variables, textSize, n), text, textSize);
}

/* Pops the newest text into out (size bytes, cut to fit). Returns 0, or 1
 * when the stack is empty (out is then empty). */
static __inline int SatchelPop(SatchelStackItem **stackTop, char *out, int size) {
  SatchelStackItem *top = *stackTop;
  if (size > 0) out[0] = 0;
  if (!top) return 1;
  if (size > 0) lstrcpynA(out, top->text, size);
  *stackTop = top->next;
  GlobalFree(top);
  return 0;
}

/* Pushes a copy of text (cut to 1023 characters). Returns 0, or 1 when no
 * memory was left. */
static __inline int SatchelPush(SatchelStackItem **stackTop, const char *text) {
  SatchelStackItem *item = (SatchelStackItem *)GlobalAlloc(GPTR, sizeof(SatchelStackItem));
  if (!item) return 1;
  lstrcpynA(item->text, text, SATCHEL_TEXT_SIZE);
  item->next = *stackTop;
  *stackTop = item;
  return 0;
}

/* Pops a number written in decimal (a leading '-' allowed); 0 for text
 * without digits or an empty stack. */
static __inline int SatchelPopNumber(SatchelStackItem **stackTop) {
  char text[SATCHEL_TEXT_SIZE];
  const char *p = text;
  int negative, value = 0;
  SatchelPop(stackTop, text, sizeof text);
  negative = *p == '-';
  if (negative) p++;
  while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  return negative ? -value : value;
}

/* Pushes a number in decimal. */
static __inline int SatchelPushNumber(SatchelStackItem **stackTop, int value) {
  char text[16];
  wsprintfA(text, "%d", value);
  return SatchelPush(stackTop, text);
}

#ifdef __cplusplus
}
#endif

#endif
