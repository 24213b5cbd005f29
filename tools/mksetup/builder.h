// Builds a setup executable from a JSON description (docs/description-format.md).
#ifndef SATCHEL_TOOLS_BUILDER_H
#define SATCHEL_TOOLS_BUILDER_H

#include <stdexcept>
#include <string>

#include "../format/bytes.h"
#include "../image/assemble.h"

namespace satchel {

// The message names the description file and the place: "demo.json: code[3] param 1: ...".
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct BuildOptions {
  int preset = -1;        // -1: the description's, else 9
  uint32_t dictSize = 0;  // 0: the description's, else as small as the data allows
  // A command that signs each uninstaller ({in}, {out}: sign_command.h); the
  // signed file is what the runtime writes at install time.
  std::string sign;
};

// `name` is used in messages; relative paths resolve against `baseDir`.
Bytes BuildSetupFromText(const std::string &json, const std::string &name, const std::string &baseDir,
                         const Bytes &runtime, const BuildOptions &options = {});
Bytes BuildSetupFromFile(const std::string &path, const Bytes &runtime, const BuildOptions &options = {});
// The same written to `output` as it is made: the files of the data items
// are read as the compressor reaches them and never held, so the memory
// taken is the encoder's and a little per file, whatever the payload's size.
// Nothing is left at `output` when the build fails.
void WriteSetupFromText(const std::string &json, const std::string &name, const std::string &baseDir,
                        const Bytes &runtime, const std::string &output, const BuildOptions &options = {});
void WriteSetupFromFile(const std::string &path, const Bytes &runtime, const std::string &output,
                        const BuildOptions &options = {});

}  // namespace satchel

#endif
