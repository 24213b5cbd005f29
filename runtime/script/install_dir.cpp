// Whether a text may serve as the install directory. It depends on the
// script (SH_NO_ROOT_DIR), so it lives with the script model rather than the
// plain path helpers.
#include "install_dir.h"

#include "../base/context.h"
#include "../base/paths.h"
#include "header.h"

// text copied into the scratch with the part after its root cleaned; returns
// that part, or none for a text without a root or a device form ("\\?\",
// "\\.\"), which the system passes on without resolving "." and "..".
static char *CleanedCopy(const char *text) {
  if (text[0] == '\\' && text[1] == '\\' && (text[2] == '?' || text[2] == '.') && text[3] == '\\') return 0;
  char *scratch = Ctx()->scratch;
  CopyBounded(scratch, text);
  char *root = SkipPathRoot(scratch);
  if (root) CleanPath(root);
  return root;
}

// Resolves the components after the root in place, as the system does: an
// empty one or "." goes, ".." takes the one before it (never the root). Any
// other name made only of dots and spaces ("...", ". .") is refused (0): the
// system trims such names, so what they would name cannot be told.
static int ResolveDots(char *root) {
  char *in = root, *out = root;
  while (*in) {
    char *end = FindChar(in, '\\');
    int length = (int)(end - in), dots = 0, plain = 0;
    for (char *p = in; p < end; p++) {
      if (*p == '.') dots++;
      else if (*p != ' ') plain = 1;  // dots and spaces are never trail bytes
    }
    if (plain) {
      if (out > root) *out++ = '\\';
      CopyBytes(out, in, length);
      out += length;
    } else if (length == 2 && dots == 2) {
      // Back to the separator before the last name kept, or to the root.
      char *cut = root;
      for (char *p = root; (p = FindChar(p, '\\')) < out; p++) cut = p;
      out = cut;
    } else if (length > 1 || length != dots) {
      return 0;
    }
    in = *end ? end + 1 : end;
  }
  *out = 0;
  return 1;
}

int IsValidInstallDir(const char *text) {
  char *root = CleanedCopy(text);
  if (!root) return 0;
  int noRoot = gScript.flags & SH_NO_ROOT_DIR;
  // "C:\\x" is refused as written, "C:\x\.." as the root it names.
  if (noRoot && (*root == 0 || *root == '\\')) return 0;
  if (!ResolveDots(root) || (noRoot && *root == 0)) return 0;
  char *scratch = Ctx()->scratch;
  while (lstrlenA(scratch) > root - scratch) {
    WIN32_FIND_DATAA *found = FindFileData(scratch);
    if (found && !(found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    TrimLastComponent(scratch);
  }
  AppendBackslash(scratch);
  return GetFileAttributesA(scratch) != INVALID_FILE_ATTRIBUTES;
}

void CanonicalizeInstallDir(char *dir) {
  char *root = CleanedCopy(dir);
  if (!root || !ResolveDots(root)) return;
  char *scratch = Ctx()->scratch;
  // A trailing backslash stays, as the registry's and the marker's have it.
  int length = lstrlenA(dir);
  if (length && *CharPrevA(dir, dir + length) == '\\') AppendBackslash(scratch);
  CopyBounded(dir, scratch);
}
