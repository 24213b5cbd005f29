// Interface language: detection and choice of the LanguageTable.
#include "../../format/numbers.h"
#include "language.h"

#include "../base/paths.h"
#include "../base/state.h"
#include "header.h"
#include "text.h"

typedef LANGID(WINAPI *UiLanguageProc)();

void DetectLanguageId() {
  char *out = gVars[VAR_LANGUAGE];
  UiLanguageProc uiLanguage =
      (UiLanguageProc)GetProcFromModule("KERNEL32.dll", "GetUserDefaultUILanguage");
  if (uiLanguage) {
    FormatNumber(out, (uint16_t)uiLanguage());
    return;
  }
  // Older systems: the locale as hexadecimal text, e.g. 0x00000409.
  char locale[TEXT_SIZE];
  lstrcpyA(out, "0x");
  ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop\\ResourceLocale", 0, locale);
  if (!locale[0])
    ReadRegistryString(HKEY_USERS, ".DEFAULT\\Control Panel\\International", "Locale", locale);
  lstrcpynA(out + 2, locale, TEXT_SIZE - 2);
}

// Last table with an exact id, else the last with the same primary language,
// else the last table. Without any table (refused at load) nothing changes.
void SelectLanguage() {
  uint32_t count = LanguageCount();
  if (!count) return;
  uint32_t id = (uint32_t)ParseNumber(gVars[VAR_LANGUAGE]);
  static const uint16_t kMasks[3] = {0xFFFF, 0x3FF, 0};
  const uint8_t *table = 0;
  for (int m = 0; !table; m++)
    for (uint32_t i = count; i-- > 0;)
      if (!((LanguageTableId(GetLanguageTable(i)) ^ id) & kMasks[m])) {
        table = GetLanguageTable(i);
        break;
      }
  const LanguageTable *t = (const LanguageTable *)table;
  gScript.dialogIdOffset = t->dialogIdOffset;
  gFlags[RF_RTL] = (int32_t)t->rightToLeft;
  gScript.language = table;
  FormatNumber(gVars[VAR_LANGUAGE], LanguageTableId(table));
  ExpandString(gCaption, LANG_REF(LS_CAPTION));
  if (gBackgroundWindow) SetWindowTextA(gBackgroundWindow, gCaption);
  for (uint32_t i = 0; i < SectionCount(); i++) {
    SectionRecord *s = GetSection(i);
    if (s->name) ExpandString(s->text, s->name);
  }
}
