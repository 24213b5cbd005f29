// Shared support of the unit tests.
#ifndef SATCHEL_TEST_SUPPORT_H
#define SATCHEL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Tests reach into every layer of the runtime.
#include "../format/opcodes.h"
#include "base/context.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/state.h"
#include "interp/delete.h"
#include "interp/engine.h"
#include "payload/payload.h"
#include "script/header.h"
#include "script/install_dir.h"
#include "script/language.h"
#include "script/sections.h"
#include "script/text.h"
#include "startup/exit.h"
#include "startup/startup.h"
#include "ui/ui.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

// Clears the process-wide script state between tests.
void ResetRuntimeState();

// Removes a directory tree of the test's own making, read-only files included.
void RemoveTree(const std::string &dir);

#endif
