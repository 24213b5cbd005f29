// The directory page (template IDD_DIRECTORY): the install directory in an
// edit with auto-completion, Browse with the folder picker, and the required
// and free space. Every change is validated; Next follows the result unless
// the page says it never blocks. The variable named by params[3] is the one
// source of the directory.
#include "pages.h"

#include <shlobj.h>

#include "../../format/numbers.h"
#include "../../format/ui_ids.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../interp/engine.h"
#include "../script/header.h"
#include "../script/install_dir.h"
#include "../script/sections.h"
#include "../script/text.h"
#include "control_colors.h"
#include "wizard_ops.h"

enum { PICKER_NAME_SIZE = 4096, SHACF_FILESYSTEM_FLAG = 1, BIF_FLAGS = 0x41 };

static int gJustBrowsed;        // set from a successful browse to the validation it causes
static char gRoot[TEXT_SIZE];   // root of the directory, for the free-space query
static char gNoVariable[TEXT_SIZE];  // stands in when params[3] names no variable

static char *DirectoryVariable(const PageRecord *record) {
  char *v = Var(record->params[3]);
  return v ? v : gNoVariable;
}

// The variable holds the directory the system will use ("." and ".." resolved).
static void ReadEdit(HWND page, char *variable) {
  GetDlgItemTextA(page, IDC_DIR_EDIT, variable, TEXT_SIZE);
  CanonicalizeInstallDir(variable);
}

// Free space of the root in KB, or 0xFFFFFFFF with known = 0 when neither
// query answers.
typedef BOOL(WINAPI *FreeSpaceEx)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
static uint32_t FreeSpaceKb(const char *root, int *known) {
  FreeSpaceEx query = (FreeSpaceEx)GetProcFromModule("KERNEL32.dll", "GetDiskFreeSpaceExA");
  ULARGE_INTEGER available, total, free;
  *known = 1;
  if (query && query(root, &available, &total, &free)) return (uint32_t)(available.QuadPart >> 10);
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
  if (GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
    return (uint32_t)(((uint64_t)(sectorsPerCluster * bytesPerSector) * freeClusters + 512) >> 10);
  *known = 0;
  return 0xFFFFFFFF;
}

static void Validate(HWND page, const PageRecord *record) {
  char *variable = DirectoryVariable(record);
  int32_t error = 0;
  ReadEdit(page, variable);
  if (!IsValidInstallDir(variable)) error = 1;
  CopyBounded(gRoot, variable);
  char *rootEnd = SkipPathRoot(gRoot);
  if (rootEnd) *rootEnd = 0;
  int known;
  uint32_t freeKb = FreeSpaceKb(gRoot, &known);
  uint32_t required = SumSelectedField(SECTION_FIELD_SIZE_KB);
  if (freeKb < required) error = 2;
  if (LanguageStringOffset(LS_SPACE_REQUIRED) > 0) {
    ShowSizeText(required, IDC_SPACE_REQUIRED, LANG_REF(LS_SPACE_REQUIRED));
    if (known) ShowSizeText(freeKb, IDC_SPACE_AVAILABLE, LANG_REF(LS_SPACE_AVAILABLE));
    else SetDlgItemTextA(page, IDC_SPACE_AVAILABLE, "");
  }
  gFlags[RF_DIR_CHECK] = error;
  if (!error) error = RunCallback(CB_VERIFY_INSTALL_DIR);
  if (record->flags & PF_DIR_NEVER_BLOCKS) error = 0;
  EnableNext(!error);
  if (!error && !gJustBrowsed) RestoreDefaultButton();
  gJustBrowsed = 0;
}

// The picker's callback data is the directory variable: it starts from the
// edit's text, and every selection is written there and offered to the
// script's verify callback before OK is allowed.
static int CALLBACK PickerCallback(HWND picker, UINT message, LPARAM lParam, LPARAM data) {
  char *variable = (char *)data;
  if (message == BFFM_INITIALIZED) {
    ReadEdit(gPageWindow, variable);
    SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, (LPARAM)variable);
  } else if (message == BFFM_SELCHANGED) {
    BOOL ok = SHGetPathFromIDListA((LPCITEMIDLIST)lParam, variable);
    if (ok) ok = !RunCallback(CB_VERIFY_INSTALL_DIR);
    SendMessageA(picker, BFFM_ENABLEOK, 0, ok);
  }
  return 0;
}

static void Browse(HWND page, const PageRecord *record) {
  char *variable = DirectoryVariable(record);
  char name[PICKER_NAME_SIZE], title[TEXT_SIZE];
  ExpandString(title, record->params[2]);  // the work area is reused by callbacks
  BROWSEINFOA info = {};
  info.hwndOwner = page;
  info.pszDisplayName = name;
  info.lpszTitle = title;
  info.ulFlags = BIF_FLAGS;
  info.lpfn = PickerCallback;
  info.lParam = (LPARAM)variable;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  if (!chosen) {
    Validate(page, record);
    return;
  }
  FreeShellItemList(chosen);
  AppendBackslash(variable);
  int32_t suffix = gScript.header->installDirSuffix;
  if (suffix) {
    char *text = ExpandString(0, suffix);
    // Some pickers give the folder's whole path as its display name: the
    // last component is the folder's name either way.
    const char *folder = name;
    for (const char *p = name; *p; p = CharNextA(p))
      if (*p == '\\') folder = p + 1;
    if (lstrcmpiA(text, folder)) AppendIfFits(variable, text);
  }
  gJustBrowsed = 1;
  SetDlgItemTextA(page, IDC_DIR_EDIT, variable);  // its change notification validates
}

static void InitPage(HWND page, const PageRecord *record) {
  char *variable = DirectoryVariable(record);
  if (IsAbsolutePath(variable) && !SkipPathRoot(variable)) AppendBackslash(variable);  // "C:"
  gPageWindow = page;  // size texts may be written from here on
  HWND edit = GetDlgItem(page, IDC_DIR_EDIT);
  SetWindowTextA(edit, variable);
  SetItemText(page, IDC_BROWSE - IDC_ITEM_BASE, record->params[1]);
  SetItemText(page, IDC_DIR_GROUP - IDC_ITEM_BASE, record->params[0]);
  FocusControl(edit);
  typedef HRESULT(WINAPI * AutoComplete)(HWND, DWORD);
  AutoComplete autoComplete = (AutoComplete)GetProcFromModule("shlwapi.dll", "SHAutoComplete");
  if (autoComplete) autoComplete(edit, SHACF_FILESYSTEM_FLAG);
}

INT_PTR CALLBACK DirectoryPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  const PageRecord *record = (const PageRecord *)GetWindowLongPtrA(page, DWLP_USER);
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(page, DWLP_USER, lParam);
      InitPage(page, (const PageRecord *)lParam);
      break;
    case MSG_PAGE_LEAVE: {
      char *variable = DirectoryVariable(record);
      ReadEdit(page, variable);
      CleanPath(variable);
      break;
    }
    case MSG_PAGE_SHOWN:
    case MSG_PAGE_REFRESH:
      Validate(page, record);
      break;
    case WM_COMMAND:
      // Setting the edit's text during initialisation validates too.
      if (LOWORD(wParam) == IDC_DIR_EDIT && HIWORD(wParam) == EN_CHANGE) Validate(page, record);
      else if (LOWORD(wParam) == IDC_BROWSE) Browse(page, record);
      break;
  }
  return ControlColorsHandler(message, wParam, lParam);
}
