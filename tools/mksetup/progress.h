// mksetup's build progress on the standard error: on a terminal a live line
// (files read, bytes in and out, rate, time left) redrawn at most ten times
// a second and taken away when the build ends; otherwise nothing until the
// one summary line.
#ifndef SATCHEL_MKSETUP_PROGRESS_H
#define SATCHEL_MKSETUP_PROGRESS_H

#include <string>

namespace satchel {

// Starts watching the build (tools/format/progress.h); quiet: no output at all.
void StartProgress(bool quiet);
// After the setup was written: the summary line naming it.
void PrintProgressSummary(const std::string &output);

}  // namespace satchel

#endif
