// Shared set-up for unit tests: the runtime's per-thread state must know the
// main thread before any helper runs.
#include "support.h"
#include <cstring>

namespace {
// Registered as a global environment, so SetUp runs once before the first test of the program.
struct RuntimeEnvironment : ::testing::Environment {
  void SetUp() override {
    InitThreadContexts();
    // What the entry point sets before anything runs.
    gStatusMode = gSavedStatusMode = LOG_INITIAL;
    gInstallerFile = gStreamFile = INVALID_HANDLE_VALUE;
  }
};
// The constant exists only to make the registration happen during static initialisation; gtest
// takes ownership of the environment object.
const ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
}  // namespace

std::string TempDir() {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  return dir;
}

std::string TempFile(const char *prefix) {
  char name[MAX_PATH];
  // A unique number of 0 makes GetTempFileNameA create the empty file itself, which keeps the name
  // reserved.
  GetTempFileNameA(TempDir().c_str(), prefix, 0, name);
  return name;
}

bool FileExists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string &path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const std::string &path, std::string *text) {
  text->clear();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(h, 0), done = 0;
  text->assign(size, '\0');
  // A zero-size file succeeds without any read, and a short read counts as a failure.
  bool ok = !size || (ReadFile(h, &(*text)[0], size, &done, 0) && done == size);
  CloseHandle(h);
  // Failure leaves the text empty, never partly filled.
  if (!ok) text->clear();
  return ok;
}

Bytes ReadWholeFile(const std::string &path) {
  std::string text;
  // The result is ignored, so an unreadable file yields empty bytes.
  ReadWholeFile(path, &text);
  return Bytes(text.begin(), text.end());
}

bool WriteWholeFile(const std::string &path, const void *data, size_t size) {
  // CREATE_ALWAYS truncates an existing file, so a zero size leaves it empty and still succeeds.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = !size || (WriteFile(h, data, (DWORD)size, &done, 0) && done == size);
  CloseHandle(h);
  return ok;
}
