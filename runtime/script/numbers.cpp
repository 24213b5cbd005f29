#include "text.h"

void FormatNumber(char *output, int32_t value) { wsprintfA(output, "%d", value); }

// Optional '-', then "0x" hexadecimal, a leading 0 before an octal digit, or
// decimal. No other sign and no white space. Digits accumulate in unsigned
// 32-bit arithmetic, so overflow wraps (4294967295 is -1) and negating the
// wrapped value is defined for every input, INT_MIN included.
int32_t ParseNumber(const char *text) {
  const unsigned char *p = (const unsigned char *)text;
  uint32_t value = 0, base = 10;
  int negative = *p == '-';
  if (negative) p++;
  if (*p == '0') {
    if (p[1] >= '0' && p[1] <= '7') {
      base = 8;
    } else if ((p[1] | 0x20) == 'x') {
      base = 16;
      p += 2;
    }
  }
  for (;; p++) {
    uint32_t c = *p, digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
      digit = (c | 0x20) - 'a' + 10;
    else
      break;
    if (digit >= base) break;
    value = value * base + digit;
  }
  return (int32_t)(negative ? 0u - value : value);
}
