/*
 * Translates between the escape syntax in UTF-8 and stored code-page bytes that carry StringCodes.
 * EncodeText gathers plain text in a pending buffer. At each escape or at the end it converts that
 * text through iconv and escape-prefixes bytes at or above SC_ESCAPE. Each escape becomes a
 * variable, language-string or shell-folder code, or one raw byte. DecodeWith reverses this by
 * splitting the stored bytes into text runs and codes. DecodeText re-encodes its result and falls
 * back to raw bytes for non-ASCII text when the round trip differs. iconv descriptors come from a
 * process-wide cache.
 */
#include "text.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>

#include "../../format/records.h"
#include "tables.h"

namespace satchel {

namespace {

// One iconv descriptor per direction and code page, opened on first use and
// kept for the life of the process.
iconv_t Converter(const std::string &to, const std::string &from) {
  // Allocated with new and never freed, so the map is never destroyed at exit. A failed iconv_open
  // result is cached too, so later calls for that pair get (iconv_t)-1 at once, and every caller
  // checks for it.
  static auto *cache = new std::map<std::pair<std::string, std::string>, iconv_t>;
  auto key = std::make_pair(to, from);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  (*cache)[key] = cd;
  return cd;
}

// Converts as much as possible; returns the offset of the first byte that
// could not be converted (in.size() when all was).
size_t Convert(iconv_t cd, const std::string &in, size_t start, std::string &out) {
  // Resets the reused descriptor's shift state, so a stateful encoding left mid-sequence by an
  // earlier string does not affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *src = const_cast<char *>(in.data()) + start;
  size_t srcLeft = in.size() - start;
  // Converts through a 4096-byte buffer. E2BIG only means the buffer filled, so it loops again.
  // Any other error stops with `src` on the offending byte.
  while (srcLeft > 0) {
    char buffer[4096];
    char *dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, (size_t)(dst - buffer));
    if (r == (size_t)-1 && errno != E2BIG) break;
  }
  // The offset is counted from the start of `in`, not from `start`.
  return in.size() - srcLeft;
}

void AppendRawByte(std::string &out, unsigned char b) {
  char hex[8];
  // "%%" prints a literal '%', so 0xFC becomes "$%FC".
  std::snprintf(hex, sizeof hex, "$%%%02X", b);
  out += hex;
}

bool ParseNumber(const std::string &text, int max, int &value) {
  // Six digits at most keep `value` below 1000000, so it cannot overflow. Signs, spaces and empty
  // text are rejected, and `max` is inclusive.
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= max;
}

// A shell folder operand: decimal 1..127 or a quoted character.
bool ParseFolder(const std::string &text, int &value) {
  // The quoted form takes the single byte between the quotes. The 1..127 check then limits it to
  // ASCII.
  if (text.size() == 3 && text[0] == '\'' && text[2] == '\'') {
    value = (unsigned char)text[1];
    return value >= 1 && value <= 127;
  }
  return ParseNumber(text, 127, value) && value >= 1;
}

std::string FolderText(unsigned char b) {
  // These four bytes print quoted and all others print in decimal. ParseFolder reads both forms
  // back to the same byte.
  if (b == '&' || b == '+' || b == '%' || b == '$') return std::string("'") + (char)b + "'";
  return std::to_string(b);
}

}  // namespace

bool ToCodePage(const std::string &utf8, const std::string &codePage, std::string &out,
                std::string &error) {
  out.clear();
  iconv_t cd = Converter(codePage, "UTF-8");
  if (cd == (iconv_t)-1) {
    error = "unknown encoding \"" + codePage + "\"";
    return false;
  }
  size_t done = Convert(cd, utf8, 0, out);
  if (done != utf8.size()) {
    // Extends the span over continuation bytes (10xxxxxx), so the message shows the whole
    // character. For "é" (C3 A9), the span covers both bytes.
    size_t end = done + 1;
    while (end < utf8.size() && ((unsigned char)utf8[end] & 0xC0) == 0x80) end++;
    error = "the character \"" + utf8.substr(done, end - done) + "\" has no " + codePage +
            " representation";
    return false;
  }
  return true;
}

