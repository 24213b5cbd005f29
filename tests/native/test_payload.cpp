// Payload location and CRC, as the runtime scans them.
#include <cstring>

#include "../../format/lzma_props.h"
#include "../../format/patches.h"
#include "fixtures.h"

using namespace satchel;

namespace {

const char *kSmall = R"({"languages": [{"id": 1033, "strings": {"1": "x"}}],
  "code": [["OP_EXTRACT_FILE", 0, "a", {"text": "0123456789abcdef"}], ["OP_RETURN"]]})";

}  // namespace

TEST(payload, EveryByteUnderTheCrcIsCoveredAndNoOtherIs) {
  Bytes setup = Build(kSmall);
  PayloadInfo clean = LocatePayload(setup.data(), setup.size());
  ASSERT_TRUE(clean.found);
  ASSERT_TRUE(clean.crcOk);
  size_t end = (size_t)(clean.offset + clean.header.totalLength);
  ASSERT_EQ(end, setup.size());
  // The prefix below 512 is never covered.
  for (size_t i = 0; i < 512; i++) {
    Bytes copy = setup;
    copy[i] ^= 0x5A;
    PayloadInfo p = LocatePayload(copy.data(), copy.size());
    ASSERT_TRUE(p.found && p.crcOk && p.error.empty()) << "byte " << i;
  }
  // Everything from 512 up to the stored CRC itself is.
  for (size_t i = 512; i < end; i++) {
    Bytes copy = setup;
    copy[i] ^= 0x01;
    PayloadInfo p = LocatePayload(copy.data(), copy.size());
    ASSERT_FALSE(p.error.empty()) << "byte " << i << " changed unnoticed";
  }
}

TEST(payload, TrailingBytesAreIgnored) {
  Bytes setup = Build(kSmall);
  setup.insert(setup.end(), 3000, 0xEE);
  Inspection in = Inspect(setup);
  EXPECT_EQ(in.status, 0) << in.report["problems"].dump();
  EXPECT_TRUE(in.payload.crcOk);
}

TEST(payload, NoCrcFlagMeansNoCrcDword) {
  std::string d = kSmall;
  d.insert(1, R"("payloadFlags": ["PH_NO_CRC"],)");
  Bytes setup = Build(d);
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump();
  EXPECT_FALSE(in.payload.hasCrc);
  EXPECT_EQ(in.report["payload"]["crc"]["state"], "absent");
  // The stream runs to H+T: its last byte is compressed data, not a CRC.
  EXPECT_EQ(in.payload.streamEnd, setup.size());
  EXPECT_EQ(in.stream.decoded.consumed, in.payload.streamEnd - in.payload.streamStart);
  // Without a CRC the scan itself accepts damage after the header.
  Bytes copy = setup;
  copy[copy.size() - 1] ^= 0xFF;
  EXPECT_TRUE(LocatePayload(copy.data(), copy.size()).error.empty());
}

TEST(payload, HeaderIsFoundOnlyWhereTheRuntimeLooks) {
  Bytes setup = Build(kSmall);
  PayloadInfo clean = LocatePayload(setup.data(), setup.size());
  size_t h = (size_t)clean.offset;
  Bytes payload(setup.begin() + (long)h, setup.end());

  // Flags of 16 or more: not a header, and the scan goes on to the real one.
  Bytes decoy = setup;
  std::memcpy(&decoy[512], payload.data(), 28);
  PutLe32(&decoy[512], 16);
  PayloadInfo p = LocatePayload(decoy.data(), decoy.size());
  EXPECT_EQ(p.offset, h);

  // A header moved off the 512-byte grid is never found.
  for (size_t shift : {1, 4, 28, 256, 511}) {
    Bytes moved(h + shift, 0);
    moved.insert(moved.end(), payload.begin(), payload.end());
    PayloadInfo q = LocatePayload(moved.data(), moved.size());
    EXPECT_FALSE(q.found) << shift;
    EXPECT_EQ(Inspect(moved).status, 2);
  }

  // A total length beyond the file: damaged, whatever follows.
  Bytes cut(setup.begin(), setup.end() - 1);
  PayloadInfo t = LocatePayload(cut.data(), cut.size());
  EXPECT_TRUE(t.found);
  EXPECT_NE(t.error.find("exceeds"), std::string::npos);

  // The same payload behind a longer prefix still checks: the CRC starts at 512 either way.
  Bytes longer(setup.begin(), setup.begin() + (long)h);
  longer.insert(longer.end(), 1024, 0);
  size_t newH = longer.size();
  longer.insert(longer.end(), payload.begin(), payload.end());
  PutLe32(&longer[longer.size() - 4], PayloadCrc(longer.data(), newH, longer.size() - 4));
  PayloadInfo l = LocatePayload(longer.data(), longer.size());
  EXPECT_EQ(l.offset, newH);
  EXPECT_TRUE(l.crcOk);
}

TEST(payload, SmallRuntimeIsPaddedTo512) {
  EXPECT_EQ(PadRuntime(Bytes()).size(), 512u);
  EXPECT_EQ(PadRuntime(Bytes(512, 1)).size(), 512u);
  EXPECT_EQ(PadRuntime(Bytes(513, 1)).size(), 1024u);
  Bytes setup = Build(kSmall, Bytes(10, 'r'));
  EXPECT_EQ(LocatePayload(setup.data(), setup.size()).offset, 512u);
}

