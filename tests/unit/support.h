// Shared support of the unit tests.
#ifndef SATCHEL_TEST_SUPPORT_H
#define SATCHEL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Tests reach into every layer of the runtime.
#include "../format/numbers.h"
#include "../format/opcodes.h"
#include "base/context.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/reboot.h"
#include "base/state.h"
#include "interp/delete.h"
#include "interp/engine.h"
#include "payload/payload.h"
#include "script/header.h"
#include "script/install_dir.h"
#include "script/language.h"
#include "script/sections.h"
#include "script/text.h"
#include "startup/startup.h"
#include "../helpers/remove_tree.h"
#include "ui/ui.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

// Between tests: ResetRuntimeState (ui/ui.h) clears every subsystem's state.

// Removes a directory tree of the test's own making, read-only files included.

// ---------------------------------------------------------------- files
// The one set of Win32 file helpers of the unit tests.
typedef std::vector<uint8_t> Bytes;

std::string TempDir();  // the system's temporary directory, with its backslash
// A fresh file name in the temporary directory (the file exists, empty).
std::string TempFile(const char *prefix = "tpl");
bool FileExists(const std::string &path);
bool IsDirectory(const std::string &path);
// Whole files: false (empty) when the file cannot be opened or read.
bool ReadWholeFile(const std::string &path, std::string *text);
Bytes ReadWholeFile(const std::string &path);
// Creates or replaces the file; false when it cannot be written.
bool WriteWholeFile(const std::string &path, const void *data, size_t size);
inline bool WriteWholeFile(const std::string &path, const std::string &text) {
  return WriteWholeFile(path, text.data(), text.size());
}
inline bool WriteWholeFile(const std::string &path, const Bytes &bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

// Little-endian words inside a byte buffer.
inline void PutU32(Bytes &b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
inline uint32_t GetU32(const Bytes &b, size_t at) {
  uint32_t v;
  memcpy(&v, &b[at], 4);
  return v;
}

#endif
