// Damaged and hostile setups through the reader: seeded mutation loops in one
// process. Every outcome must be a clean report: no crash, bounded work, and
// status 2 whenever something is wrong.
#include <cstring>
#include <random>

#include "fixtures.h"

using namespace satchel;

namespace {

const char *kSetup = R"({
  "languages": [{"id": 2052, "strings": {"1": "演示 ${INSTDIR}", "5": "$[1]"}}, {"id": 1033, "strings": {"1": "Demo"}}],
  "pages": [{"kind": "PAGE_DIRECTORY", "params": ["a", "b", "c", "INSTDIR"]}, {"kind": "PAGE_INSTFILES"}],
  "sections": [{"name": "Main", "code": "main", "flags": ["SF_SELECTED"]}],
  "callbacks": {"CB_INIT": "main"},
  "controlColors": [{"textColor": 1}],
  "code": [
    {"label": "main"},
    ["OP_CREATE_DIR", "${INSTDIR}", 1],
    ["OP_EXTRACT_FILE", 0, "a.txt", {"text": "some text that compresses a little, some text"}, -1, -1, "x"],
    ["OP_EXTRACT_FILE", 0, "b.bin", {"hex": "000102030405060708090a0b0c0d0e0f"}, -1, -1, "y"],
    ["OP_INT_CMP", "${0}", 5, "main", {"var": 3}, 0],
    ["OP_RETURN"]
  ]})";

// Checks the invariants of one inspection and exercises every renderer.
void Check(const Bytes &file, size_t iteration) {
  const size_t limit = (size_t)64 << 20;
  Inspection in = Inspect(file, InspectSettings{"GBK", limit});
  // Bounded work: a hostile header never makes the reader decode (or keep)
  // more than its limit.
  ASSERT_LE(in.stream.decoded.out.size(), limit) << iteration;
  std::string text = RenderText(in, TextParts{});
  std::string dumped = in.report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(dumped.empty());
  ASSERT_TRUE(in.status == 0 || in.status == 2) << iteration;
  ASSERT_EQ(in.status == 0, in.problems.empty()) << iteration;
  if (in.status == 0) {
    ASSERT_TRUE(in.payload.found && (!in.payload.hasCrc || in.payload.crcOk)) << iteration;
    ASSERT_TRUE(in.script.loaded) << iteration;
  }
}

// A payload with the given decompressed stream, CRC correct, so the damage
// reaches the stream and script readers instead of stopping at the CRC.
Bytes Assemble(const Bytes &prefix, const Bytes &stream, uint32_t headerSize) {
  Bytes compressed;
  std::string error;
  CompressOptions co;
  co.preset = 0;
  EXPECT_TRUE(CompressStream(stream, co, compressed, error)) << error;
  return FramePayload(prefix, compressed, 0, headerSize);
}

}  // namespace

TEST(robust, MutatedSetupFilesGiveCleanReports) {
  Bytes setup = Build(kSetup);
  Check(setup, 0);
  std::mt19937 rng(20240601);
  for (size_t i = 1; i <= 4000; i++) {
    Bytes copy = setup;
    size_t h = (size_t)LocatePayload(setup.data(), setup.size()).offset;
    switch (rng() % 6) {
      case 0:  // a few flipped bytes after the header's start
        for (int k = 0, n = 1 + (int)(rng() % 4); k < n; k++) copy[h + rng() % (copy.size() - h)] ^= (uint8_t)(1 + rng() % 255);
        break;
      case 1:  // truncation
        copy.resize(rng() % copy.size());
        break;
      case 2: {  // a run of random bytes in the stream
        size_t at = h + 28 + rng() % (copy.size() - h - 28), n = 1 + rng() % 64;
        for (size_t k = at; k < copy.size() && k < at + n; k++) copy[k] = (uint8_t)rng();
        break;
      }
      case 3: {  // header fields set to edge values
        static const uint32_t edges[] = {0, 1, 4, 28, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 288, 287};
        size_t field = 20 + 4 * (rng() % 2);
        PutLe32(&copy[h + field], edges[rng() % 9]);
        break;
      }
      case 4: {  // bytes inserted or removed inside the stream
        size_t at = h + 28 + rng() % (copy.size() - h - 28);
        if (rng() % 2)
          copy.insert(copy.begin() + (long)at, 1 + rng() % 8, (uint8_t)rng());
        else
          copy.erase(copy.begin() + (long)at, copy.begin() + (long)std::min(copy.size(), at + 1 + rng() % 8));
        break;
      }
      default:  // the LZMA properties: hostile dictionary sizes and property bytes
        copy[h + 28 + rng() % 5] = (uint8_t)rng();
        break;
    }
    Check(copy, i);
  }
}

