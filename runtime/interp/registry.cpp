// Registry instructions: typed values written, string and number values
// read, subkeys and value names enumerated, values and key trees deleted.
// Every instruction opens and closes its own key.
#include "../../format/numbers.h"
#include "../base/context.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../payload/payload.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

// Root 0 is the shell context: the current user, or the machine when the
// script installs for all users.
static HKEY RootKey(int32_t root) {
  uint32_t raw = root ? (uint32_t)root : 0x80000001u + (uint32_t)gFlags[RF_ALL_USERS];
  return (HKEY)(ULONG_PTR)raw;
}

// The key named by root p1 and subkey p2 (buffer 2), or null.
static HKEY OpenKey(ExecFrame *f, REGSAM access) {
  HKEY key;
  if (RegOpenKeyExA(RootKey(f->p[1]), GetStringParam(STR_PARAM(2, 2)), 0, access, &key)) return 0;
  return key;
}

// 0 when the key and everything under it is gone. With onlyIfEmpty a key
// that has subkeys is left alone (1).
static LONG DeleteKeyTree(HKEY root, const char *subkey, int onlyIfEmpty) {
  HKEY key;
  LONG result = RegOpenKeyExA(root, subkey, 0, KEY_ENUMERATE_SUB_KEYS, &key);
  if (result) return result;
  char name[MAX_PATH + 1];
  while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS) {
    if (onlyIfEmpty) {
      RegCloseKey(key);
      return 1;
    }
    if (DeleteKeyTree(key, name, 0)) break;
  }
  RegCloseKey(key);
  return RegDeleteKeyA(root, subkey);
}

int32_t Exec_OP_DELETE_REG(ExecFrame *f) {
  if (!f->p[4]) {
    HKEY key = OpenKey(f, KEY_SET_VALUE);
    if (!key || RegDeleteValueA(key, GetStringParam(STR_PARAM(3, 3)))) f->failures = 1;
    if (key) RegCloseKey(key);
    return 0;
  }
  // An empty subkey would name the root itself: its whole content would go
  // before the root refused to be deleted. Nothing is deleted then.
  const char *subkey = GetStringParam(STR_PARAM(2, 2));
  if (!*subkey || DeleteKeyTree(RootKey(f->p[1]), subkey, f->p[4] & 2)) f->failures = 1;
  return 0;
}

int32_t Exec_OP_WRITE_REG(ExecFrame *f) {
  f->failures = 1;
  HKEY key;
  if (RegCreateKeyExA(RootKey(f->p[0]), GetStringParam(STR_PARAM(1, 1)), 0, 0, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, 0,
                      &key, 0))
    return 0;
  const char *name = GetStringParam(STR_PARAM(2, 0));
  // Buffers 2 to 4 lie back to back: 3072 bytes for binary data.
  char *data = ParamBuffer(2);
  int size = 0;
  switch (WriteRegDataKind(f->p[4])) {
    case 's':
      size = lstrlenA(GetStringParam(STR_PARAM(3, 2))) + 1;
      break;
    case 'n': {
      int32_t number = GetIntParam(3);
      CopyBytes(data, &number, 4);
      size = 4;
      break;
    }
    case 'd':
      size = ReadDataItem(f->p[3], 0, data, 3 * TEXT_SIZE);
      break;
  }
  if (size >= 0 && !RegSetValueExA(key, name, 0, (DWORD)f->p[5], (const BYTE *)data, (DWORD)size))
    f->failures = 0;
  RegCloseKey(key);
  return 0;
}

int32_t Exec_OP_READ_REG(ExecFrame *f) {
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  out[0] = 0;
  HKEY key = OpenKey(f, KEY_READ);
  if (!key) {
    f->failures = 1;
    return 0;
  }
  DWORD type, size = TEXT_SIZE - 1;
  if (RegQueryValueExA(key, GetStringParam(STR_PARAM(3, 3)), 0, &type, (BYTE *)out, &size)) {
    out[0] = 0;
    f->failures = 1;
  } else if (type == REG_DWORD) {
    // A shorter stored value gives only the bytes it has.
    int32_t number = 0;
    CopyBytes(&number, out, size < 4 ? (int)size : 4);
    FormatNumber(out, number);
    if (!f->p[4]) f->failures = 1;
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    out[size] = 0;  // size <= 1023
    if (f->p[4]) f->failures = 1;
  } else {
    out[0] = 0;
    f->failures = 1;
  }
  RegCloseKey(key);
  return 0;
}

int32_t Exec_OP_ENUM_REG(ExecFrame *f) {
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  HKEY key = OpenKey(f, KEY_READ);
  DWORD index = (DWORD)GetIntParam(3);
  out[0] = 0;
  if (!key) {
    f->failures = 1;
    return 0;
  }
  if (f->p[4]) {
    // Past the last subkey: empty, and no failure.
    if (RegEnumKeyA(key, index, out, TEXT_SIZE - 1)) out[0] = 0;
  } else {
    DWORD length = TEXT_SIZE - 1;
    if (RegEnumValueA(key, index, out, &length, 0, 0, 0, 0)) {
      out[0] = 0;
      f->failures = 1;
    }
  }
  out[TEXT_SIZE - 1] = 0;
  RegCloseKey(key);
  return 0;
}
