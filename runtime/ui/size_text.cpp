// Sizes as the directory and components pages show them.
#include "pages.h"

#include "../../format/numbers.h"
#include "../base/paths.h"
#include "../script/text.h"
#include "wizard_ops.h"

enum { UNIT_SIZE = 32 };

// A language string cut to the 32 bytes its buffer holds, at a character
// boundary.
static void ExpandShort(char *output, int32_t k) {
  const char *text = ExpandString(0, -(k + 1));
  const char *end = text;
  for (const char *next; *end && (next = CharNextA(end)) - text < UNIT_SIZE;) end = next;
  CopyBytes(output, text, (int)(end - text));
  output[end - text] = 0;
}

void FormatSizeText(char *output, uint32_t kb, int32_t prefix) {
  int unit = kb < 1024 ? 0 : kb < 0x100000 ? 1 : 2;
  int shift = unit * 10;
  if (kb < 0xFFFF3333) kb += (1u << shift) / 20;  // nearest tenth
  uint32_t whole = kb >> shift, tenth = (((kb & 0xFFFFFF) * 10) >> shift) % 10;
  char unitText[UNIT_SIZE], suffix[UNIT_SIZE], number[3 * UNIT_SIZE];
  ExpandShort(unitText, LS_SIZE_UNIT_KB + unit);
  ExpandShort(suffix, LS_SIZE_SUFFIX);
  wsprintfA(number, "%u.%u%s%s", whole, tenth, unitText, suffix);
  ExpandString(output, prefix);
  AppendIfFits(output, number);
}

void ShowSizeText(uint32_t kb, int id, int32_t prefix) {
  char text[TEXT_SIZE];
  FormatSizeText(text, kb, prefix);
  SetDlgItemTextA(gPageWindow, id, text);
}
