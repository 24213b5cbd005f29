/* A test plug-in that depends on the example plug-in: it loads only when
 * example.dll is found beside it. */
#include "../../plugin/satchel_plugin.h"

__declspec(dllimport) void __cdecl Concat(HWND, int, char *, SatchelStackItem **, SatchelExtraParams *);

/* Concat of the example, reached through the import. */
SATCHEL_PLUGIN(Relay) { Concat(parent, textSize, variables, stackTop, extra); }
