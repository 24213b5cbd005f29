// A setup file written as it is made: under a temporary name beside the
// output, renamed over it only when complete, so that a failed build leaves
// whatever file was there before. Native only.
#ifndef SATCHEL_TOOLS_OUTPUT_FILE_H
#define SATCHEL_TOOLS_OUTPUT_FILE_H

#include <cstdio>
#include <memory>

#include "assemble.h"

namespace satchel {

struct OutputState {
  std::string path, temporary;
  FILE *file = nullptr;
  std::string error;  // the first write error
};

struct OutputFile {
  std::shared_ptr<OutputState> state;
  SetupWriter writer;  // writes into the temporary file
};

bool OpenOutputFile(const std::string &path, OutputFile &out, std::string &error);
// Flushes, closes and renames; false with `error` (the temporary file removed).
bool CommitOutputFile(OutputFile &out, std::string &error);
// Closes and removes the temporary file.
void DiscardOutputFile(OutputFile &out);

}  // namespace satchel

#endif
