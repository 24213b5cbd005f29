// Shared set-up for unit tests: the runtime's per-thread state must know the
// main thread before any helper runs.
#include "support.h"
#include <cstring>

namespace {
struct RuntimeEnvironment : ::testing::Environment {
  void SetUp() override { InitThreadContexts(); }
};
const ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
}  // namespace

void ResetRuntimeState() {
  memset(gVars, 0, sizeof gVars);
  memset(gFlags, 0, sizeof gFlags);
  gFlags[RF_EXIT_CODE] = -1;
  gStatusMode = gSavedStatusMode = 6;
  gQuitRequested = 0;
  gProgressPos = gProgressTotal = 0;
  gScript = LoadedScript{};
}
