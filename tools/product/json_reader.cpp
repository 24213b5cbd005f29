/*
 * Parses JSON by recursive descent over a string held by reference, recording each value's line
 * and column as it goes. Reader keeps one cursor, the current line and the offset where that line
 * starts. SkipSpace is the only place that crosses a newline, since strings refuse raw control
 * characters. Value dispatches on the first character to String, Number, Literal or itself for
 * arrays and objects, each leaving the cursor just past what it consumed. Fail records the first
 * error with its place and returns false, which every caller passes straight up. ParseJson skips a
 * UTF-8 byte-order mark and then requires nothing but whitespace after the value.
 */
#include "json_reader.h"

#include <cstdlib>

namespace satchel {

namespace {

enum { MAX_DEPTH = 64 };

struct Reader {
  const std::string &s;
  size_t at = 0;
  int line = 1;
  size_t lineStart = 0;
  std::string error;

  // Columns count bytes from 1: a cursor at lineStart is column 1.
  SourcePlace Here() const { return {line, (int)(at - lineStart) + 1}; }

  // Only the first failure is kept, so a later Fail from an outer caller leaves the inner, more
  // precise message.
  bool Fail(const std::string &what) {
    if (error.empty()) {
      SourcePlace p = Here();
      error = std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + what;
    }
    return false;
  }

  void SkipSpace() {
    while (at < s.size()) {
      char c = s[at];
      if (c == '\n') {
        at++;
        line++;
        lineStart = at;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        at++;
      } else {
        break;
      }
    }
  }

  // Value chose the word from its first letter; the whole word must follow, so "tru" fails here,
  // while text right after it, as in "truex", is left for the caller to reject.
  bool Literal(const char *word) {
    size_t n = std::char_traits<char>::length(word);
    if (s.compare(at, n, word) != 0) return Fail("unexpected text; expected a JSON value");
    at += n;
    return true;
  }

