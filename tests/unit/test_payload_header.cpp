// The loaded script header under damage: PrepareScriptHeader either rejects
// a mutated item or every accessor stays inside it. The item is placed so
// that its guard bytes end right at an inaccessible page: any read past the
// buffer faults.
#include <random>

#include "payload_support.h"

namespace {

const uint32_t kDataBase = 4 + kFixtureScriptHeaderSize;

struct GuardedItem {
  uint8_t *region = nullptr;
  size_t regionSize = 0;
  uint8_t *item = nullptr;

  explicit GuardedItem(size_t size) {
    size_t page = 4096, bytes = size + HEADER_GUARD_BYTES;
    size_t pages = (bytes + page - 1) / page;
    regionSize = (pages + 1) * page;
    region = (uint8_t *)VirtualAlloc(0, regionSize, MEM_COMMIT, PAGE_READWRITE);
    DWORD old;
    VirtualProtect(region + pages * page, page, PAGE_NOACCESS, &old);
    item = region + pages * page - bytes;
  }
  ~GuardedItem() { VirtualFree(region, 0, MEM_RELEASE); }
};

Bytes HeaderItem() {
  Bytes plain = FIXTURE(kFixturePlain);
  return Bytes(plain.begin() + 4, plain.begin() + kDataBase);
}

// Touches everything the accessors hand out, walking past every count.
uint32_t WalkAccessors() {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < PageCount() + 2 && i < 5000; i++)
    if (PageRecord *p = GetPage(i)) sum += p->params[3] + p->dialogId;
  for (uint32_t i = 0; i < SectionCount() + 2 && i < 500; i++)
    if (SectionRecord *s = GetSection(i)) sum += s->text[TEXT_SIZE - 1] + s->sizeKb;
  for (int32_t i = -2; i < 20000; i++) {
    const Instruction *in = GetInstruction(i);
    if (!in) {
      if (i >= 0) break;
      continue;
    }
    sum += in->params[5];
  }
  for (uint32_t i = 0; i < LanguageCount() + 2 && i < 5000; i++) {
    const uint8_t *table = GetLanguageTable(i);
    if (!table) continue;
    sum += LanguageTableId(table);
    gScript.language = table;
    for (int32_t k = -2; k < (int32_t)LanguageStringCount() + 2 && k < 5000; k++) {
      int32_t offset = LanguageStringOffset(k);
      sum += lstrlenA(GetRawString(offset));
    }
  }
  for (int32_t offset : {-1, 0, 1, 5, 100, 1000, 100000, INT32_MAX, INT32_MIN})
    sum += lstrlenA(GetRawString(offset));
  for (uint32_t offset : {0u, 1u, 24u, 100u, 0xFFFFFFF0u})
    if (ControlColors *c = GetControlColors(offset)) sum += c->flags;
  if (const uint8_t *font = (const uint8_t *)GetBackgroundFont()) sum += font[BGFONT_SIZE - 1];
  return sum;
}

TEST(PayloadHeader, FixtureHeaderPrepares) {
  ResetRuntimeState();
  Bytes header = HeaderItem();
  GuardedItem g(header.size());
  memcpy(g.item, header.data(), header.size());
  ASSERT_EQ(0, PrepareScriptHeader(g.item, (uint32_t)header.size(), PH_SILENT, kDataBase));
  EXPECT_EQ(kDataBase, gScript.dataBase);
  EXPECT_EQ(SH_SILENT, gFlags[RF_SILENT]);
  EXPECT_EQ(1u, LanguageCount());
  WalkAccessors();
  ResetRuntimeState();
}

// Thousands of damaged headers in one process: each is rejected or readable
// within its bytes; none reaches the guard page.
TEST(PayloadHeader, MutatedHeadersStayInsideTheItem) {
  const Bytes good = HeaderItem();
  std::mt19937 rng(7);
  int accepted = 0, rejected = 0;
  for (int trial = 0; trial < 20000; trial++) {
    ResetRuntimeState();
    Bytes header = good;
    if (rng() % 4 == 0) header.resize(rng() % (header.size() + 1));
    int edits = 1 + rng() % 4;
    for (int e = 0; e < edits && !header.empty(); e++) {
      size_t at = rng() % 2 ? rng() % std::min<size_t>(header.size(), 108) : rng() % header.size();
      switch (rng() % 3) {
        case 0: header[at] ^= (uint8_t)(1 + rng() % 255); break;
        case 1: header[at] = (uint8_t)(rng() % 2 ? 0xFF : 0); break;
        default:  // a plausible small number in a 4-byte field
          if (at + 4 <= header.size()) PutU32(header, at & ~3u, rng() % 700);
      }
    }
    GuardedItem g(header.size());
    if (!header.empty()) memcpy(g.item, header.data(), header.size());
    if (PrepareScriptHeader(g.item, (uint32_t)header.size(), 0, kDataBase) != 0) {
      rejected++;
      continue;
    }
    accepted++;
    WalkAccessors();
  }
  ResetRuntimeState();
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(rejected, 1000);
}

}  // namespace
