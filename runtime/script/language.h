// Interface language: detection and choice of the LanguageTable.
#ifndef SATCHEL_LANGUAGE_H
#define SATCHEL_LANGUAGE_H

void DetectLanguageId();
void SelectLanguage();

#endif
