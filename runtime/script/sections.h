// The section selection model: groups, setup types, sums. Works in place on
// the loaded SectionRecords; indices outside the array are ignored.
#ifndef SATCHEL_SCRIPT_SECTIONS_H
#define SATCHEL_SCRIPT_SECTIONS_H

#include "../base/platform.h"

void PropagateGroupSelection(uint32_t i);
uint32_t UpdateGroupStates(uint32_t a, int nested);
void ToggleSection(uint32_t i);
void ApplySetupType(uint32_t t);
uint32_t DetectSetupType(const uint8_t *visible);
uint32_t SumSelectedField(int k);

#endif
