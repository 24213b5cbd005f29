#include "../rt.h"

int RunUninstallerBranch(const char *argumentTail) {
  gPendingMessage = kMsgCannotStart;
  return 2;
}
