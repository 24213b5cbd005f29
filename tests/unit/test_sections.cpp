// The section selection model: groups, clicks, setup types and sums.
#include <random>
#include <vector>

#include "script_builder.h"

namespace {

enum : uint32_t {
  SEL = SF_SELECTED,
  GS = SF_GROUP_START,
  GE = SF_GROUP_END,
  RO = SF_READ_ONLY,
  PART = SF_PARTIAL,
  TOG = SF_PARTIAL_TOGGLE,
  STATE = SF_SELECTED | SF_PARTIAL | SF_PARTIAL_TOGGLE,
};

struct Sections : ::testing::Test {
  ScriptBuilder b;
  void SetUp() override { ResetRuntimeState(); }
  void TearDown() override { ResetRuntimeState(); }

  // One record per entry: flags, and optionally setup types and size.
  void Load(const std::vector<uint32_t> &flags, const std::vector<uint32_t> &types = {},
            uint32_t scriptFlags = 0) {
    b.sections.clear();
    for (size_t i = 0; i < flags.size(); i++)
      b.AddSection("s" + std::to_string(i), flags[i], -1, i < types.size() ? types[i] : 0,
                   (uint32_t)(i + 1) * 10);
    b.header.flags = scriptFlags;
    ASSERT_EQ(b.Load(), 0);
  }
  uint32_t F(uint32_t i) { return GetSection(i)->flags; }
  std::vector<uint32_t> States() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < SectionCount(); i++) v.push_back(F(i) & STATE);
    return v;
  }
  // The components page's sequence after a click.
  void Click(uint32_t i) {
    ToggleSection(i);
    EXPECT_EQ(UpdateGroupStates(0, 0), 0u);
  }
};

