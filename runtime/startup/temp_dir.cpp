/*
 * Checks VAR_TEMP: it must be absolute after cleaning; it gets a trailing backslash, is created if
 * missing, and passes only when a temporary file name is made there.
 */
#include "../base/paths.h"
#include "../base/state.h"
#include "../payload/payload.h"
#include "startup.h"

bool ProbeTempDirectory() {
  char *temp = gVars[VAR_TEMP];
  CleanPath(temp);
  if (!IsAbsolutePath(temp)) return false;
  AppendBackslash(temp);
  CreateDirectoryA(temp, 0);  // usually exists already
  return MakeTempFileName(gVars[VAR_CMDLINE], temp) != 0;
}
