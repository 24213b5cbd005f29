// The fuzz driver's sandbox: a mutated script may name any path, so every
// file-system call of this process that writes, creates, moves or deletes is
// sent through a check that the path lies inside the work directory, and
// starting processes, loading libraries by name, deleting registry keys and
// values or scheduling reboot-time renames is refused outright.
// The driver's own writes (findings) go through while gSandboxOpen is set.
// The calls are redirected in this executable's import table, and
// GetProcAddress hands out the same checks for functions resolved by name.
#include "sandbox.h"

#include <shellapi.h>
#include <stdint.h>
#include <string.h>

static char gRoot[MAX_PATH];
static int gRootLength;
// Inside tests this before anything else, so while it is set every checked call passes, a null
// path included.
volatile bool gSandboxOpen;

// One slot per checked function, filled at install from the import table or, failing that, by
// name. The checks call through these slots, never through the redirected imports, so they reach
// the real function instead of calling themselves again.
struct Original {
  decltype(&CreateFileA) createFile;
  decltype(&DeleteFileA) deleteFile;
  decltype(&RemoveDirectoryA) removeDirectory;
  decltype(&CreateDirectoryA) createDirectory;
  decltype(&MoveFileA) moveFile;
  decltype(&MoveFileExA) moveFileEx;
  decltype(&CopyFileA) copyFile;
  decltype(&SetFileAttributesA) setAttributes;
  decltype(&GetTempFileNameA) tempFileName;
  decltype(&WritePrivateProfileStringA) writeProfile;
  decltype(&SHFileOperationA) fileOperation;
  decltype(&GetProcAddress) getProcAddress;
} gOriginal;

// Relative names and ".." are resolved against the current directory first, so a path is judged by
// where it lands. The match is case-insensitive over gRootLength characters.
static bool Inside(const char *path) {
  if (gSandboxOpen) return true;
  if (!path) return false;
  char full[MAX_PATH + 8];
  char *part;
  DWORD n = GetFullPathNameA(path, sizeof full, full, &part);
  // A zero result means resolution failed. A result at least the buffer's size is the size it
  // would need, so the full name is unknown. Either way the path counts as outside.
  if (!n || n >= sizeof full) return false;
  return _strnicmp(full, gRoot, gRootLength) == 0;
}