// The dictionary limit the runtime enforces before allocating: the builder
// makes no stream above it, and the reader refuses one as the runtime does.
TEST(payload, DictionaryAboveTheRuntimesLimit) {
  Bytes input(1000, 'x'), out;
  std::string error;
  CompressOptions co;
  co.preset = 0;
  co.dictSize = LZMA_DICT_SIZE_MAX + 1;
  EXPECT_FALSE(CompressStream(input, co, out, error));
  EXPECT_NE(error.find("limit"), std::string::npos) << error;
  co.dictSize = LZMA_DICT_SIZE_MAX;
  ASSERT_TRUE(CompressStream(input, co, out, error)) << error;

  Bytes setup = Build(kSmall);
  PayloadInfo p = LocatePayload(setup.data(), setup.size());
  for (uint32_t dict : {LZMA_DICT_SIZE_MAX + 1, 0xFFFFFFFFu}) {
    Bytes copy = setup;
    size_t at = (size_t)p.streamStart + 1;
    for (int k = 0; k < 4; k++) copy[at + k] = (uint8_t)(dict >> 8 * k);
    uint32_t crc = PayloadCrc(copy.data(), p.offset, (size_t)p.streamEnd);
    for (int k = 0; k < 4; k++) copy[(size_t)p.streamEnd + k] = (uint8_t)(crc >> 8 * k);
    Inspection in = Inspect(copy);
    EXPECT_EQ(in.status, 2) << dict;
    EXPECT_NE(in.report.dump().find("above the runtime's limit"), std::string::npos) << in.report.dump();
  }
}

// The patch list's encoder against its decoder: any piece, whatever its
// length, comes back whole and in order, and no record has a length whose
// low byte is zero (the runtime would take it for the list's end).
TEST(payload, PatchPiecesOfEveryLengthComeBackWhole) {
  for (uint32_t size : {1u, 2u, 255u, 256u, 257u, 511u, 512u, 513u, 0x10000u, 0x10100u, 0x123456u}) {
    SCOPED_TRACE(size);
    Bytes piece(size);
    for (uint32_t i = 0; i < size; i++) piece[i] = (uint8_t)(i * 31 + 7);
    const uint32_t offset = 100;
    Bytes list(EncodePatch(nullptr, offset, piece.data(), size));
    ASSERT_EQ(list.size(), (size_t)EncodePatch(list.data(), offset, piece.data(), size));
    EXPECT_LE(list.size(), size + 2u * PATCH_RECORD_HEAD);
    list.push_back(PATCH_LIST_END);
    uint32_t at = 0, next = offset;
    PatchRecord r;
    int step;
    while ((step = PatchListNext(list.data(), (uint32_t)list.size(), &at, &r)) == PATCH_RECORD) {
      EXPECT_NE(r.length & 0xFF, 0u);
      EXPECT_EQ(r.offset, next);
      EXPECT_EQ(0, std::memcmp(r.bytes, &piece[r.offset - offset], r.length));
      next += r.length;
    }
    EXPECT_EQ(step, PATCH_END);
    EXPECT_EQ(next, offset + size);
    Bytes prefix(offset + size, 0), expected = prefix;
    std::memcpy(&expected[offset], piece.data(), size);
    EXPECT_EQ(0, ApplyPatchList(prefix.data(), (uint32_t)prefix.size(), list.data(), (uint32_t)list.size()));
    EXPECT_EQ(prefix, expected);
    // One byte less of prefix: the last record no longer fits and is refused.
    prefix.pop_back();
    EXPECT_EQ(1, ApplyPatchList(prefix.data(), (uint32_t)prefix.size(), list.data(), (uint32_t)list.size()));
  }
}

// One rule for the properties bytes: the encoder writes only what the
// check passes (which is what the runtime's decoder takes), and the reader
// refuses every byte the check refuses.
TEST(payload, LzmaPropertiesFollowOneCheck) {
  Bytes input(3000);
  for (size_t i = 0; i < input.size(); i++) input[i] = (uint8_t)(i % 251 ^ i / 7);
  int written = 0;
  for (int lc = 0; lc <= 8; lc++)
    for (int lp = 0; lp <= 4; lp++)
      for (int pb = 0; pb <= 4; pb++) {
        CompressOptions co;
        co.preset = 0;
        co.lc = lc, co.lp = lp, co.pb = pb;
        Bytes out;
        std::string error;
        LzmaProps props = {(uint32_t)lc, (uint32_t)lp, (uint32_t)pb, 4096};
        bool valid = CheckLzmaProps(&props) == LZMA_PROPS_OK;
        ASSERT_EQ(valid, CompressStream(input, co, out, error)) << lc << lp << pb << " " << error;
        if (!valid) continue;
        written++;
        LzmaProps back;
        ASSERT_EQ(LZMA_PROPS_OK, DecodeLzmaProps(out.data(), &back));
        EXPECT_EQ(back.lc + 10 * back.lp + 100 * back.pb, (uint32_t)(lc + 10 * lp + 100 * pb));
        DecodeResult d = DecompressStream(out.data(), out.size(), 1 << 20);
        EXPECT_TRUE(d.complete && d.out == input) << lc << lp << pb << " " << d.error;
      }
  EXPECT_EQ(written, 15 * 5);  // (lc, lp) with lc + lp <= 4, times five pb
  Bytes stream;
  std::string error;
  CompressOptions co;
  co.preset = 0;
  ASSERT_TRUE(CompressStream(input, co, stream, error)) << error;
  for (int byte = 0; byte < 256; byte++) {
    stream[0] = (uint8_t)byte;
    LzmaProps props;
    bool refused = DecodeLzmaProps(stream.data(), &props) != LZMA_PROPS_OK;
    DecodeResult d = DecompressStream(stream.data(), stream.size(), 1 << 20);
    EXPECT_EQ(refused, d.error.find("properties") != std::string::npos) << byte << " " << d.error;
  }
}
