/*
 * Validates and normalises install-relative paths into backslash form, and checks or expands the
 * brace placeholders of product texts. Walk is the shared scanner: CheckPlaceholders runs it with
 * do-nothing callbacks, ExpandPlaceholders with callbacks that emit the low-level escape syntax.
 */
#include "paths.h"

#include <vector>

#include "model.h"

namespace satchel {

bool NormalizeInstallPath(const std::string &path, std::string &out, std::string &error) {
  out.clear();
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    error = "\"" + path + "\" is an absolute path; expected a path relative to the install directory";
    return false;
  }
  if (path.find(':') != std::string::npos) {
    error = "\"" + path + "\" names a drive; expected a path relative to the install directory";
    return false;
  }
  size_t start = 0;
  // Splits on both separators; the <= bound lets the segment after the last separator be read, and
  // empty or "." segments vanish, so "bin//./x" gives "bin\x" and "." gives an empty out with
  // success.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." is refused outright rather than resolved, even in "a/../b", which would stay inside.
    if (part == "..") {
      error = "\"" + path + "\" escapes the install directory with \"..\"; expected a path under it";
      return false;
    }
    for (unsigned char c : part)
      if (c < 0x20 || std::string("*?\"<>|").find((char)c) != std::string::npos) {
        error = "\"" + path + "\" holds a character file names cannot hold";
        return false;
      }
    if (part.back() == ' ' || part.back() == '.') {
      error = "\"" + path + "\": a name ending in a space or dot; Windows would drop it";
      return false;
    }
    if (!out.empty()) out += '\\';
    out += part;
  }
  return true;
}

namespace {

const char *const kPlaceholders[] = {"installDir", "name", "version", "publisher", "id"};

// Walks the text; calls `literal` for plain bytes and `field` for each
// placeholder. False with `error` on a malformed or unknown one.
template <class Literal, class Field>
bool Walk(const std::string &text, std::string &error, Literal literal, Field field) {
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // A doubled brace emits one literal brace and skips its twin, so "{{name}}" yields the literal
    // text "{name}".
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      literal(c);
      i++;
      continue;
    }
    if (c == '}') {
      error = "a lone '}' in \"" + text + "\"; expected }} for a literal brace";
      return false;
    }
    if (c != '{') {
      literal(c);
      continue;
    }
    // The name runs to the next '}'; with none the name is empty and fails as unknown, and a
    // nested '{' joins the name, so "{a{name}" reports "{a{name}".
    size_t end = text.find('}', i);
    std::string name = end == std::string::npos ? "" : text.substr(i + 1, end - i - 1);
    bool known = false;
    for (const char *k : kPlaceholders) known = known || name == k;
    if (!known) {
      error = "unknown placeholder \"" + text.substr(i, end == std::string::npos ? std::string::npos : end - i + 1) +
              "\"; expected {installDir}, {name}, {version}, {publisher}, {id}, or {{ for a brace";
      return false;
    }
    field(name);
    i = end;
  }
  return true;
}

}  // namespace

bool CheckPlaceholders(const std::string &text, std::string &error) {
  return Walk(text, error, [](char) {}, [](const std::string &) {});
}

std::string EscapeText(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

std::string ExpandPlaceholders(const std::string &text, const ProductInfo &info) {
  std::string out, error;
  // Literal '$' is doubled as in EscapeText, {installDir} becomes the unescaped ${INSTDIR}
  // reference, and other fields go in escaped: "{name} $5" with name "A$B" gives "A$$B $$5".
  Walk(text, error, [&](char c) { out += c == '$' ? "$$" : std::string(1, c); },
       [&](const std::string &name) {
         // Walk passes only known names, so the final else handles "id".
         if (name == "installDir") out += "${INSTDIR}";
         else if (name == "name") out += EscapeText(info.name);
         else if (name == "version") out += EscapeText(info.version);
         else if (name == "publisher") out += EscapeText(info.publisher);
         else out += EscapeText(info.id);
       });
  return out;
}

}  // namespace satchel
