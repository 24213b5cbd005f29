// The one exit path. It sits above every subsystem (it runs the reboot
// callback and removes the scratch directory), so only the entry point calls it.
#ifndef SATCHEL_ENTRY_EXIT_H
#define SATCHEL_ENTRY_EXIT_H

// Closes the payload files (deleting the stream file) and removes VAR_SCRATCH.
void CleanupAtExit();

// Ends the process through the one exit sequence; never returns.
__attribute__((noreturn)) void ExitSequence();

#endif
