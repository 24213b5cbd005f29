// Section properties and setup types read and changed while the script runs.
// The components page may read the same records on the interface thread; the
// group states are recomputed at its next refresh.
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/header.h"
#include "../script/sections.h"
#include "../script/text.h"
#include "engine.h"
#include "handlers.h"

enum { SECTION_WORDS = sizeof(SectionRecord) / 4 };  // fields a record can hold

int32_t Exec_OP_SECTION_PROP(ExecFrame *f) {
  uint32_t index = (uint32_t)GetIntParam(0);
  SectionRecord *section = GetSection(index);
  int32_t selector = f->p[2];
  // Field k is the record's k-th 32-bit word, 0 meaning the text when read;
  // a field beyond the record fails instead of reaching the next one.
  int64_t k = selector >= 0 ? selector : -(int64_t)selector - 1;
  if (!section || k >= SECTION_WORDS) {
    f->failures = 1;
    return 0;
  }
  int32_t *words = (int32_t *)section;
  if (selector >= 0) {
    if (k == 0) {
      char *out = OutVar(f, f->p[1]);
      if (out) CopyBounded(out, section->text);
    } else {
      StoreNumber(f, f->p[1], words[k]);
    }
    return 0;
  }
  if (k == 0) {
    ExpandString(section->text, f->p[4]);
    section->flags |= SF_TEXT_CHANGED;
    section->name = f->p[1];
  } else {
    words[k] = GetIntParam(1);
  }
  if (f->p[3]) PropagateGroupSelection(index);
  return 0;
}

int32_t Exec_OP_SETUP_TYPE(ExecFrame *f) {
  uint32_t t = (uint32_t)GetIntParam(0);
  if (t >= SETUP_TYPE_CUSTOM) {
    f->failures = 1;
    return 0;
  }
  int32_t *names = gScript.header->setupTypeNames;
  bool write = f->p[2] != 0;
  if (f->p[3]) {
    if (write) {
      ApplySetupType(t);
      UpdateGroupStates(0, 0);
    } else {
      StoreNumber(f, f->p[1], (int32_t)DetectSetupType(0));
    }
  } else if (write) {
    names[t] = f->p[1];
  } else {
    char *out = OutVar(f, f->p[1]);
    if (out) ExpandString(out, names[t]);
  }
  return 0;
}
