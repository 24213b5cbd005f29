// mksetup's product front end: recognises a product description, turns it
// into the low-level description and builds that with the builder.
#ifndef SATCHEL_TOOLS_PRODUCT_BUILD_H
#define SATCHEL_TOOLS_PRODUCT_BUILD_H

#include <cstdio>
#include <string>

#include "../mksetup/builder.h"
#include "json_reader.h"

namespace satchel {

struct ProductText {
  std::string path;
  JsonValue root;
};

enum ProductKind { PRODUCT_NO, PRODUCT_YES, PRODUCT_ERROR };

// PRODUCT_NO for anything that is not a product description (including
// text that is no JSON: the low-level builder reports that in its words).
ProductKind ReadProductText(const std::string &path, ProductText &out, std::string &error);

// Prints the low-level description to stdout when `output` is empty, else
// builds the setup. Returns the process exit code; errors go to stderr.
int BuildProduct(const ProductText &product, const std::string &output, const std::string &runtimePath,
                 const BuildOptions &options);

void PrintMessages(FILE *out);

}  // namespace satchel

#endif
