/*
 * Forwards each report to hooks the caller owns, through one atomic pointer that each report loads
 * once, so a concurrent SetProgressHooks is seen whole; while null is set, a report does nothing.
 */
#include "progress.h"

#include <atomic>

namespace satchel {

static std::atomic<const ProgressHooks *> gHooks{nullptr};

void SetProgressHooks(const ProgressHooks *hooks) { gHooks = hooks; }

void ReportFileRead(uint64_t bytes) {
  if (const ProgressHooks *h = gHooks) h->fileRead(bytes);
}

void ReportCompressing(uint64_t bytes) {
  if (const ProgressHooks *h = gHooks) h->compressing(bytes);
}

void ReportCompressed(uint64_t in, uint64_t out) {
  if (const ProgressHooks *h = gHooks) h->compressed(in, out);
}

void ReportBuildEnded() {
  if (const ProgressHooks *h = gHooks) h->ended();
}

}  // namespace satchel
