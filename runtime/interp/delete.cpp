// Deleting by file name, wildcard pattern or directory tree. What cannot go
// now may be handed to the next reboot (flag 4).
#include "delete.h"

#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../base/reboot.h"
#include "../base/state.h"
#include "../script/install_dir.h"
#include "handlers.h"

// Deleting now failed: schedule it with flag 4, otherwise an error.
static void DeleteLater(const char *path, int flags) {
  if (flags & DELETE_AT_REBOOT) {
    LogDetail(LANG_REF(LS_DELETE_AT_REBOOT), path);
    ScheduleAtReboot(path, 0);
  } else {
    gFlags[RF_ERROR]++;
  }
}

// path is a 1024-byte buffer; entry names are appended to it and removed
// again. An entry whose full name would not fit is not touched and counts as
// an error, rather than being written past the buffer.
void DeletePath(char *path, int flags) {
  int valid = IsValidInstallDir(path);
  if (flags & DELETE_SIMPLE) {
    if (!DeleteFileA(path)) gFlags[RF_ERROR]++;
    return;
  }
  int directoryMode = flags & DELETE_DIRECTORY;
  int recursive = (flags & (DELETE_DIRECTORY | DELETE_RECURSIVE)) == (DELETE_DIRECTORY | DELETE_RECURSIVE);
  // A link (junction, symbolic link, mount point) is removed itself, never
  // walked: what it points to lies outside the tree, and nothing reached
  // through it is deleted or scheduled for the reboot.
  DWORD attributes = GetFileAttributesA(path);
  int link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (link) recursive = 0;
  int length = lstrlenA(path);
  if (!directoryMode || (recursive && valid)) {
    WIN32_FIND_DATAA found;  // one per level: the walk recurses
    HANDLE search = INVALID_HANDLE_VALUE;
    if (directoryMode) {
      if (AppendIfFits(path, "\\*.*")) search = FindFirstFileA(path, &found);
      else gFlags[RF_ERROR]++;
      path[length] = 0;
    } else {
      search = FindFirstFileA(path, &found);
      TrimLastComponent(path);
    }
    // A bare file name has no directory part: its entries stay relative to
    // the current directory rather than becoming "\name".
    if (*path) AppendBackslash(path);
    int base = lstrlenA(path);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        char *name = found.cFileName;
        // '?' stands for a character the code page cannot show: the long
        // name cannot be opened, the short one can.
        if (*FindChar(name, '?') && found.cAlternateFileName[0]) name = found.cAlternateFileName;
        if (!lstrcmpA(name, ".") || !lstrcmpA(name, "..")) continue;
        path[base] = 0;
        if (!AppendIfFits(path, name)) {
          gFlags[RF_ERROR]++;
          continue;
        }
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          if (recursive) DeletePath(path, flags);
          continue;
        }
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
          SetFileAttributesA(path, found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        if (DeleteFileA(path)) LogDetail(LANG_REF(LS_FILE_DELETED), path);
        else DeleteLater(path, flags);
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    path[length] = 0;
  }
  if (!directoryMode) return;
  if (!valid) {
    gFlags[RF_ERROR]++;
    return;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A link's own name, without the backslash that would pass through it;
  // its attributes are its target's on some systems, so they stay.
  if (!link) {
    AppendBackslash(path);
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  }
  if (RemoveDirectoryA(path)) LogDetail(LANG_REF(LS_DIR_REMOVED), path);
  else DeleteLater(path, flags);
}
