// OP_CREATE_SHORTCUT: a shell link written through IShellLinkA and saved
// through IPersistFile.
#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

#include <objbase.h>
#include <shlobj.h>

int32_t Exec_OP_CREATE_SHORTCUT(ExecFrame *f) {
  const char *link = GetStringParam(PATH_PARAM(0, 1));
  const char *target = GetStringParam(PATH_PARAM(1, 2));
  const char *arguments = GetStringParam(STR_PARAM(2, 0));
  const char *icon = GetStringParam(PATH_PARAM(3, 3));
  const char *description = GetStringParam(STR_PARAM(5, 4));
  // A web address or a relative name keeps the characters cleaning removes.
  if (!IsAbsolutePath(target)) target = GetStringParam(STR_PARAM(1, 2));

  uint32_t packed = (uint32_t)f->p[4];
  bool saved = false;
  IShellLinkA *shellLink;
  // The link object comes from COM, so COM must already be initialised on the calling thread; any
  // failure up to the save leaves saved false and sets the error flag below.
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void **)&shellLink))) {
    IPersistFile *file;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, (void **)&file))) {
      // Only a successful SetPath lets the link be saved; the setters after it still run either
      // way.
      saved = SUCCEEDED(shellLink->SetPath(target));
      shellLink->SetWorkingDirectory(gVars[VAR_OUTDIR]);
      // A show field of 0 keeps the link's default show command.
      int show = (int)ShortcutField(packed, SHORTCUT_SHOW_SHIFT);
      if (show) shellLink->SetShowCmd(show);
      // The hotkey is the bits above SHORTCUT_HOTKEY_SHIFT, cut to 16 bits by the WORD cast.
      shellLink->SetHotkey((WORD)(packed >> SHORTCUT_HOTKEY_SHIFT));
      if (*icon) shellLink->SetIconLocation(icon, (int)ShortcutField(packed, SHORTCUT_ICON_SHIFT));
      shellLink->SetArguments(arguments);
      shellLink->SetDescription(description);
      if (saved) {
        WCHAR wide[TEXT_SIZE];
        wide[0] = 0;
        // Save takes a wide name; should conversion fail, wide stays an empty string.
        MultiByteToWideChar(CP_ACP, 0, link, -1, wide, TEXT_SIZE);
        saved = SUCCEEDED(file->Save(wide, TRUE));
      }
      // Both interfaces are released whether or not the save happened.
      file->Release();
    }
    shellLink->Release();
  }
  LogDetailParam(saved ? LANG_REF(LS_SHORTCUT_CREATED) : LANG_REF(LS_SHORTCUT_FAILED));
  if (!saved) f->failures = 1;
  return 0;
}