// Shared refusal for the checks that return BOOL: FALSE with the last error set to access denied.
static BOOL Deny() {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

static HANDLE WINAPI CheckedCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                       DWORD disposition, DWORD flags, HANDLE tmpl) {
  // An open counts as read-only only when it asks for no writing, deleting or attribute right,
  // opens an existing file and does not delete it on close. Anything else, such as OPEN_ALWAYS for
  // reading, which may create the file, must lie inside the root. Plain reads pass anywhere.
  bool readOnly = !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE |
                              FILE_WRITE_ATTRIBUTES)) &&
                  disposition == OPEN_EXISTING && !(flags & FILE_FLAG_DELETE_ON_CLOSE);
  if (!readOnly && !Inside(name)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return gOriginal.createFile(name, access, share, sa, disposition, flags, tmpl);
}
static BOOL WINAPI CheckedDeleteFile(LPCSTR name) { return Inside(name) ? gOriginal.deleteFile(name) : Deny(); }
static BOOL WINAPI CheckedRemoveDirectory(LPCSTR name) {
  return Inside(name) ? gOriginal.removeDirectory(name) : Deny();
}
static BOOL WINAPI CheckedCreateDirectory(LPCSTR name, LPSECURITY_ATTRIBUTES sa) {
  return Inside(name) ? gOriginal.createDirectory(name, sa) : Deny();
}
// Both names must lie inside, since a move changes the source's folder as well as the target's.
static BOOL WINAPI CheckedMoveFile(LPCSTR from, LPCSTR to) {
  return Inside(from) && Inside(to) ? gOriginal.moveFile(from, to) : Deny();
}
static BOOL WINAPI CheckedMoveFileEx(LPCSTR from, LPCSTR to, DWORD flags) {
  // Reboot-time operations would pile up in the prefix's registry.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return Deny();
  // With no target only the source is checked.
  return Inside(from) && (!to || Inside(to)) ? gOriginal.moveFileEx(from, to, flags) : Deny();
}
static BOOL WINAPI CheckedCopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  // Only the target is checked, because copying leaves the source as it was, wherever it lies.
  return Inside(to) ? gOriginal.copyFile(from, to, failIfExists) : Deny();
}
static BOOL WINAPI CheckedSetAttributes(LPCSTR name, DWORD attributes) {
  return Inside(name) ? gOriginal.setAttributes(name, attributes) : Deny();
}
// GetTempFileNameA may create the file in dir, so the directory is what is checked.
static UINT WINAPI CheckedTempFileName(LPCSTR dir, LPCSTR prefix, UINT unique, LPSTR out) {
  if (!Inside(dir)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return gOriginal.tempFileName(dir, prefix, unique, out);
}
static BOOL WINAPI CheckedWriteProfile(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  return Inside(file) ? gOriginal.writeProfile(section, key, value, file) : Deny();
}
// Every name of a double-NUL-terminated list, sources included: a move or a
// delete changes them.
static bool ListInside(const char *list) {
  // A null list counts as inside, since an operation may leave one of its two lists unset.
  if (!list) return true;
  // Each name ends at its NUL, and the empty name after the last one ends the loop: "a\0b\0\0"
  // checks a, then b, then stops.
  for (; *list; list += strlen(list) + 1)
    if (!Inside(list)) return false;
  return true;
}
static int WINAPI CheckedFileOperation(LPSHFILEOPSTRUCTA op) {
  // A nonzero result is SHFileOperation's failure, so the call is refused without running.
  if (!ListInside(op->pTo) || !ListInside(op->pFrom)) return ERROR_ACCESS_DENIED;
  return gOriginal.fileOperation(op);
}
static BOOL WINAPI RefuseCreateProcess(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                       LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION) {
  return Deny();
}
static HINSTANCE WINAPI RefuseShellExecute(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) {
  // ShellExecute reports failure as a value of 32 or less, and SE_ERR_ACCESSDENIED is one of them.
  return (HINSTANCE)SE_ERR_ACCESSDENIED;
}
static BOOL WINAPI RefuseShellExecuteEx(SHELLEXECUTEINFOA *) { return Deny(); }
// A mutated key name could take away keys and values the prefix needs.
static LONG WINAPI RefuseRegDeleteKey(HKEY, LPCSTR) { return ERROR_ACCESS_DENIED; }
static LONG WINAPI RefuseRegDeleteValue(HKEY, LPCSTR) { return ERROR_ACCESS_DENIED; }
// A script's library call would run whatever a mutated name finds.
static HMODULE WINAPI RefuseLoadLibrary(LPCSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}
static HMODULE WINAPI RefuseLoadLibraryEx(LPCSTR, HANDLE, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

// name is matched against import names and GetProcAddress requests, and check is what the slot
// receives. original is where the real address is kept; it is null for refused functions, which
// never call the real one.
struct Redirect {
  const char *name;
  void *check;
  void **original;
};

static const Redirect kRedirects[] = {
    {"CreateFileA", (void *)CheckedCreateFile, (void **)&gOriginal.createFile},
    {"DeleteFileA", (void *)CheckedDeleteFile, (void **)&gOriginal.deleteFile},
    {"RemoveDirectoryA", (void *)CheckedRemoveDirectory, (void **)&gOriginal.removeDirectory},
    {"CreateDirectoryA", (void *)CheckedCreateDirectory, (void **)&gOriginal.createDirectory},
    {"MoveFileA", (void *)CheckedMoveFile, (void **)&gOriginal.moveFile},
    {"MoveFileExA", (void *)CheckedMoveFileEx, (void **)&gOriginal.moveFileEx},
    {"CopyFileA", (void *)CheckedCopyFile, (void **)&gOriginal.copyFile},
    {"SetFileAttributesA", (void *)CheckedSetAttributes, (void **)&gOriginal.setAttributes},
    {"GetTempFileNameA", (void *)CheckedTempFileName, (void **)&gOriginal.tempFileName},
    {"WritePrivateProfileStringA", (void *)CheckedWriteProfile, (void **)&gOriginal.writeProfile},
    {"SHFileOperationA", (void *)CheckedFileOperation, (void **)&gOriginal.fileOperation},
    {"CreateProcessA", (void *)RefuseCreateProcess, 0},
    {"ShellExecuteA", (void *)RefuseShellExecute, 0},
    {"ShellExecuteExA", (void *)RefuseShellExecuteEx, 0},
    {"WinExec", (void *)RefuseCreateProcess, 0},
    {"LoadLibraryA", (void *)RefuseLoadLibrary, 0},
    {"RegDeleteKeyA", (void *)RefuseRegDeleteKey, 0},
    {"RegDeleteValueA", (void *)RefuseRegDeleteValue, 0},
    {"LoadLibraryExA", (void *)RefuseLoadLibraryEx, 0},
};

// Exact, case-sensitive match; null when the function is not redirected.
static const Redirect *FindRedirect(const char *name) {
  for (const Redirect &r : kRedirects)
    if (!strcmp(r.name, name)) return &r;
  return 0;
}

static FARPROC WINAPI CheckedGetProcAddress(HMODULE module, LPCSTR name) {
  // Values up to 0xFFFF are ordinals rather than string pointers, so they are never compared as
  // names and go straight to the real GetProcAddress. The module is not consulted: any module's
  // function with a redirected name gets the check.
  if ((ULONG_PTR)name > 0xFFFF)
    if (const Redirect *r = FindRedirect(name)) return (FARPROC)r->check;
  return gOriginal.getProcAddress(module, name);
}

// Import slots may lie in read-only pages. The slot is made writable for the one write, then given
// back its earlier protection.
static void Patch(void **slot, void *value) {
  DWORD old;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

bool InstallSandbox(const char *root) {
  // The size leaves one byte free for the backslash appended below.
  if (!GetFullPathNameA(root, sizeof gRoot - 1, gRoot, 0)) return false;
  gRootLength = lstrlenA(gRoot);
  if (gRootLength < 4) return false;  // never a whole drive
  if (gRoot[gRootLength - 1] != '\\') gRoot[gRootLength++] = '\\', gRoot[gRootLength] = 0;
  // Taken before the import table is redirected: afterwards GetProcAddress
  // hands out the checks themselves.
  decltype(&GetProcAddress) realGetProcAddress = GetProcAddress;
  // The own image's import directory is walked: the NT headers sit at e_lfanew, and the directory
  // holds one descriptor per library, ended by one whose Name is zero.
  uint8_t *base = (uint8_t *)GetModuleHandleA(0);
  IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
  IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int patched = 0;
  for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); d->Name; d++) {
    // OriginalFirstThunk keeps the import names, while FirstThunk holds the addresses the loader
    // wrote, which are the slots patched. Without OriginalFirstThunk the names are read from
    // FirstThunk.
    IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
    for (; names->u1.AddressOfData; names++, slots++) {
      // An import by ordinal has no name to match, so it is left as it is.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char *name = (const char *)((IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name;
      // GetProcAddress is not in kRedirects. Its real address is kept before its slot is replaced.
      if (!strcmp(name, "GetProcAddress")) {
        gOriginal.getProcAddress = (decltype(&GetProcAddress))slots->u1.Function;
        Patch((void **)&slots->u1.Function, (void *)CheckedGetProcAddress);
        patched++;
        continue;
      }
      const Redirect *r = FindRedirect(name);
      if (!r) continue;
      // Kept before patching, so the check still reaches the real function.
      if (r->original) *r->original = (void *)slots->u1.Function;
      Patch((void **)&slots->u1.Function, r->check);
      patched++;
    }
  }
  // Functions only ever resolved by name still need their originals.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Any original still null belongs to a function this image does not import by name, and it is
  // looked up in kernel32. SHFileOperationA lies in shell32, so it is retried below.
  for (const Redirect &r : kRedirects)
    if (r.original && !*r.original) *r.original = (void *)realGetProcAddress(kernel, r.name);
  if (!gOriginal.fileOperation)
    gOriginal.fileOperation = (decltype(&SHFileOperationA))realGetProcAddress(GetModuleHandleA("shell32.dll"), "SHFileOperationA");
  // Without an imported GetProcAddress no slot is patched for it, yet CheckedGetProcAddress still
  // needs a real function to call.
  if (!gOriginal.getProcAddress) gOriginal.getProcAddress = realGetProcAddress;
  // Success needs at least one patched slot and real functions behind the two checks that create
  // and delete files.
  return patched > 0 && gOriginal.createFile && gOriginal.deleteFile;
}
