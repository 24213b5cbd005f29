// A JSON reader that keeps where every value stands in the source text
// (line and column, counted from 1; columns count bytes), so that errors
// about a product description can name the exact place.
#ifndef SATCHEL_TOOLS_PRODUCT_JSON_READER_H
#define SATCHEL_TOOLS_PRODUCT_JSON_READER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace satchel {

struct SourcePlace {
  int line = 0;
  int column = 0;
};

enum JsonKind { JSON_NULL, JSON_BOOL, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT };

struct JsonValue {
  JsonKind kind = JSON_NULL;
  SourcePlace place;
  bool boolean = false;
  double number = 0;
  bool integral = false;  // the number was written without fraction or exponent
  int64_t integer = 0;    // its value when integral
  std::string text;       // string value (UTF-8)
  std::vector<JsonValue> items;                            // array
  std::vector<std::pair<std::string, JsonValue>> members;  // object, in source order
  std::vector<SourcePlace> keyPlaces;                      // object: where each key stands

  const JsonValue *Find(const std::string &key) const;
};

// Parses `text`; on failure returns false with `error` = "LINE:COLUMN: what".
// Nesting deeper than 64 levels, duplicate keys, and trailing text are errors.
bool ParseJson(const std::string &text, JsonValue &out, std::string &error);

const char *JsonKindName(JsonKind kind);

}  // namespace satchel

#endif
