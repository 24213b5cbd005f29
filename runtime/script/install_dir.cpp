// Whether a text may serve as the install directory. It depends on the
// script (SH_NO_ROOT_DIR), so it lives with the script model rather than the
// plain path helpers.
#include "install_dir.h"

#include "../base/context.h"
#include "../base/paths.h"
#include "header.h"

int IsValidInstallDir(const char *text) {
  char *scratch = Ctx()->scratch;
  CopyBounded(scratch, text);
  char *root = SkipPathRoot(scratch);
  if (!root) return 0;
  CleanPath(root);
  if ((gScript.flags & SH_NO_ROOT_DIR) && (*root == 0 || *root == '\\')) return 0;
  while (lstrlenA(scratch) > root - scratch) {
    WIN32_FIND_DATAA *found = FindFileData(scratch);
    if (found && !(found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    TrimLastComponent(scratch);
  }
  AppendBackslash(scratch);
  return GetFileAttributesA(scratch) != INVALID_FILE_ATTRIBUTES;
}