bool EncodeText(const std::string &escaped, const std::string &codePage, std::string &stored,
                std::string &error) {
  stored.clear();
  std::string pending;  // UTF-8 text not yet converted
  // Converts the pending text and puts SC_ESCAPE before each byte at or above SC_ESCAPE, so the
  // decoder reads it as text rather than as a code. Zero bytes are rejected.
  auto flush = [&]() {
    std::string bytes;
    if (!ToCodePage(pending, codePage, bytes, error)) return false;
    for (char c : bytes) {
      if (c == 0) {
        error = "a zero character cannot be stored";
        return false;
      }
      if ((unsigned char)c >= SC_ESCAPE) stored += (char)SC_ESCAPE;
      stored += c;
    }
    pending.clear();
    return true;
  };
  for (size_t i = 0; i < escaped.size(); i++) {
    char c = escaped[i];
    if (c != '$') {
      pending += c;
      continue;
    }
    std::string where = " at character " + std::to_string(i);
    char next = i + 1 < escaped.size() ? escaped[i + 1] : 0;
    // "$$" stays in the pending text as one '$' and is converted together with its neighbours.
    if (next == '$') {
      pending += '$';
      i++;
      continue;
    }
    // Flushing first keeps the converted text ahead of the code bytes that follow it.
    if (!flush()) return false;
    if (next == '{' || next == '[') {
      char close = next == '{' ? '}' : ']';
      size_t end = escaped.find(close, i + 2);
      if (end == std::string::npos) {
        error = std::string("unterminated \"$") + next + "\"" + where;
        return false;
      }
      std::string inner = escaped.substr(i + 2, end - i - 2);
      int n;
      // A number 0..16383 fits in two 7-bit halves. Otherwise only ${...} may name a role, while
      // $[...] needs a number.
      if (!ParseNumber(inner, 16383, n)) {
        n = next == '{' ? RoleVariable(inner) : -1;
        if (n < 0) {
          error = std::string("bad ") + (next == '{' ? "variable" : "language string") + " \"" +
                  inner + "\"" + where;
          return false;
        }
      }
      stored += (char)(next == '{' ? SC_VARIABLE : SC_LANG_STRING);
      // The low 7 bits come first, and bit 7 is set in both bytes so neither can be zero. For
      // example, 300 gives 0xAC, 0x82.
      stored += (char)(0x80 | (n & 0x7F));
      stored += (char)(0x80 | (n >> 7));
      i = end;
    } else if (next == '<') {
      size_t end = escaped.find('>', i + 2);
      std::string inner = end == std::string::npos ? "" : escaped.substr(i + 2, end - i - 2);
      // When the first operand is quoted, the comma search starts after its three characters. This
      // way "$<',',5>" splits at the second comma.
      size_t comma = inner.find(',', inner.size() > 3 && inner[0] == '\'' ? 3 : 0);
      int a, b;
      if (end == std::string::npos || comma == std::string::npos ||
          !ParseFolder(inner.substr(0, comma), a) || !ParseFolder(inner.substr(comma + 1), b)) {
        error = "bad shell folder \"$<" + inner + ">\"" + where +
                " (operands are 1..127 or a quoted character)";
        return false;
      }
      stored += (char)SC_SHELL_FOLDER;
      stored += (char)a;
      stored += (char)b;
      i = end;
    } else if (next == '%') {
      int value = -1;
      // Checking i + 3 makes sure both digits exist before stoul reads them.
      if (i + 3 < escaped.size() && isxdigit((unsigned char)escaped[i + 2]) &&
          isxdigit((unsigned char)escaped[i + 3]))
        value = (int)std::stoul(escaped.substr(i + 2, 2), nullptr, 16);
      if (value < 0) {
        error = "\"$%\" needs two hex digits" + where;
        return false;
      }
      if (value == 0) {
        error = "\"$%00\" cannot be stored (a zero byte ends the string)" + where;
        return false;
      }
      // The byte goes in without an escape prefix even when it is SC_ESCAPE or above. This is how
      // DecodeWith writes code bytes and escape prefixes that no other form states.
      stored += (char)value;
      // Together with the loop's i++, this consumes all four characters of "$%XX".
      i += 3;
    } else {
      error = "'$' must be followed by $, {, [, < or %" + where + " (write $$ for a dollar sign)";
      return false;
    }
  }
  return flush();
}

