// Shared set-up for unit tests: the runtime's per-thread state must know the
// main thread before any helper runs.
#include "support.h"

namespace {
struct RuntimeEnvironment : ::testing::Environment {
  void SetUp() override { InitThreadContexts(); }
};
const ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
}  // namespace
