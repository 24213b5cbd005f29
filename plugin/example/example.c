/* An example plug-in: each export shows one thing a plug-in can do with
 * what the runtime hands it. Built by the Windows build as example.dll. */
#include "../satchel_plugin.h"

/* Pops two texts and pushes them joined: the older one first. */
SATCHEL_PLUGIN(Concat) {
  char first[SATCHEL_TEXT_SIZE], second[SATCHEL_TEXT_SIZE];
  int length;
  if (SatchelPop(stackTop, second, sizeof second) || SatchelPop(stackTop, first, sizeof first)) {
    extra->flags[SATCHEL_FLAG_ERROR]++;
    return;
  }
  length = lstrlenA(first);
  lstrcpynA(first + length, second, sizeof first - length);
  SatchelPush(stackTop, first);
}

/* Counts its calls in a global and writes the count into variable 0: a
 * module kept loaded between calls keeps the count. */
static int calls;
SATCHEL_PLUGIN(Counter) {
  char text[16];
  wsprintfA(text, "%d", ++calls);
  SatchelSetVariable(variables, textSize, 0, text);
}

/* Pops a flag index and a value (index on top) and sets that flag. */
SATCHEL_PLUGIN(SetFlag) {
  int index = SatchelPopNumber(stackTop);
  int value = SatchelPopNumber(stackTop);
  if (index < 0 || index >= SATCHEL_FLAG_COUNT) {
    extra->flags[SATCHEL_FLAG_ERROR]++;
    return;
  }
  extra->flags[index] = value;
}

/* Pops an instruction index, runs the script code there and pushes
 * "abort" or "ok". */
SATCHEL_PLUGIN(Call) {
  int start = SatchelPopNumber(stackTop);
  SatchelPush(stackTop, extra->runSequence(start, 0) == 0x7FFFFFFF ? "abort" : "ok");
}

/* Pops a path, cleans it the runtime's way and pushes it back. */
SATCHEL_PLUGIN(CleanPath) {
  char path[SATCHEL_TEXT_SIZE];
  SatchelPop(stackTop, path, sizeof path);
  extra->cleanPath(path);
  SatchelPush(stackTop, path);
}

/* The parent window as a number into variable 1 (0 in a silent run). */
SATCHEL_PLUGIN(Parent) {
  char text[16];
  wsprintfA(text, "%d", (int)(INT_PTR)parent);
  SatchelSetVariable(variables, textSize, 1, text);
}

/* A plain function for a plain call: no arguments, a non-zero result is a
 * failure. */
__declspec(dllexport) int __stdcall Fails(void) { return 1; }
__declspec(dllexport) int __stdcall Succeeds(void) { return 0; }