  // Chooses one to four bytes by the code point's range. String passes at most 0x10FFFF, the
  // largest a surrogate pair yields, and never a lone surrogate.
  static void PutUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | c >> 6);
      out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | c >> 12);
      out += (char)(0x80 | (c >> 6 & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | c >> 18);
      out += (char)(0x80 | (c >> 12 & 0x3F));
      out += (char)(0x80 | (c >> 6 & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }

  // Reads exactly four hex digits of either case, four bits at a time: "00e9" gives 0xE9.
  bool Hex4(uint32_t &v) {
    v = 0;
    if (at + 4 > s.size()) return Fail("\\u needs four hex digits");
    v = 0;
    for (int i = 0; i < 4; i++) {
      char c = s[at++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= (uint32_t)(c - '0');
      else if (c >= 'a' && c <= 'f') v |= (uint32_t)(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= (uint32_t)(c - 'A' + 10);
      else return Fail("\\u needs four hex digits");
    }
    return true;
  }

  // Called with at on the opening quote and returns with at past the closing one. Bytes of 0x80
  // and above are copied as they are.
  bool String(std::string &out) {
    at++;  // the opening quote
    for (;;) {
      if (at >= s.size()) return Fail("unterminated string");
      unsigned char c = (unsigned char)s[at];
      if (c == '"') {
        at++;
        return true;
      }
      if (c < 0x20) return Fail("control character inside a string; expected \\n, \\t or the like");
      if (c != '\\') {
        out += (char)c;
        at++;
        continue;
      }
      at++;
      if (at >= s.size()) return Fail("unterminated string");
      char e = s[at++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t v = 0;
          if (!Hex4(v)) return false;
          if (v >= 0xD800 && v < 0xDC00) {
            uint32_t low = 0;
            if (s.compare(at, 2, "\\u") != 0) return Fail("lone surrogate in \\u escape");
            at += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low >= 0xE000) return Fail("lone surrogate in \\u escape");
            v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          } else if (v >= 0xDC00 && v < 0xE000) {
            return Fail("lone surrogate in \\u escape");
          }
          PutUtf8(out, v);
          break;
        }
        default:
          // Steps back so the error's column points at the escape letter.
          at--;
          return Fail("unknown escape in a string");
      }
    }
  }

  // Follows the JSON grammar: an optional minus, then a lone 0 or digits not starting with 0, then
  // an optional fraction and exponent, each needing a digit. A leading zero ends the integer part,
  // so "012" stops after the 0 and leaves "12" for the caller to reject.
  bool Number(JsonValue &v) {
    size_t start = at;
    bool integral = true;
    if (s[at] == '-') at++;
    if (at >= s.size() || !isdigit((unsigned char)s[at])) return Fail("malformed number");
    if (s[at] == '0') at++;
    else
      while (at < s.size() && isdigit((unsigned char)s[at])) at++;
    if (at < s.size() && s[at] == '.') {
      integral = false;
      at++;
      if (at >= s.size() || !isdigit((unsigned char)s[at])) return Fail("malformed number");
      while (at < s.size() && isdigit((unsigned char)s[at])) at++;
    }
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
      integral = false;
      at++;
      if (at < s.size() && (s[at] == '+' || s[at] == '-')) at++;
      if (at >= s.size() || !isdigit((unsigned char)s[at])) return Fail("malformed number");
      while (at < s.size() && isdigit((unsigned char)s[at])) at++;
    }
    std::string digits = s.substr(start, at - start);
    v.kind = JSON_NUMBER;
    v.number = std::strtod(digits.c_str(), nullptr);
    // Integers beyond 18 digits do not fit; they stay plain numbers.
    v.integral = integral && digits.size() <= 18;
    if (v.integral) v.integer = std::strtoll(digits.c_str(), nullptr, 10);
    return true;
  }

  // v must arrive default-constructed: members and items are appended in place, and for "false"
  // boolean keeps its default.
  bool Value(JsonValue &v, int depth) {
    SkipSpace();
    v.place = Here();
    if (at >= s.size()) return Fail("unexpected end of the text; expected a JSON value");
    char c = s[at];
    if (c == '{' || c == '[') {
      // The top value has depth 0, so the 65th nested bracket fails before recursing, which bounds
      // the stack.
      if (depth >= MAX_DEPTH) return Fail("values nested deeper than 64 levels");
      at++;
      bool object = c == '{';
      v.kind = object ? JSON_OBJECT : JSON_ARRAY;
      SkipSpace();
      if (at < s.size() && s[at] == (object ? '}' : ']')) {
        at++;
        return true;
      }
      for (;;) {
        SkipSpace();
        if (object) {
          if (at >= s.size() || s[at] != '"') return Fail("expected a key in double quotes");
          SourcePlace keyPlace = Here();
          std::string key;
          if (!String(key)) return false;
          // Each new key is compared with every earlier one, which costs time quadratic in the
          // member count.
          for (auto &m : v.members)
            if (m.first == key) {
              at -= key.size() + 2;  // point at the key again
              return Fail("duplicate key \"" + key + "\"");
            }
          SkipSpace();
          if (at >= s.size() || s[at] != ':') return Fail("expected ':' after the key");
          at++;
          // The member is appended before its value is parsed, so the value is built in place;
          // keyPlaces grows in step with members.
          v.members.emplace_back(key, JsonValue());
          v.keyPlaces.push_back(keyPlace);
          if (!Value(v.members.back().second, depth + 1)) return false;
        } else {
          v.items.emplace_back();
          if (!Value(v.items.back(), depth + 1)) return false;
        }
        SkipSpace();
        // A comma always demands another element: "[1,]" fails in Value at ']', and a trailing
        // comma in an object fails for want of a quoted key.
        if (at < s.size() && s[at] == ',') {
          at++;
          continue;
        }
        if (at < s.size() && s[at] == (object ? '}' : ']')) {
          at++;
          return true;
        }
        return Fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
    if (c == '"') {
      v.kind = JSON_STRING;
      return String(v.text);
    }
    if (c == 't') {
      v.kind = JSON_BOOL;
      v.boolean = true;
      return Literal("true");
    }
    if (c == 'f') {
      v.kind = JSON_BOOL;
      return Literal("false");
    }
    if (c == 'n') {
      v.kind = JSON_NULL;
      return Literal("null");
    }
    if (c == '-' || isdigit((unsigned char)c)) return Number(v);
    return Fail("unexpected character; expected a JSON value");
  }
};

}  // namespace

// Linear search in source order; ParseJson refuses duplicate keys, so the first match is the only
// one.
const JsonValue *JsonValue::Find(const std::string &key) const {
  for (auto &m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

bool ParseJson(const std::string &text, JsonValue &out, std::string &error) {
  Reader r{text, 0, 1, 0, std::string()};
  // A byte-order mark is no part of the JSON.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) r.at = r.lineStart = 3;
  // out is reset so Value fills a fresh value; on failure it keeps whatever was parsed before the
  // error.
  out = JsonValue();
  if (!r.Value(out, 0)) {
    error = r.error;
    return false;
  }
  r.SkipSpace();
  if (r.at != text.size()) {
    r.Fail("text after the JSON value");
    error = r.error;
    return false;
  }
  return true;
}

const char *JsonKindName(JsonKind kind) {
  switch (kind) {
    case JSON_NULL: return "null";
    case JSON_BOOL: return "a boolean";
    case JSON_NUMBER: return "a number";
    case JSON_STRING: return "a string";
    case JSON_ARRAY: return "a list";
    case JSON_OBJECT: return "an object";
  }
  // Reached only for a value outside the enum.
  return "?";
}

}  // namespace satchel
