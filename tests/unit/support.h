#ifndef SATCHEL_TEST_SUPPORT_H
#define SATCHEL_TEST_SUPPORT_H
#include <gtest/gtest.h>
#include "rt.h"

#include <cstring>

void ResetRuntimeState();

#include <string>

// Removes a directory tree of the test's own making, read-only files included.
void RemoveTree(const std::string &dir);
#endif
