#include "../rt.h"

HANDLE gInstallerFile = INVALID_HANDLE_VALUE;
HANDLE gStreamFile = INVALID_HANDLE_VALUE;
uint32_t gPayloadOffset;
int gUninstallerMode;

const char *LoadPayload(uint32_t flags) { return kMsgDamaged; }