namespace {

// Text bytes (unescaped) -> escape syntax, with unconvertible bytes raw.
void DecodeRun(const std::string &run, const std::string &codePage, std::string &out) {
  // With an unknown code page, `done` stays at `at`, so every byte is written as $%XX.
  iconv_t cd = Converter("UTF-8", codePage);
  size_t at = 0;
  while (at < run.size()) {
    std::string utf8;
    size_t done = cd == (iconv_t)-1 ? at : Convert(cd, run, at, utf8);
    for (char c : utf8) {
      if (c == '$') out += '$';
      out += c;
    }
    if (done >= run.size()) break;
    unsigned char b = (unsigned char)run[done];
    // `run` holds text bytes with their escape prefixes removed. A stuck byte at or above
    // SC_ESCAPE therefore gets its prefix back as "$%" of SC_ESCAPE, so re-encoding restores both
    // bytes.
    if (b >= SC_ESCAPE) AppendRawByte(out, SC_ESCAPE);
    AppendRawByte(out, b);
    at = done + 1;
  }
}

std::string DecodeWith(const std::string &stored, const std::string &codePage, bool allRaw) {
  std::string out, run;
  auto flush = [&]() {
    // In raw mode, ASCII stays as text and every byte of 0x80 or above becomes $%XX. The result
    // then re-encodes exactly, whatever the code page maps.
    if (allRaw) {
      for (unsigned char b : run) {
        if (b >= 0x80) {
          if (b >= SC_ESCAPE) AppendRawByte(out, SC_ESCAPE);
          AppendRawByte(out, b);
        } else {
          if (b == '$') out += '$';
          out += (char)b;
        }
      }
    } else {
      DecodeRun(run, codePage, out);
    }
    run.clear();
  };
  size_t n = stored.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = (unsigned char)stored[i];
    if (b < SC_ESCAPE) {
      run += (char)b;
      i++;
      continue;
    }
    // SC_ESCAPE followed by a byte at or above SC_ESCAPE is one escaped text byte, so only the
    // second byte joins the run.
    if (b == SC_ESCAPE && i + 1 < n && (unsigned char)stored[i + 1] >= SC_ESCAPE) {
      run += stored[i + 1];
      i += 2;
      continue;
    }
    flush();
    // Missing operands read as 0. That fails both the bit-7 test and the 1..127 test, so a
    // truncated code is written as raw bytes.
    unsigned char o1 = i + 1 < n ? (unsigned char)stored[i + 1] : 0;
    unsigned char o2 = i + 2 < n ? (unsigned char)stored[i + 2] : 0;
    if ((b == SC_VARIABLE || b == SC_LANG_STRING) && (o1 & 0x80) && (o2 & 0x80)) {
      int number = DecodeStringCodeNumber(o1, o2);
      const char *role = b == SC_VARIABLE ? RoleName(number) : nullptr;
      // Uses a role name when the number has one, otherwise the decimal number.
      std::string inner = role ? role : std::to_string(number);
      out += b == SC_VARIABLE ? "${" + inner + "}" : "$[" + inner + "]";
      i += 3;
    } else if (b == SC_SHELL_FOLDER && o1 >= 1 && o1 <= 127 && o2 >= 1 && o2 <= 127) {
      out += "$<" + FolderText(o1) + "," + FolderText(o2) + ">";
      i += 3;
    } else {
      AppendRawByte(out, b);  // a code that the canonical forms cannot state
      i++;
    }
  }
  flush();
  return out;
}

}  // namespace

std::string DecodeText(const std::string &stored, const std::string &codePage) {
  // The first pass tries to convert all text through the code page.
  std::string out = DecodeWith(stored, codePage, false);
  std::string check, error;
  // A code page may map two byte sequences to one character; then keep the bytes.
  if (!EncodeText(out, codePage, check, error) || check != stored)
    out = DecodeWith(stored, codePage, true);
  return out;
}

std::string DecodeRawText(const std::string &stored, const std::string &codePage) {
  // No StringCodes are interpreted: every stored byte is treated as text of the code page.
  std::string out;
  DecodeRun(stored, codePage, out);
  return out;
}

}  // namespace satchel
