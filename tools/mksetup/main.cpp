// mksetup DESCRIPTION.json -o OUTPUT.exe [--runtime PATH] [--quiet] [--sign "COMMAND {in} {out}"]
// mksetup PRODUCT.json --print-low-level | --list-messages
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "../product/expand.h"
#include "../product/product_build.h"
#include "builder.h"
#include "progress.h"

using namespace satchel;

// readlink does not end the text with a NUL, so only its length is used, and one byte is held
// back. If it fails, "./mksetup" yields "./runtime.exe".
static std::string DefaultRuntime() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = n > 0 ? std::string(path, (size_t)n) : std::string("./mksetup");
  size_t slash = self.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/runtime.exe";
}

static int Run(int argc, char **argv) {
  CLI::App app{"Builds a setup executable from a JSON description."};
  // The default is set before parsing so that --runtime replaces it.
  std::string description, output, runtimePath = DefaultRuntime();
  BuildOptions options;
  bool printLowLevel = false, listMessages = false, quiet = false;
  app.add_option("description", description, "description file (JSON): a product, or the low-level form");
  app.add_option("-o,--output", output, "setup executable to write");
  app.add_flag("--print-low-level", printLowLevel, "print the low-level description a product becomes, and stop");
  app.add_flag("--list-messages", listMessages, "print the built-in message names and texts, and stop");
  app.add_option("--runtime", runtimePath, "runtime executable (default: runtime.exe beside mksetup)");
  app.add_option("--preset", options.preset, "LZMA preset 0..9")->check(CLI::Range(0, 9));
  app.add_option("--dict-size", options.dictSize, "LZMA dictionary size in bytes");
  app.add_flag("-q,--quiet", quiet, "no progress: neither the live line on a terminal nor the summary line");
  app.add_option("--sign", options.sign,
                 "sign the uninstaller at build time with this command; {in} and {out} stand for the file to sign "
                 "and the signed file to write (docs/signing.md)");
  // Returns from Run with CLI11's exit code on a parse error or --help.
  CLI11_PARSE(app, argc, argv);
  // Listing messages needs no description or output.
  if (listMessages) {
    PrintMessages(stdout);
    return 0;
  }
  if (description.empty() || (output.empty() && !printLowLevel)) {
    std::fprintf(stderr, "mksetup: a description and -o OUTPUT (or --print-low-level) are required\n");
    return 1;
  }
  ProductText product;
  std::string error;
  int64_t sourceDateEpoch;
  // The epoch is checked before the description is read, so a bad value stops the run before any
  // build work.
  if (!SourceDateEpoch(sourceDateEpoch, error)) {
    std::fprintf(stderr, "mksetup: %s\n", error.c_str());
    return 1;
  }
  // PRODUCT_NO leaves the switch and builds the low-level form below; PRODUCT_YES always returns
  // from inside it.
  switch (ReadProductText(description, product, error)) {
    case PRODUCT_NO:
      if (printLowLevel) {
        std::fprintf(stderr, "mksetup: %s: not a product description (no \"product\" key)\n", description.c_str());
        return 1;
      }
      break;
    case PRODUCT_ERROR:
      std::fprintf(stderr, "mksetup: %s\n", error.c_str());
      return 1;
    case PRODUCT_YES:
      // With an empty output path, BuildProduct's result is the exit status as it stands.
      if (printLowLevel) return BuildProduct(product, "", runtimePath, options);
      StartProgress(quiet);
      if (BuildProduct(product, output, runtimePath, options)) return 1;
      PrintProgressSummary(output);
      return 0;
  }

  // Only the low-level path reads the runtime here; the product path is given runtimePath.
  Bytes runtime;
  if (!ReadFile(runtimePath, runtime, error)) {
    std::fprintf(stderr, "mksetup: runtime: %s\n", error.c_str());
    return 1;
  }
  // Progress starts only once the runtime is read, so the errors above are printed with no hooks
  // installed.
  StartProgress(quiet);
  try {
    WriteSetupFromFile(description, runtime, output, options);
    // The summary is printed only after a successful write.
    PrintProgressSummary(output);
  } catch (const BuildError &e) {
    std::fprintf(stderr, "mksetup: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "mksetup: %s: out of memory\n", description.c_str());
    return 1;
  } catch (const std::exception &e) {
    // Never a signal: whatever escaped the builder is still a located error.
    std::fprintf(stderr, "mksetup: %s: %s\n", description.c_str(), e.what());
    return 1;
  }
  return 0;
}

// Exit: 0 built, 1 any error, with a message naming the file (running out of
// memory included: never an abort).
int main(int argc, char **argv) {
  // Catches what escapes Run outside its own handlers, such as the option setup or a product
  // build.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fputs("mksetup: out of memory\n", stderr);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "mksetup: %s\n", e.what());
  }
  return 1;
}