// Group states after UpdateGroupStates(0, 0), from stored flags.
TEST_F(Sections, GroupStates) {
  struct Case {
    const char *what;
    std::vector<uint32_t> in, out;  // out: SELECTED | PARTIAL | TOGGLE bits
  } cases[] = {
      {"all members selected", {GS | TOG, SEL, SEL, GE}, {SEL, SEL, SEL, 0}},
      {"some selected", {GS | SEL, SEL, 0, GE}, {PART, SEL, 0, 0}},
      {"none selected", {GS | SEL | PART, 0, 0, GE}, {0, 0, 0, 0}},
      {"empty group", {GS | SEL | PART, GE}, {0, 0}},
      {"toggle kept while partial", {GS | TOG, SEL, 0, GE}, {PART | TOG, SEL, 0, 0}},
      {"read-only members count", {GS, SEL | RO, 0, GE}, {PART, SEL, 0, 0}},
      {"partial nested group counts both ways",
       {GS, GS, SEL, 0, GE, GE},
       {PART, PART, SEL, 0, 0, 0}},
      {"selected nested group is one member",
       {GS, GS, SEL, SEL, GE, SEL, GE},
       {SEL, SEL, SEL, SEL, 0, SEL, 0}},
      {"empty nested group is unselected", {GS, SEL, GS, GE, GE}, {PART, SEL, 0, 0, 0}},
      {"top-level records untouched",
       {SEL | PART, 0, GS, SEL, GE, TOG},
       {SEL | PART, 0, SEL, SEL, 0, TOG}},
      {"groups side by side",
       {GS, SEL, GE, GS, 0, GE},
       {SEL, SEL, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    Load(c.in);
    EXPECT_EQ(UpdateGroupStates(0, 0), 0u) << c.what;
    EXPECT_EQ(States(), c.out) << c.what;
  }
}

TEST_F(Sections, PartialGroupWithReadOnlyMemberRemembersItsClicks) {
  // G { A selected, B read-only unselected, C unselected }
  Load({GS, SEL, RO, 0, GE});
  UpdateGroupStates(0, 0);
  ASSERT_EQ(States(), (std::vector<uint32_t>{PART, SEL, 0, 0, 0}));
  Click(0);  // selects A and C; B keeps G partial
  EXPECT_EQ(States(), (std::vector<uint32_t>{PART | TOG, SEL, 0, SEL, 0}));
  Click(0);  // deselects them; G becomes unselected
  EXPECT_EQ(States(), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
  Click(0);  // an ordinary toggle again
  EXPECT_EQ(States(), (std::vector<uint32_t>{PART, SEL, 0, SEL, 0}));
}

TEST_F(Sections, PartialGroupThatBecomesSelectedForgetsTheToggle) {
  // G { A unselected, B read-only selected, C unselected }
  Load({GS, 0, RO | SEL, 0, GE});
  UpdateGroupStates(0, 0);
  Click(0);
  EXPECT_EQ(States(), (std::vector<uint32_t>{SEL, SEL, SEL, SEL, 0}));
  Click(0);
  EXPECT_EQ(States(), (std::vector<uint32_t>{PART, 0, SEL, 0, 0}));
}

TEST_F(Sections, NestedGroups) {
  // G1 { A, G2 { B, C } }
  enum { G1, A, G2, B, C };
  Load({GS, 0, GS, 0, 0, GE, GE});
  Click(B);
  EXPECT_EQ(States(), (std::vector<uint32_t>{PART, 0, PART, SEL, 0, 0, 0}));
  Click(A);
  Click(C);
  EXPECT_EQ(States(), (std::vector<uint32_t>{SEL, SEL, SEL, SEL, SEL, 0, 0}));
  // A click on G1 sets every ordinary member; G2's own record follows from
  // the update.
  ToggleSection(G1);
  EXPECT_EQ(F(A) & SEL, 0u);
  EXPECT_EQ(F(B) & SEL, 0u);
  EXPECT_EQ(F(C) & SEL, 0u);
  EXPECT_EQ(F(G2) & SEL, SEL);
  UpdateGroupStates(0, 0);
  EXPECT_EQ(States(), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Sections, PropagationStopsAtTheGroupEndAndSkipsReadOnly) {
  Load({GS | SEL, 0, RO, GS, 0, GE, GE, 0});
  PropagateGroupSelection(0);
  EXPECT_EQ(States(), (std::vector<uint32_t>{SEL, SEL, 0, 0, SEL, 0, 0, 0}));
  PropagateGroupSelection(1);   // not a group start
  PropagateGroupSelection(99);  // outside the array
  EXPECT_EQ(States(), (std::vector<uint32_t>{SEL, SEL, 0, 0, SEL, 0, 0, 0}));
}

TEST_F(Sections, ClicksThatChangeNothing) {
  Load({0, RO, GS | RO, 0, GE});
  ToggleSection(1);
  ToggleSection(2);
  ToggleSection(5);
  EXPECT_EQ(States(), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
  ToggleSection(0);
  EXPECT_EQ(F(0) & SEL, SEL);
  Load({0, GS, 0, GE}, {}, SH_TREE_READ_ONLY);
  ToggleSection(0);
  ToggleSection(1);
  EXPECT_EQ(States(), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(Sections, SetupTypes) {
  // bit 3 set: A and the group's member; the read-only R lacks it.
  Load({SEL, SEL | RO, GS | SEL, 0, GE | SEL, SEL}, {1u << 3, 1u, 0, 1u << 3 | 1u, 0, 1u});
  ApplySetupType(SETUP_TYPE_CUSTOM);
  ApplySetupType(100);
  EXPECT_EQ(States(), (std::vector<uint32_t>{SEL, SEL, SEL, 0, SEL, SEL}));
  ApplySetupType(3);
  // Group records are left to UpdateGroupStates.
  EXPECT_EQ(States(), (std::vector<uint32_t>{SEL, 0, SEL, SEL, SEL, 0}));
  ApplySetupType(0);
  EXPECT_EQ(States(), (std::vector<uint32_t>{0, SEL, SEL, SEL, SEL, SEL}));
}

TEST_F(Sections, DetectSetupType) {
  // Only the custom type: always 32.
  Load({SEL, 0}, {1, 0});
  EXPECT_EQ(DetectSetupType(nullptr), (uint32_t)SETUP_TYPE_CUSTOM);

  // Types 0 and 2 both match: the lower wins; group records never compare.
  b.header.setupTypeNames[0] = b.Str("Full");
  b.header.setupTypeNames[2] = b.Str("Minimal");
  Load({SEL, 0, GS, SEL, GE}, {0b101, 0b010, 0, 0b101, 0});
  EXPECT_EQ(DetectSetupType(nullptr), 0u);
  // A selection neither mask describes.
  GetSection(1)->flags |= SEL;
  EXPECT_EQ(DetectSetupType(nullptr), (uint32_t)SETUP_TYPE_CUSTOM);

  // A section without a tree node does not count, but the following apply
  // brings it in line with the detected type.
  Load({SEL, 0, 0}, {0b100, 0b100, 0b001});
  const uint8_t visible[] = {1, 0, 1};
  EXPECT_EQ(DetectSetupType(nullptr), (uint32_t)SETUP_TYPE_CUSTOM);
  EXPECT_EQ(DetectSetupType(visible), 2u);
  ApplySetupType(DetectSetupType(visible));
  EXPECT_EQ(States(), (std::vector<uint32_t>{SEL, SEL, 0}));

  // No sections at all: the first defined type.
  Load({});
  EXPECT_EQ(DetectSetupType(nullptr), 0u);
}

TEST_F(Sections, DetectAfterPartialToggleSequence) {
  // The components page after a click: detect the type from the visible
  // sections and apply it, so the hidden section follows.
  b.header.setupTypeNames[1] = b.Str("Typical");
  Load({0, 0, 0}, {0b10, 0b10, 0b10});
  const uint8_t visible[] = {1, 1, 0};
  Click(0);
  Click(1);
  uint32_t t = DetectSetupType(visible);
  ASSERT_EQ(t, 1u);
  ApplySetupType(t);
  UpdateGroupStates(0, 0);
  EXPECT_EQ(States(), (std::vector<uint32_t>{SEL, SEL, SEL}));
}

TEST_F(Sections, SumSelectedField) {
  // sizeKb is 10, 20, 30, ...; the selected group start counts too.
  Load({SEL, 0, GS | SEL, SEL, GE, SEL});
  for (uint32_t i = 0; i < SectionCount(); i++) GetSection(i)->codeSize = 1000 * (i + 1);
  EXPECT_EQ(SumSelectedField(SECTION_FIELD_SIZE_KB), 10u + 30 + 40 + 60);
  EXPECT_EQ(SumSelectedField(SECTION_FIELD_CODE_SIZE), 1000u + 3000 + 4000 + 6000);
  EXPECT_EQ(SumSelectedField(2), (uint32_t)(SEL + (GS | SEL) + SEL + SEL));  // flags
  EXPECT_EQ(SumSelectedField(6), 0u);
  EXPECT_EQ(SumSelectedField(-1), 0u);
  EXPECT_EQ(SumSelectedField(1000000), 0u);
  GetSection(0)->sizeKb = 0xFFFFFFF0u;
  EXPECT_EQ(SumSelectedField(SECTION_FIELD_SIZE_KB), (uint32_t)(0xFFFFFFF0u + 30 + 40 + 60));
}

// ------------------------------------------------------------------ unbalanced groups

TEST_F(Sections, UnbalancedGroupsEnd) {
  struct Case {
    const char *what;
    std::vector<uint32_t> in, out;
  } cases[] = {
      // A stray end at the top level is skipped; record 0 keeps its state.
      {"stray end", {0, GE, SEL}, {0, 0, SEL}},
      {"stray end before a group", {SEL, GE, GS, SEL, GE}, {SEL, 0, SEL, SEL, 0}},
      // The end of the array closes every open group.
      {"start without end", {GS, SEL, 0}, {PART, SEL, 0}},
      {"nested starts without ends", {GS, SEL, GS, SEL}, {SEL, SEL, SEL, SEL}},
      {"start at the very end", {SEL, GS | SEL | PART}, {SEL, 0}},
      {"start and end in one record", {GS, SEL, GS | GE, SEL}, {SEL, SEL, SEL, SEL}},
  };
  for (const Case &c : cases) {
    Load(c.in);
    EXPECT_EQ(UpdateGroupStates(0, 0), 0u) << c.what;
    EXPECT_EQ(States(), c.out) << c.what;
  }
}

TEST_F(Sections, DeepNesting) {
  // 40 levels: the selected innermost member makes every level selected.
  std::vector<uint32_t> flags(40, GS);
  flags.push_back(SEL);
  flags.insert(flags.end(), 40, GE);
  Load(flags);
  EXPECT_EQ(UpdateGroupStates(0, 0), 0u);
  for (int i = 0; i < 40; i++) ASSERT_EQ(F(i) & STATE, SEL) << i;

  // 5000 levels, with and without their ends: the update ends without
  // exhausting the stack, and a click on the outermost group still reaches
  // the innermost member.
  for (int withEnds = 0; withEnds < 2; withEnds++) {
    flags.assign(5000, GS);
    flags.push_back(0);
    if (withEnds) flags.insert(flags.end(), 5000, GE);
    Load(flags);
    EXPECT_EQ(UpdateGroupStates(0, 0), 0u);
    ToggleSection(0);
    EXPECT_EQ(F(5000) & SEL, F(0) & SEL);
    EXPECT_EQ(F(5000) & SEL, SEL);
  }
}

// Random flags on random arrays: every operation ends, the top-level update
// returns 0 and changes only group-start records.
TEST_F(Sections, MutatedFlagsTerminate) {
  std::mt19937 rng(7031);
  const uint32_t bits[] = {SEL, GS, GE, RO, PART, TOG};
  for (int round = 0; round < 2000; round++) {
    int n = rng() % 40;
    std::vector<uint32_t> flags(n), types(n);
    for (int i = 0; i < n; i++) {
      for (uint32_t bit : bits)
        if (rng() % 4 == 0) flags[i] |= bit;
      types[i] = rng();
    }
    for (int t = 0; t < 32; t++) b.header.setupTypeNames[t] = rng() % 3 == 0 ? 1 : 0;
    Load(flags, types, rng() % 2 ? SH_TREE_READ_ONLY : 0);
    for (int step = 0; step < 8; step++) {
      std::vector<uint32_t> before;
      for (int i = 0; i < n; i++) before.push_back(F(i));
      ASSERT_EQ(UpdateGroupStates(0, 0), 0u);
      for (int i = 0; i < n; i++)
        if (!(before[i] & GS)) ASSERT_EQ(F(i), before[i]) << round << ' ' << i;
      uint32_t pick = rng() % (n + 2);
      switch (rng() % 4) {
        case 0: ToggleSection(pick); break;
        case 1: PropagateGroupSelection(pick); break;
        case 2: ApplySetupType(rng() % 40); break;
        default: {
          std::vector<uint8_t> visible(n + 1);
          for (auto &v : visible) v = rng() % 2;
          uint32_t t = DetectSetupType(rng() % 2 ? visible.data() : nullptr);
          ASSERT_LE(t, (uint32_t)SETUP_TYPE_CUSTOM);
          ApplySetupType(t);
        }
      }
      UpdateGroupStates(rng() % (n + 2), rng() % 3);
      SumSelectedField(rng() % 8);
    }
  }
}

}  // namespace
