#include "../base/paths.h"
#include "startup.h"

static bool OptionEnds(char c) { return c == ' ' || c == 0; }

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
    char delimiter = ' ';
    if (*p == '"') {
      p++;
      delimiter = '"';
    }
    if (*p == '/') {
      p++;
      if (p[0] == 'S' && OptionEnds(p[1])) {
        flags |= PH_SILENT;
      } else if (p[0] == 'N' && p[1] == 'C' && p[2] == 'R' && p[3] == 'C' && OptionEnds(p[4])) {
        flags |= PH_NO_CRC;
      } else if (p[-2] == ' ' && p[0] == 'D' && p[1] == '=') {
        // The install directory takes the rest of the line, spaces and
        // quotes included; the line itself ends before the option.
        p[-2] = 0;
        CopyBounded(instDir, p + 2);
        break;
      }
    }
    p = FindChar(p, delimiter);
    if (*p == '"') p++;
  }
  return flags;
}
