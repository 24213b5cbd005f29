// Path and text helpers on ANSI strings of the system code page. Every walk
// steps by whole characters (CharNextA/CharPrevA), so a double-byte trail
// byte is never taken for a separator.
#ifndef SATCHEL_BASE_PATHS_H
#define SATCHEL_BASE_PATHS_H

#include "platform.h"


char *FindChar(const char *text, char c);
int IsAbsolutePath(const char *text);
char *SkipPathRoot(const char *text);
void CopyBytes(void *destination, const void *source, int count);
char *CopyBounded(char *destination, const char *source);
HANDLE OpenFileKeepAttributes(const char *name, DWORD access, DWORD disposition);
void __stdcall CleanPath(char *text);  // stdcall: plug-ins receive its address
WIN32_FIND_DATAA *FindFileData(const char *name);
// A system library by its full path in the system folder, never by a bare
// name that the search order could find beside the setup (on systems
// without SetDefaultDllDirectories). name: a short file name.
HMODULE LoadSystemLibrary(const char *name);
FARPROC GetProcFromModule(const char *module, const char *function);
void PumpMessages(UINT message);
char *AppendBackslash(char *text);
void TrimLastComponent(char *text);
char *FindSubstringNoCase(char *haystack, const char *needle);
// Appends source to destination (a 1024-byte buffer) only when the whole of
// it fits; returns 0 and leaves destination alone otherwise.
int AppendIfFits(char *destination, const char *source);
// A file name an instruction writes to, into target (1024 bytes): an absolute
// name as it is, a relative one after directory and a backslash; cleaned. A
// name that would not fit is refused (0) rather than cut to another file's
// name.
int ResolveTargetPath(char *target, const char *directory, const char *name);

// Test hook: a function name that GetProcFromModule reports as missing, so
// that the fallbacks for older systems can be exercised. Null in production.
extern const char *gHideSystemFunction;

#endif
