#include "../../format/numbers.h"
#include "../base/state.h"
#include "startup.h"

int ShowMessageBox(const char *text, uint32_t style) {
  // Bits 21..31 carry the answer assumed when the installation is silent.
  if (gFlags[RF_SILENT] && (style >> MSGBOX_SILENT_ANSWER_SHIFT)) return (int)(style >> MSGBOX_SILENT_ANSWER_SHIFT);
  style &= MSGBOX_SYSTEM_BITS;
  if (gFlags[RF_RTL]) style ^= MB_RIGHT | MB_RTLREADING;
  return MessageBoxA(gMainWindow, text, gCaption, style);
}
