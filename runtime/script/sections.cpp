// The section selection model, in place on the loaded SectionRecords.
#include "sections.h"

#include "header.h"

// Groups nest at most this deep for UpdateGroupStates' recursion; a group
// deeper than that keeps its stored state and counts as one member. Real
// component trees are a few levels deep.
enum { MAX_GROUP_NESTING = 64 };

static bool IsGroupRecord(const SectionRecord *s) {
  return (s->flags & (SF_GROUP_START | SF_GROUP_END)) != 0;
}

// Index after the end matching the group start at i; the end of the array
// closes a group that has no end.
static uint32_t SkipGroup(uint32_t i) {
  uint32_t count = SectionCount(), depth = 0;
  for (uint32_t j = i + 1; j < count; j++) {
    uint32_t flags = GetSection(j)->flags;
    if (flags & SF_GROUP_START)
      depth++;
    else if (flags & SF_GROUP_END) {
      if (!depth) return j + 1;
      depth--;
    }
  }
  return count;
}

void PropagateGroupSelection(uint32_t i) {
  SectionRecord *group = GetSection(i);
  if (!group || !(group->flags & SF_GROUP_START)) return;
  uint32_t selected = group->flags & SF_SELECTED, count = SectionCount(), depth = 0;
  for (uint32_t j = i + 1; j < count; j++) {
    SectionRecord *s = GetSection(j);
    if (s->flags & SF_GROUP_START) {
      depth++;
    } else if (s->flags & SF_GROUP_END) {
      if (!depth) break;
      depth--;
    } else if (!(s->flags & SF_READ_ONLY)) {
      s->flags = (s->flags & ~SF_SELECTED) | selected;
    }
  }
}

static void SetGroupState(SectionRecord *group, uint32_t selected, uint32_t unselected) {
  if (!selected) return;
  if (unselected)
    group->flags |= SF_PARTIAL;
  else
    group->flags = (group->flags | SF_SELECTED) & ~SF_PARTIAL_TOGGLE;
}

// nested carries the nesting level (0 at the top). The script is trusted to
// balance group records, but an unbalanced array must still end: the end of
// the array closes every open group (a nested call then returns the count,
// which ends every enclosing walk too), and a group end at the top level is
// skipped, leaving record 0 alone. The top-level call always returns 0.
uint32_t UpdateGroupStates(uint32_t a, int nested) {
  SectionRecord *s = GetSection(a);
  if (!s) return 0;
  uint32_t count = SectionCount(), i = a, selected = 0, unselected = 0;
  if (nested && (s->flags & SF_GROUP_START)) {
    s->flags &= ~(SF_SELECTED | SF_PARTIAL);
    i = a + 1;
  }
  while (i < count) {
    SectionRecord *r = GetSection(i);
    uint32_t next = i + 1;
    if (r->flags & SF_GROUP_START)
      next = (unsigned)nested < MAX_GROUP_NESTING ? UpdateGroupStates(i, nested + 1) : SkipGroup(i);
    if (r->flags & SF_GROUP_END) {
      if (nested) {
        SetGroupState(s, selected, unselected);
        return next;
      }
    } else {
      if (r->flags & SF_PARTIAL) selected++;
      if (r->flags & SF_SELECTED)
        selected++;
      else
        unselected++;
    }
    i = next;
  }
  if (!nested) return 0;
  SetGroupState(s, selected, unselected);
  return count;
}

void ToggleSection(uint32_t i) {
  SectionRecord *s = GetSection(i);
  if (!s || (gScript.flags & SH_TREE_READ_ONLY) || (s->flags & SF_READ_ONLY)) return;
  if (s->flags & SF_PARTIAL) {
    s->flags ^= SF_PARTIAL_TOGGLE;
    if (s->flags & SF_PARTIAL_TOGGLE)
      s->flags |= SF_SELECTED;
    else
      s->flags &= ~SF_SELECTED;
  } else {
    s->flags ^= SF_SELECTED;
  }
  PropagateGroupSelection(i);
}

void ApplySetupType(uint32_t t) {
  if (t >= SETUP_TYPE_CUSTOM) return;
  for (uint32_t i = 0; i < SectionCount(); i++) {
    SectionRecord *s = GetSection(i);
    if (!IsGroupRecord(s)) s->flags = (s->flags & ~SF_SELECTED) | ((s->setupTypes >> t) & 1);
  }
}

uint32_t DetectSetupType(const uint8_t *visible) {
  if (!ScriptLoaded()) return SETUP_TYPE_CUSTOM;
  uint32_t count = SectionCount();
  for (uint32_t t = 0; t < SETUP_TYPE_CUSTOM; t++) {
    if (!gScript.header->setupTypeNames[t]) continue;
    uint32_t j = 0;
    for (; j < count; j++) {
      const SectionRecord *s = GetSection(j);
      if (IsGroupRecord(s) || (visible && !visible[j])) continue;
      if (((s->setupTypes >> t) & 1) != (s->flags & SF_SELECTED)) break;
    }
    if (j == count) return t;
  }
  return SETUP_TYPE_CUSTOM;
}

// Field k as OP_SECTION_PROP numbers them (0 name .. 5 sizeKb); any other
// number sums to 0.
uint32_t SumSelectedField(int k) {
  if ((unsigned)k > SECTION_FIELD_SIZE_KB) return 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < SectionCount(); i++) {
    const SectionRecord *s = GetSection(i);
    if (s->flags & SF_SELECTED) sum += ((const uint32_t *)s)[k];
  }
  return sum;
}
