// The section runner: the code of every selected section, in record order.
// The install page runs it on its worker thread with the progress bar; a
// silent run calls it on the main thread without any window.
#include "../base/state.h"
#include "../script/header.h"
#include "../interp/engine.h"
#include "../../format/ui_ids.h"
#include "ui.h"
#include "wizard_ops.h"

#include <ole2.h>

DWORD WINAPI RunSections(void *progressWindow) {
  gFlags[RF_COM_STATUS] |= (int32_t)OleInitialize(0);
  // Returns once the interface thread has caught up with the page.
  NotifyPage(WM_NULL);
  uint32_t count = SectionCount();
  for (uint32_t i = 0; i < count; i++) {
    SectionRecord *section = GetSection(i);
    if (!(section->flags & SF_SELECTED)) continue;
    if (RunSequence(section->codeEntry, (HWND)progressWindow)) {
      gFlags[RF_ABORTED]++;
      break;
    }
  }
  NotifyPage(MSG_INSTALL_DONE);
  OleUninitialize();
  return (DWORD)gFlags[RF_ABORTED];
}
