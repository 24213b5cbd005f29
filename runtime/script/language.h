// Interface language: detection and choice of the LanguageTable.
#ifndef SATCHEL_SCRIPT_LANGUAGE_H
#define SATCHEL_SCRIPT_LANGUAGE_H

#include "../base/platform.h"

void DetectLanguageId();
void SelectLanguage();

#endif
