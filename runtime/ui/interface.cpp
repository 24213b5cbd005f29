// The start of the interface: language, install directory default, the init
// callback, then the installation itself.
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/header.h"
#include "../script/install_dir.h"
#include "../script/language.h"
#include "../script/text.h"
#include "../interp/engine.h"
#include "ui.h"

HWND gPageWindow;
HICON gInstallerIcon;

LRESULT NotifyPage(UINT message) {
  HWND page = gPageWindow;
  return page ? SendMessageA(page, message, 0, 0) : 0;
}

// The previous install directory as the script's registry value names it:
// a quoted value gives the text inside the quotes (the rest is arguments),
// and a program's path gives its folder.
static void InstallDirFromRegistry() {
  const ScriptHeader *h = gScript.header;
  char value[TEXT_SIZE];
  ReadRegistryString((HKEY)(ULONG_PTR)h->installDirRegRoot, GetRawString(h->installDirRegKey),
                     GetRawString(h->installDirRegValue), value);
  if (!value[0]) return;
  char *path = value;
  if (*path == '"') {
    path++;
    *FindChar(path, '"') = 0;
  }
  int length = lstrlenA(path);
  if (length > 4 && !lstrcmpiA(path + length - 4, ".exe")) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      TrimLastComponent(path);
  }
  CopyBounded(gVars[VAR_INSTDIR], AppendBackslash(path));
}

// What the installation returns: 0 done, 2 a section aborted.
static int InstallWithoutWindow() {
  if (RunSections(0)) {
    if (!gQuitRequested) RunCallback(CB_INSTALL_FAILED);
    return 2;
  }
  RunCallback(CB_INSTALL_SUCCESS);
  return 0;
}

int StartInterface() {
  const ScriptHeader *h = gScript.header;
  DetectLanguageId();
  SelectLanguage();
  gFlags[RF_AUTO_CLOSE] = (int32_t)(h->flags & SH_AUTO_CLOSE);

  // The command line's " /D=" may already have given the directory.
  char *instDir = gVars[VAR_INSTDIR];
  if (!IsValidInstallDir(instDir) && h->installDirRegKey) InstallDirFromRegistry();
  if (!IsValidInstallDir(instDir)) ExpandString(instDir, h->defaultInstallDir);

  gInstallerIcon = (HICON)LoadImageA(gInstance, MAKEINTRESOURCEA(103), IMAGE_ICON, 0, 0,
                                     LR_DEFAULTSIZE | LR_SHARED);
  // A script that asks for the full-screen background (bgTopColor other than
  // 0xFFFFFFFF) runs without it: this runtime does not draw that window, and
  // the rest of the run does not depend on it (gBackgroundWindow stays none).

  if (RunCallback(CB_INIT)) return 2;
  SelectLanguage();  // the init callback may have changed VAR_LANGUAGE

  // Silent: the sections run here, on the main thread, without any window.
  // An interactive run takes the same way until the wizard exists; the
  // wizard's main dialog will replace this call for runs without RF_SILENT,
  // and its message boxes are shown because RF_SILENT is clear.
  return InstallWithoutWindow();
}
