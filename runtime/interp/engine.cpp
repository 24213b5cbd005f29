#include "../rt.h"

int32_t gFlags[RF_COUNT];
StackItem *gStackTop;
int32_t gStatusMode = 6, gSavedStatusMode = 6;
volatile int32_t gQuitRequested;
int32_t gProgressPos, gProgressTotal;

int32_t RunCallback(int k) { return 0; }