TEST(robust, MutatedScriptHeadersGiveCleanReports) {
  Bytes setup = Build(kSetup);
  Inspection clean = Inspect(setup);
  ASSERT_EQ(clean.status, 0) << clean.report["problems"].dump(1);
  Bytes prefix(setup.begin(), setup.begin() + (long)clean.payload.offset);
  const Bytes stream = clean.stream.decoded.out;
  uint32_t size = clean.payload.header.scriptHeaderSize;
  ASSERT_EQ(Assemble(prefix, stream, size).size() > 0, true);
  Check(Assemble(prefix, stream, size), 0);

  std::mt19937 rng(77);
  static const uint32_t edges[] = {0, 1, 9, 10, 287, 288, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0};
  size_t fatalSeen = 0, warningSeen = 0;
  for (size_t i = 1; i <= 2500; i++) {
    Bytes s = stream;
    uint32_t itemSize = size;
    int n = 1 + (int)(rng() % 3);
    for (int k = 0; k < n; k++) {
      uint32_t value = rng() % 2 ? edges[rng() % 10] : (uint32_t)(rng() % (size + 64));
      switch (rng() % 4) {
        case 0:  // a field of the fixed part (blocks, sizes, references, callbacks)
          PutLe32(&s[4 + 4 * (rng() % (SCRIPT_HEADER_FIXED / 4))], value);
          break;
        case 1:  // any aligned word of the item: records, operands, table entries
          PutLe32(&s[4 + 4 * (rng() % (size / 4))], value);
          break;
        case 2:  // any byte of the item (strings, unaligned language tables)
          s[4 + rng() % size] = (uint8_t)rng();
          break;
        default:  // the item's own length against the payload header's size
          if (rng() % 2)
            PutLe32(&s[0], value);
          else
            itemSize = value % (size * 2 + 1);
      }
    }
    Bytes file = Assemble(prefix, s, itemSize);
    Inspection in = Inspect(file);
    for (const Problem &p : in.problems) (p.fatal ? fatalSeen : warningSeen)++;
    Check(file, i);
    // The reader alone on the raw item, shorter or longer than the header says.
    ScriptView v = ReadScript(s.data() + 4, std::min<size_t>(itemSize, s.size() - 4));
    if (!v.loaded) ASSERT_FALSE(v.problems.empty());
  }
  // The loop reached both the load-time rejections and the tolerated references.
  EXPECT_GT(fatalSeen, 100u);
  EXPECT_GT(warningSeen, 100u);
}

TEST(robust, TruncatedStreamReportsWhereItStopped) {
  Bytes setup = Build(kSetup);
  Inspection clean = Inspect(setup);
  Bytes prefix(setup.begin(), setup.begin() + (long)clean.payload.offset);
  // Compressed data cut in the middle, CRC and length made consistent.
  Bytes compressed(setup.begin() + (long)clean.payload.streamStart, setup.begin() + (long)clean.payload.streamEnd);
  compressed.resize(compressed.size() / 2);
  Bytes file = FramePayload(prefix, compressed, 0, clean.payload.header.scriptHeaderSize);
  Inspection in = Inspect(file);
  EXPECT_EQ(in.status, 2);
  EXPECT_TRUE(in.payload.crcOk);
  std::string text = RenderText(in, TextParts{});
  EXPECT_NE(text.find("at file offset"), std::string::npos) << text;
}
