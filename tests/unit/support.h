#ifndef SATCHEL_TEST_SUPPORT_H
#define SATCHEL_TEST_SUPPORT_H
#include <gtest/gtest.h>
#include "rt.h"

#include <cstring>

void ResetRuntimeState();
#endif
