/*
 * Recognises a product description file, lowers it to the low-level JSON description, and either
 * prints that or patches the runtime's execution level and hands both to the builder.
 */
#include "product_build.h"

#include "../format/bytes.h"
#include "lower.h"
#include "messages.h"
#include "model.h"

namespace satchel {

namespace {

// Only '/' counts as a separator: "dir/app.json" gives "dir", "/app.json" gives "/", and
// "app.json" gives ".".
std::string DirectoryOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

ProductKind ReadProductText(const std::string &path, ProductText &out, std::string &error) {
  Bytes bytes;
  if (!ReadFile(path, bytes, error)) return PRODUCT_NO;  // the builder reports it
  std::string text(bytes.begin(), bytes.end());
  std::string parseError;
  // A parse failure becomes PRODUCT_ERROR only when the text mentions a "product" key; other
  // malformed text, or valid JSON without a product object, is left to the low-level builder.
  if (!ParseJson(text, out.root, parseError) || !IsProductDescription(out.root)) {
    // Malformed JSON naming a product is still reported with its place.
    if (!parseError.empty() && text.find("\"product\"") != std::string::npos) {
      error = path + ":" + parseError;
      return PRODUCT_ERROR;
    }
    return PRODUCT_NO;
  }
  out.path = path;
  return PRODUCT_YES;
}

int BuildProduct(const ProductText &product, const std::string &output, const std::string &runtimePath,
                 const BuildOptions &options) {
  nlohmann::json low;
  try {
    // Lowering runs first, so description errors exit with 1 in both print and build modes.
    low = ProductToLowLevel(product.root, product.path, DirectoryOf(product.path));
  } catch (const ProductError &e) {
    std::fprintf(stderr, "mksetup: %s\n", e.what());
    return 1;
  }
  if (output.empty()) {
    std::printf("%s\n", low.dump(2).c_str());
    return 0;
  }
  Bytes runtime;
  std::string error;
  if (!ReadFile(runtimePath, runtime, error)) {
    std::fprintf(stderr, "mksetup: runtime: %s\n", error.c_str());
    return 1;
  }
  // Only a "scope" of "machine" asks for elevation; a failed patch is just a warning.
  bool admin = product.root.Find("product")->Find("scope") &&
               product.root.Find("product")->Find("scope")->text == "machine";
  if (!PatchExecutionLevel(runtime, admin, error))
    std::fprintf(stderr, "mksetup: warning: %s; the setup's execution level is the runtime's\n", error.c_str());
  try {
    WriteSetupFromText(low.dump(), product.path, DirectoryOf(product.path), runtime, output, options);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "mksetup: %s (generated low-level description)\n", e.what());
    return 1;
  }
  return 0;
}

// Two lines per message: the 28-wide blank plus two spaces puts "zh-CN:" in column 31, under
// "en:", which follows the 24-wide name, a space, the 3-wide number and two spaces.
void PrintMessages(FILE *out) {
  for (const Message *m = kMessages; m->name; m++)
    std::fprintf(out, "%-24s %3d  en: %s\n%-28s  zh-CN: %s\n", m->name, m->number, m->text[0], "", m->text[1]);
}

}  // namespace satchel
