/*
 * Path and text helpers for ANSI strings in 1024-byte buffers: finding characters, recognising and
 * skipping path roots, stripping forbidden characters, joining and trimming paths without
 * overflow, and reaching system libraries and their exports. ResolveTargetPath combines
 * IsAbsolutePath, CopyBounded, AppendIfFits and CleanPath. FindFileData fills the calling thread's
 * context record, so its result holds only until that thread's next call.
 */
#include "paths.h"

#include "context.h"

const char *gHideSystemFunction;

// Returns the first c or the terminator, never null, so callers test the character it points at.
char *FindChar(const char *text, char c) {
  while (*text && *text != c) text = CharNextA(text);
  return (char *)text;
}

// OR with 0x20 folds upper case onto lower: 'C' (0x43) becomes 'c' (0x63).
static bool IsAsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

int IsAbsolutePath(const char *text) {
  return (text[0] == '\\' && text[1] == '\\') || (IsAsciiLetter(text[0]) && text[1] == ':');
}

// "C:\dir" gives "dir" and "\\server\share\x" gives "x"; a UNC name without a share separator, or
// any other form, gives 0.
char *SkipPathRoot(const char *text) {
  if (text[0] && text[1] == ':' && text[2] == '\\') return (char *)text + 3;
  if (text[0] == '\\' && text[1] == '\\') {
    char *p = FindChar(text + 2, '\\');
    if (!*p) return 0;
    p = FindChar(p + 1, '\\');
    if (!*p) return 0;
    return p + 1;
  }
  return 0;
}

void CopyBytes(void *destination, const void *source, int count) {
  char *d = (char *)destination;
  const char *s = (const char *)source;
  while (count-- > 0) *d++ = *s++;
}

char *CopyBounded(char *destination, const char *source) {
  return lstrcpynA(destination, source, TEXT_SIZE);
}

HANDLE OpenFileKeepAttributes(const char *name, DWORD access, DWORD disposition) {
  DWORD attributes = GetFileAttributesA(name);
  // For a file that does not exist yet this is 0; an existing file gets its own attributes passed
  // back.
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = 0;
  return CreateFileA(name, access, FILE_SHARE_READ, 0, disposition, attributes, 0);
}

// The eight characters never kept in a cleaned path.
static const char kInvalidPathChars[] = "*?|<>/\":";

void __stdcall CleanPath(char *text) {
  char *p = text;
  // The "\\?\" prefix is skipped and kept as it is.
  if (p[0] == '\\' && p[1] == '\\' && p[2] == '?' && p[3] == '\\') p += 4;
  // A drive colon or a UNC lead is skipped, so the filter keeps it: "C:\a*b" becomes "C:\ab".
  if (*p && IsAbsolutePath(p)) p += 2;
  char *start = p, *out = p;
  while (*p) {
    char *next = CharNextA(p);
    unsigned char c = (unsigned char)*p;
    // Control characters go too; a double-byte character is copied whole.
    if (c > 0x1F && !*FindChar(kInvalidPathChars, (char)c)) {
      while (p < next) *out++ = *p++;
    }
    p = next;
  }
  *out = 0;
  // Trailing spaces and backslashes go; stepping back by characters keeps a
  // trail byte 0x5C of a double-byte character.
  while (out > start) {
    char *previous = CharPrevA(start, out);
    if (*previous != ' ' && *previous != '\\') break;
    *previous = 0;
    out = previous;
  }
}

WIN32_FIND_DATAA *FindFileData(const char *name) {
  WIN32_FIND_DATAA *record = &Ctx()->find;
  // Suppresses the system's error box for a drive that is not ready.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HANDLE search = FindFirstFileA(name, record);
  SetErrorMode(0);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return record;
}

HMODULE LoadSystemLibrary(const char *name) {
  char path[TEXT_SIZE];
  // Leaves 32 bytes for the backslash and the short name.
  UINT length = GetSystemDirectoryA(path, TEXT_SIZE - 32);
  if (!length || length >= TEXT_SIZE - 32) return 0;
  wsprintfA(path + length, "\\%s", name);
  return LoadLibraryA(path);
}

FARPROC GetProcFromModule(const char *module, const char *function) {
  if (gHideSystemFunction && !lstrcmpA(gHideSystemFunction, function)) return 0;
  HMODULE handle = GetModuleHandleA(module);
  // A module not yet loaded comes only from the system folder.
  if (!handle) handle = LoadSystemLibrary(module);
  if (!handle) return 0;
  return GetProcAddress(handle, function);
}

void PumpMessages(UINT message) {
  MSG msg;
  while (PeekMessageA(&msg, 0, message, message, PM_REMOVE)) DispatchMessageA(&msg);
}

char *AppendBackslash(char *text) {
  int length = lstrlenA(text);
  // An empty text becomes a lone backslash.
  if (length == 0 || *CharPrevA(text, text + length) != '\\') {
    // Bounded: a full buffer keeps its text rather than overflow.
    if (length < TEXT_SIZE - 1) {
      text[length] = '\\';
      text[length + 1] = 0;
    }
  }
  return text;
}

int AppendIfFits(char *destination, const char *source) {
  int length = lstrlenA(destination), extra = lstrlenA(source);
  if (length + extra >= TEXT_SIZE) return 0;
  CopyBytes(destination + length, source, extra + 1);
  return 1;
}

// "C:\a\b" becomes "C:\a"; a name with no backslash becomes empty.
void TrimLastComponent(char *text) {
  if (!*text) return;
  char *p = text + lstrlenA(text);
  // The first character is never examined.
  do {
    p = CharPrevA(text, p);
    if (p == text) break;
  } while (*p != '\\');
  *p = 0;
}

// Each candidate is compared by cutting it to the needle's length in place, so haystack must be
// writable; an empty needle matches at the start.
char *FindSubstringNoCase(char *haystack, const char *needle) {
  int n = lstrlenA(needle);
  for (char *p = haystack;; p = CharNextA(p)) {
    int remaining = lstrlenA(p);
    if (remaining < n) return 0;
    char saved = p[n];
    p[n] = 0;
    int different = lstrcmpiA(p, needle);
    p[n] = saved;
    if (!different) return p;
    if (!*p) return 0;
  }
}

// Directory "C:\app" and name "x.txt" give "C:\app\x.txt".
int ResolveTargetPath(char *target, const char *directory, const char *name) {
  target[0] = 0;
  if (!IsAbsolutePath(name)) {
    CopyBounded(target, directory);
    int length = lstrlenA(target);
    if ((length == 0 || *CharPrevA(target, target + length) != '\\') && !AppendIfFits(target, "\\")) return 0;
  }
  if (!AppendIfFits(target, name)) return 0;
  CleanPath(target);
  return 1;
}
