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

void RemoveTree(const std::string &dir) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      std::string full = dir + "\\" + name;
      SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
      else DeleteFileA(full.c_str());
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(dir.c_str());
}
