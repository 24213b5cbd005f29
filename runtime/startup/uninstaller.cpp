#include "../base/messages.h"
#include "../base/state.h"
#include "startup.h"

int RunUninstallerBranch(const char *argumentTail) {
  gPendingMessage = kMsgCannotStart;
  return 2;
}
