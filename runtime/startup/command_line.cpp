#include "../base/log_file.h"
#include "../base/paths.h"
#include "startup.h"

static bool OptionEnds(char c) { return c == ' ' || c == 0; }

// The four characters at p, read as one little-endian word: one comparison.
typedef uint32_t __attribute__((may_alias, aligned(1))) Word;
static uint32_t FourChars(const char *p) { return *(const Word *)p; }

uint32_t ScanCommandLine(char *cmdline, char *instDir, char **argTail) {
  uint32_t flags = 0;
  char *p;
  if (*cmdline == '"') {
    p = FindChar(CharNextA(cmdline), '"');
  } else {
    p = FindChar(cmdline, ' ');
  }
  if (*p) p = CharNextA(p);
  *argTail = p;
  while (*p) {
    while (*p == ' ') p++;
    char delimiter = ' ', *argument = p;
    if (*p == '"') {
      p++;
      delimiter = '"';
    }
    if (*p == '/') {
      p++;
      if (p[0] == 'S' && OptionEnds(p[1])) {
        flags |= PH_SILENT;
      } else if (FourChars(p) == 0x4352434E && OptionEnds(p[4])) {  // "NCRC"
        flags |= PH_NO_CRC;
      } else if (p[-2] == ' ' && p[0] == 'D' && p[1] == '=') {
        // The install directory takes the rest of the line, spaces and
        // quotes included; the line itself ends before the option.
        p[-2] = 0;
        CopyBounded(instDir, p + 2);
        break;
      } else if (FourChars(p) == 0x3D474F4C) {  // "LOG="
        // The log's file, to the option's end or inside quotes after "="
        // ("/LOG=name", "/LOG="a name"", or the whole option quoted), made
        // a full name: an uninstaller passes it on to its copy, which runs
        // in another folder. The option leaves the line, with the space
        // before it.
        char *start = argument;
        p += 4;
        if (*p == '"') {
          p++;
          delimiter = '"';
        }
        char *end = FindChar(p, delimiter);
        char last = *end;
        *end = 0;
        GetFullPathNameA(p, TEXT_SIZE, gLogPath, 0);
        *end = last;
        if (last == '"') end++;
        if (start[-1] == ' ') start--;
        CopyBytes(start, end, lstrlenA(end) + 1);
        if (start < *argTail) *argTail = start;
        p = start;
        continue;
      }
    }
    p = FindChar(p, delimiter);
    if (*p == '"') p++;
  }
  return flags;
}
