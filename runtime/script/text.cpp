// String expansion: stored strings with StringCode bytes become final text.
#include "text.h"

#include "../base/context.h"
#include "../base/invariant.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "header.h"

#include <shlobj.h>
#include <ole2.h>

static const char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
static const char kQuickLaunch[] = "\\Microsoft\\Internet Explorer\\Quick Launch";

struct Expansion {
  ThreadContext *context;
  char *limit;  // the work area's 1024-character bound
  int budget;
};

void ReadRegistryString(HKEY root, const char *key, const char *value, char *output) {
  HKEY handle;
  output[0] = 0;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  DWORD type, size = TEXT_SIZE;
  if (RegQueryValueExA(handle, value, 0, &type, (BYTE *)output, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    output[0] = 0;
  output[TEXT_SIZE - 1] = 0;
  RegCloseKey(handle);
}

void FreeShellItemList(void *list) {
  IMalloc *allocator = 0;
  SHGetMalloc(&allocator);
  if (allocator) {
    allocator->Free(list);
    allocator->Release();
  }
}

// Writes the path of shell folder o1 (current user) / o2 (all users) at out,
// which has room for 1024 bytes. o2 == 4 asks for o1's Quick Launch folder.
static void InsertShellFolder(char *out, int o1, int o2) {
  const char *suffix = 0;
  out[0] = 0;
  if (o2 == 4) {
    suffix = kQuickLaunch;
  } else if (o1 == '+') {
    ReadRegistryString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CommonFilesDir", out);
  } else if (o1 == '&') {
    ReadRegistryString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", out);
    if (!out[0]) lstrcpyA(out, "C:\\Program Files");
  } else if (o1 == '%') {
    GetSystemDirectoryA(out, TEXT_SIZE);
  } else if (o1 == '$') {
    GetWindowsDirectoryA(out, TEXT_SIZE);
  }
  if (!out[0]) {
    int candidates[4], n = 0;
    if (gFlags[RF_ALL_USERS]) {
      candidates[n++] = o2 | CSIDL_FLAG_CREATE;
      candidates[n++] = o2;
    }
    candidates[n++] = o1 | CSIDL_FLAG_CREATE;
    candidates[n++] = o1;
    for (int i = 0; i < n; i++) {
      LPITEMIDLIST list;
      if (SHGetSpecialFolderLocation(gMainWindow, candidates[i], &list) == S_OK) {
        // Some shells "convert" virtual folders (printers) to "::{guid}"
        // names; only a file-system path counts as a conversion.
        BOOL converted = SHGetPathFromIDListA(list, out) && IsAbsolutePath(out);
        FreeShellItemList(list);
        if (converted) break;
      }
      out[0] = 0;
    }
    if (out[0] && suffix) {
      int length = lstrlenA(out);
      lstrcpynA(out + length, suffix, TEXT_SIZE - length);
    }
  }
  CleanPath(out);
}

// Expands one stored string at out, which lies in the work area below the
// bound. Every element starts below the bound and inserts at most 1023
// characters, so the text never passes the work area's 2047th byte.
static void ExpandAt(Expansion *e, char *out, int32_t reference) {
  const unsigned char *p = (const unsigned char *)GetRawString(
      reference < 0 ? LanguageStringOffset(-(reference + 1)) : reference);
  while (*p && out < e->limit) {
    unsigned code = *p;
    if (code < SC_ESCAPE) {
      *out++ = (char)code;
      p++;
      continue;
    }
    // Operand bytes are never 0 in a stored string: a 0 there is the string's
    // end, and the expansion does not read past it.
    if (!p[1]) break;
    if (code == SC_ESCAPE) {
      *out++ = (char)p[1];
      p += 2;
      continue;
    }
    if (!p[2]) break;
    uint8_t o1 = p[1], o2 = p[2];
    p += 3;
    if (--e->budget < 0) break;
    *out = 0;
    int32_t n = DecodeStringCodeNumber(o1, o2);
    if (code == SC_VARIABLE) {
      // The main window is computed, never read from its slot. A number
      // outside 0..39 inserts nothing.
      if (n == VAR_MAIN_WINDOW) {
        FormatNumber(out, (int32_t)(INT_PTR)gMainWindow);
      } else if (const char *v = Var(n)) {
        CopyBounded(out, v);
        if (n >= VAR_INSTDIR && n <= VAR_SCRATCH) CleanPath(out);
      }
    } else if (code == SC_SHELL_FOLDER) {
      InsertShellFolder(out, (signed char)o1, (signed char)o2);
    } else {
      ThreadContext *c = e->context;
      if (c->langDepth < MAX_LANG_NESTING) {
        c->langDepth++;
        ExpandAt(e, out, -(n + 1));
        c->langDepth--;
      }
    }
    out += lstrlenA(out);
    // Started below the bound, inserted at most 1023 characters.
    SATCHEL_ASSERT(out < e->limit + TEXT_SIZE);
  }
  *out = 0;
}

char *ExpandString(char *destination, int32_t reference) {
  ThreadContext *c = Ctx();
  char *work = c->work;
  // A destination inside the work area is a nested expansion's position.
  bool inside = destination && (uintptr_t)destination - (uintptr_t)work < sizeof c->work;
  Expansion e = {c, work + TEXT_SIZE, EXPAND_INSERTION_BUDGET};
  ExpandAt(&e, inside ? destination : work, reference);
  if (!destination) return work;
  if (!inside) CopyBounded(destination, work);
  return destination;
}
