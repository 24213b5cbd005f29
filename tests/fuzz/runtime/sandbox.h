// The fuzz driver's sandbox (sandbox.cpp).
#ifndef SATCHEL_FUZZ_SANDBOX_H
#define SATCHEL_FUZZ_SANDBOX_H

#include <windows.h>

// Redirects this executable's file-writing and process-starting imports
// through checks that allow writes only below root; false if nothing could be
// redirected (the driver then refuses to run).
bool InstallSandbox(const char *root);
// Set while the driver itself writes outside the root (findings).
extern volatile bool gSandboxOpen;

#endif
