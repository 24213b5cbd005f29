// Build progress: the stages that read input files and compress report what
// they did; a front end that shows progress sets the hooks (mksetup:
// tools/mksetup/progress.cpp). Without hooks the reports cost a test each.
#ifndef SATCHEL_TOOLS_PROGRESS_H
#define SATCHEL_TOOLS_PROGRESS_H

#include <cstdint>

namespace satchel {

// Called on whatever thread did the work, for every piece: they must be
// cheap and thread-safe.
struct ProgressHooks {
  void (*fileRead)(uint64_t bytes);                 // one input file read
  void (*compressing)(uint64_t bytes);              // a compression of that many bytes starts
  void (*compressed)(uint64_t in, uint64_t out);    // bytes taken and made since the last report
  void (*ended)();                                  // the build is over, built or failed
};

// The hooks stay the caller's; null stops the reports.
void SetProgressHooks(const ProgressHooks *hooks);
void ReportFileRead(uint64_t bytes);
void ReportCompressing(uint64_t bytes);
void ReportCompressed(uint64_t in, uint64_t out);
void ReportBuildEnded();

}  // namespace satchel

#endif
