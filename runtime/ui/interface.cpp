// The start of the interface: language, install directory default, the
// background window, the init callback, then the wizard or a silent
// installation.
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/header.h"
#include "../script/install_dir.h"
#include "../script/language.h"
#include "../script/text.h"
#include "../interp/engine.h"
#include "../payload/payload.h"
#include "../../format/ui_ids.h"
#include "background.h"
#include "ui.h"
#include "wizard.h"
#include "wizard_ops.h"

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
  AttachDetailLog(0, 0);
  if (RunSections(0)) {
    if (!gQuitRequested) RunCallback(CB_INSTALL_FAILED);
    return 2;
  }
  RunCallback(CB_INSTALL_SUCCESS);
  return 0;
}

// The license page's rich-edit control exists with either library: the old
// one registers only "RichEdit", which gets the newer class name too.
static void LoadRichEdit() {
  char library[] = "RichEd20.dll";
  if (!LoadSystemLibrary(library)) {
    library[6] = '3';
    library[7] = '2';
    LoadSystemLibrary(library);
  }
  static const char kRichEdit20[] = "RichEdit20A";
  WNDCLASSA richEdit;
  if (!GetClassInfoA(0, kRichEdit20, &richEdit) && GetClassInfoA(0, "RichEdit", &richEdit)) {
    richEdit.lpszClassName = kRichEdit20;
    RegisterClassA(&richEdit);
  }
}

static int RunWizard() {
  if (gBackgroundWindow) ShowWindow(gBackgroundWindow, SW_SHOW);
  LoadRichEdit();
  INT_PTR result = DialogBoxParamA(gInstance, DialogResource(IDD_MAIN), 0, MainDialogProc, 0);
  // A main dialog that cannot be made installs nothing: a failure.
  if (result == -1) result = 2;
  RunCallback(CB_GUI_END);
  return (int)result;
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
  // Judged by the path it names: it holds that path, "." and ".." resolved.
  CanonicalizeInstallDir(instDir);

  gInstallerIcon = (HICON)LoadImageA(gInstance, MAKEINTRESOURCEA(IDI_INSTALLER), IMAGE_ICON, 0, 0,
                                     LR_DEFAULTSIZE | LR_SHARED);
  if (h->bgTopColor != 0xFFFFFFFF) {
    static const char kBackgroundClass[] = "_Vb";
    WNDCLASSA background = {};
    background.lpfnWndProc = BackgroundWindowProc;
    background.hInstance = gInstance;
    background.hIcon = gInstallerIcon;
    background.lpszClassName = kBackgroundClass;
    if (!RegisterClassA(&background)) return 0;
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    gBackgroundWindow = CreateWindowExA(WS_EX_TOOLWINDOW, kBackgroundClass, 0, WS_POPUP, work.left, work.top,
                                        work.right - work.left, work.bottom - work.top, 0, 0, gInstance, 0);
  }

  if (RunCallback(CB_INIT)) return 2;
  SelectLanguage();  // the init callback may have changed VAR_LANGUAGE; titles the background

  if (gFlags[RF_SILENT]) return InstallWithoutWindow();
  return RunWizard();
}

void ResetRuntimeState() {
  ResetScriptState();
  gScript = LoadedScript{};
  ResetPayloadState();
  ResetEngineState();
  ResetWizardState();
}
