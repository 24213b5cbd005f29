/*
 * Creates a uniquely named temporary file in directory, trying up to 100 times; on failure, out is
 * emptied and null is returned.
 */
#include "payload.h"

char *MakeTempFileName(char *out, const char *directory) {
  char prefix[4] = {'v', 'q', 'a', 0};
  for (int attempt = 0; attempt < 100; attempt++) {
    // The tick count picks the third prefix letter, so later attempts may use other names.
    prefix[2] = (char)('a' + GetTickCount() % 26);
    if (GetTempFileNameA(directory, prefix, 0, out)) return out;
  }
  out[0] = 0;
  return 0;
}
