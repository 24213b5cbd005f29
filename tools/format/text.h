// Script text: UTF-8 <-> code page conversion and the escape syntax that
// stands for StringCode bytes in descriptions and in the inspector's output.
//   $$  ${N} ${NAME}  $[N]  $<A,B>  $%XX
#ifndef SATCHEL_TOOLS_TEXT_H
#define SATCHEL_TOOLS_TEXT_H

#include <string>

namespace satchel {

// Plain conversion, no escapes. False with `error` when a character has no
// representation in the code page (or the code page is unknown).
bool ToCodePage(const std::string &utf8, const std::string &codePage, std::string &out,
                std::string &error);

// Escape syntax -> stored bytes (StringCodes included, text bytes 252..255
// escaped). The result never contains a zero byte.
bool EncodeText(const std::string &escaped, const std::string &codePage, std::string &stored,
                std::string &error);

// Stored bytes -> escape syntax; EncodeText of the result gives back exactly
// `stored` (for any bytes without a zero).
std::string DecodeText(const std::string &stored, const std::string &codePage);

// Raw (never expanded) stored text -> readable UTF-8 with '$' doubled and
// unconvertible bytes as $%XX; for display only.
std::string DecodeRawText(const std::string &stored, const std::string &codePage);

}  // namespace satchel

#endif
