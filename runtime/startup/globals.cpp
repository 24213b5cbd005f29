/*
 * Process-wide start-up state: instance handle, message box caption, pending message and exit
 * code.
 */
#include "../rt.h"

HINSTANCE gInstance;
char gCaption[TEXT_SIZE];
const char *gPendingMessage;
int gExitCode;
