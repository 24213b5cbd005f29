// The runtime's loader and the tools' reader against the same damaged input:
// both must accept or refuse alike. Header items go through
// PrepareScriptHeader and satchel::ReadScript; whole setups with mutated
// payload headers (CRC made valid again) through LoadPayloadFrom and the
// tools' LocatePayload / ReadStream / ReadScript.
#include <random>

#include "../../format/layout.h"
#include "format/payload.h"
#include "payload_support.h"

namespace {

// A header item with every counted block in use.
Bytes RichItem() {
  satchel::SetupImage image;
  image.code.assign(3, Instruction{OP_RETURN, {}});
  image.pages.assign(2, PageRecord{});
  image.sections.assign(2, SectionRecord{});
  image.colors.assign(2, ControlColors{});
  satchel::LanguageImage l;
  l.id = 1033;
  l.strings[1] = image.strings.Add("caption");
  image.languages.assign(2, l);
  image.languageStringCount = 5;
  return satchel::ScriptHeaderItem(image);
}

bool RuntimeAcceptsItem(const Bytes &item) {
  ResetRuntimeState();
  Bytes copy = item;
  copy.resize(item.size() + HEADER_GUARD_BYTES, 0);
  bool ok = PrepareScriptHeader(copy.data(), (uint32_t)item.size(), 0, 0) == 0;
  ResetRuntimeState();
  return ok;
}

bool ToolAcceptsItem(const Bytes &item) { return satchel::ReadScript(item.data(), item.size()).loaded; }

TEST(LayoutReaders, MutatedHeaderItemsAreJudgedAlike) {
  const Bytes good = RichItem();
  ASSERT_TRUE(RuntimeAcceptsItem(good));
  ASSERT_TRUE(ToolAcceptsItem(good));
  static const uint32_t edges[] = {0, 1, 9, 10, 14, 24, 28, 64, 287, 288, 1048, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  std::mt19937 rng(16);
  int accepted = 0, refused = 0;
  for (int trial = 0; trial < 20000; trial++) {
    Bytes item = good;
    if (rng() % 8 == 0) item.resize(rng() % (item.size() + 1));
    for (int e = 0, n = 1 + rng() % 3; e < n && item.size() >= 4; e++) {
      // Mostly the fixed part's block table and langTableSize (offsets 4..103).
      size_t field = rng() % 4 ? 1 + rng() % 25 : rng() % (item.size() / 4);
      size_t at = field * 4;
      if (at + 4 > item.size()) continue;
      uint32_t v = GetU32(item, at);
      switch (rng() % 3) {
        case 0: v = edges[rng() % (sizeof edges / sizeof edges[0])]; break;
        case 1: v += (uint32_t)(rng() % 9) - 4; break;
        default: v = rng() % (item.size() + 64);
      }
      PutU32(item, at, v);
    }
    bool runtime = RuntimeAcceptsItem(item), tool = ToolAcceptsItem(item);
    ASSERT_EQ(runtime, tool) << "trial " << trial;
    (runtime ? accepted : refused)++;
  }
  EXPECT_GT(accepted, 2000);
  EXPECT_GT(refused, 2000);
}

class PayloadReaders : public ::testing::Test {
 protected:
  std::string path;
  void SetUp() override {
    path = TempFile("tlr");
    UnloadPayload();
  }
  void TearDown() override {
    UnloadPayload();
    DeleteFileA(path.c_str());
  }
  bool RuntimeAccepts(const Bytes &file) {
    UnloadPayload();
    WriteWholeFile(path, file);
    return LoadPayloadFrom(path.c_str(), PH_SILENT) == nullptr;
  }
};

// The tools' verdict on what the runtime reads at load: the payload header,
// the CRC, the header item and its layout.
bool ToolAccepts(const Bytes &file) {
  satchel::PayloadInfo p = satchel::LocatePayload(file.data(), file.size());
  if (!p.found || !p.error.empty()) return false;
  std::vector<satchel::Problem> problems;
  satchel::MemoryStore store;
  satchel::StreamView s = satchel::ReadStream(file.data(), p, (size_t)1 << 24, store, problems);
  for (const satchel::Problem &q : problems)
    if (q.fatal && q.where == "header item") return false;
  // A stream this small is decoded in one pass at load: a decoder error or
  // bytes after the end marker fail the load too.
  const satchel::DecodeResult &d = s.decoded;
  if (!d.error.empty() || (d.complete && d.consumed < p.streamEnd - p.streamStart)) return false;
  const Bytes &out = store.bytes;
  uint32_t size = p.header.scriptHeaderSize;
  if (out.size() < 4 || size > out.size() - 4) return false;
  return satchel::ReadScript(out.data() + 4, size).loaded;
}

TEST_F(PayloadReaders, MutatedPayloadHeadersAreJudgedAlike) {
  SetupLayout layout;
  layout.stream = FIXTURE(kFixtureStreamSmall);
  const Bytes good = MakeSetup(layout);
  const size_t H = 2 * PAYLOAD_ALIGN;
  ASSERT_LT(layout.stream.size(), (size_t)STREAM_IN_CHUNK);
  ASSERT_TRUE(RuntimeAccepts(good));
  ASSERT_TRUE(ToolAccepts(good));
  const uint32_t T = GetU32(good, H + 24);
  std::mt19937 rng(17);
  int accepted = 0, refused = 0;
  for (int trial = 0; trial < 400; trial++) {
    Bytes file = good;
    uint32_t flags = rng() % 16, total = T, size = kFixtureScriptHeaderSize;
    switch (rng() % 4) {
      case 0: {  // total lengths around the smallest and the real one
        static const int32_t lengths[] = {0, 27, 28, 31, 32, 33, 36, 37, 38};
        total = rng() % 2 ? (uint32_t)lengths[rng() % 9] : T + (uint32_t)(rng() % 9) - 4;
        break;
      }
      case 1: size = kFixtureScriptHeaderSize + (uint32_t)(rng() % 9) - 4; break;
      case 2: file.resize(H + rng() % (file.size() - H + 8), 0x5A); break;
      default: size = rng() % 2 ? rng() % 400 : 0xFFFFFFFFu - rng() % 8;
    }
    if (file.size() < H + sizeof(PayloadHeader)) file.resize(H + sizeof(PayloadHeader), 0);
    PutU32(file, H, flags);
    PutU32(file, H + 20, size);
    PutU32(file, H + 24, total);
    // The CRC made valid where a stored one lies, so the damage gets past it;
    // it then lands after the stream's end and never changes stream bytes.
    if (!(flags & PH_NO_CRC) && total >= 4 && H + total <= file.size())
      PutU32(file, H + total - 4, Crc32Update(0, file.data() + PAYLOAD_ALIGN, (uint32_t)(H + total - 4 - PAYLOAD_ALIGN)));
    bool runtime = RuntimeAccepts(file), tool = ToolAccepts(file);
    ASSERT_EQ(runtime, tool) << "trial " << trial << " flags " << flags << " total " << total << " size " << size
                             << " file " << file.size();
    (runtime ? accepted : refused)++;
  }
  EXPECT_GT(accepted, 20);
  EXPECT_GT(refused, 100);
}

// A header at offset 0 is the scan's first block, so the CRC covers the file
// from its first byte (PayloadCrcStart): a changed byte anywhere before H+T
// is refused by both readers, a byte after it by neither. With the larger
// stream the bytes 28..511 lie inside the stream, where a reader that left
// out the first 512 bytes would differ.
TEST_F(PayloadReaders, HeaderAtOffsetZeroIsCoveredFromItsFirstByte) {
  for (int large = 0; large < 2; large++) {
    SCOPED_TRACE(large ? "large stream" : "small stream");
    SetupLayout layout;
    layout.prefixBlocks = 0;
    layout.stream = large ? FIXTURE(kFixtureStreamA) : FIXTURE(kFixtureStreamSmall);
    layout.trailing = 16;
    const Bytes good = MakeSetup(layout);
    const uint32_t T = GetU32(good, 24);
    ASSERT_EQ(0u, PayloadCrcStart(0));
    ASSERT_EQ(Crc32Update(0, good.data(), T - 4), GetU32(good, T - 4));
    ASSERT_TRUE(RuntimeAccepts(good));
    ASSERT_TRUE(ToolAccepts(good));
    std::vector<size_t> positions;
    for (size_t at = 0; at < 40; at++) positions.push_back(at);
    for (size_t at = 40; at < T - 4; at += large ? 37 : 5) positions.push_back(at);
    for (size_t at = T - 8; at < good.size(); at++) positions.push_back(at);
    for (size_t at : positions) {
      Bytes file = good;
      file[at] ^= 0x80;
      bool runtime = RuntimeAccepts(file), tool = ToolAccepts(file);
      ASSERT_EQ(runtime, tool) << "byte " << at;
      EXPECT_EQ(at >= T, runtime) << "byte " << at;
    }
  }
}

}  // namespace
