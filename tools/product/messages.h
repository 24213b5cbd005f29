// The built-in messages of generated setups, in English (1033) and
// Simplified Chinese (2052): every language string the runtime and the
// generated pages use, by name. Descriptions override them by name only.
#ifndef SATCHEL_TOOLS_PRODUCT_MESSAGES_H
#define SATCHEL_TOOLS_PRODUCT_MESSAGES_H

#include <string>

namespace satchel {

struct Message {
  const char *name;
  int number;  // language string number; -1: no table entry of its own (a text used elsewhere)
  const char *text[2];  // en, zh-CN (UTF-8), with product placeholders
};

// The whole table, ending with a record whose name is null.
extern const Message kMessages[];

const Message *FindMessage(const std::string &name);

// "en" -> 0, "zh-CN" -> 1, else -1.
int LanguageByCode(const std::string &code);
const char *LanguageCode(int language);
int LanguageId(int language);  // 1033, 2052

// Language string numbers of the generated pages' texts; the texts a
// description gives per language follow from PAGE_STRING_END on.
enum { FIRST_PAGE_STRING = 40, PAGE_STRING_END = FIRST_PAGE_STRING + 53 };

}  // namespace satchel

#endif
