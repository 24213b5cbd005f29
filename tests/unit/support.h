// Shared support of the unit tests.
#ifndef SATCHEL_TEST_SUPPORT_H
#define SATCHEL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rt.h"

// Clears the process-wide script state between tests.
void ResetRuntimeState();

// Removes a directory tree of the test's own making, read-only files included.
void RemoveTree(const std::string &dir);

#endif
