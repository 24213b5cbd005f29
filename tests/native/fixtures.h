// Shared helpers: a fake runtime, a scratch directory, and building setups
// from inline descriptions.
#ifndef SATCHEL_NATIVE_FIXTURES_H
#define SATCHEL_NATIVE_FIXTURES_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "mksetup/builder.h"
#include "setupinfo/inspect.h"

namespace satchel {

// Not a real executable: the tools never look inside the prefix.
inline Bytes FakeRuntime(size_t size = 700) {
  Bytes r(size);
  for (size_t i = 0; i < size; i++) r[i] = (uint8_t)(i * 7 + 1);
  r[0] = 'M';
  r[1] = 'Z';
  return r;
}

inline std::string ScratchDir() {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/satchel-native-XXXXXX";
    dir = mkdtemp(pattern);
  }
  return dir;
}

inline std::string WriteScratch(const std::string &name, const std::string &content) {
  std::string path = ScratchDir() + "/" + name, error;
  EXPECT_TRUE(WriteFile(path, Bytes(content.begin(), content.end()), error)) << error;
  return path;
}

inline Bytes Build(const std::string &json, const Bytes &runtime = FakeRuntime()) {
  return BuildSetupFromText(json, "test.json", ScratchDir(), runtime);
}

// The message of the build error, or "" when the build succeeds.
inline std::string BuildErrorOf(const std::string &json) {
  try {
    Build(json);
  } catch (const satchel::BuildError &e) {
    return e.what();
  }
  return "";
}

// The smallest setup image: one English language table, nothing else.
inline SetupImage SmallImage() {
  SetupImage image;
  LanguageImage l;
  l.id = 1033;
  image.languages.push_back(l);
  return image;
}

}  // namespace satchel

#endif
