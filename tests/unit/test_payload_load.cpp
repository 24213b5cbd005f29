// Locating, verifying and loading the payload of setup images assembled from
// the generated streams.
#include <random>

#include "../../format/layout.h"
#include "payload_support.h"

namespace {

struct LoadTest : ::testing::Test {
  std::string path;
  void SetUp() override {
    UnloadPayload();
    path = TempFile("tsu");
  }
  void TearDown() override {
    UnloadPayload();
    DeleteFileA(path.c_str());
  }
  // Writes the image and loads it; the payload of any earlier load is dropped.
  const char *Load(const Bytes &image, uint32_t flags = PH_SILENT) {
    UnloadPayload();
    WriteWholeFile(path, image);
    return LoadPayloadFrom(path.c_str(), flags);
  }
  static SetupLayout Small(uint32_t flags = 0) {
    SetupLayout s;
    s.flags = flags;
    s.stream = FIXTURE(kFixtureStreamSmall);
    return s;
  }
};

TEST_F(LoadTest, ValidSetupLoads) {
  SetupLayout layout;
  layout.stream = FIXTURE(kFixtureStreamA);
  ASSERT_EQ(nullptr, Load(MakeSetup(layout)));
  EXPECT_EQ(2u * PAYLOAD_ALIGN, gPayloadOffset);
  EXPECT_EQ(0, gUninstallerMode);
  ASSERT_TRUE(ScriptLoaded());
  EXPECT_EQ(4 + kFixtureScriptHeaderSize, gScript.dataBase);
  EXPECT_EQ(1u, LanguageCount());
  EXPECT_STREQ("hello", GetRawString(1));
  // The guard bytes after the item are zero.
  for (int i = 0; i < HEADER_GUARD_BYTES; i++) EXPECT_EQ(0, gScript.base[kFixtureScriptHeaderSize + i]);
  // VAR_EXEDIR is the executable's directory.
  std::string dir = path.substr(0, path.rfind('\\'));
  EXPECT_STREQ(dir.c_str(), gVars[VAR_EXEDIR]);
  // The stream reads items relative to the end of the header item.
  char buffer[8] = {};
  EXPECT_EQ(5, ReadDataItem(kItemHello, 0, buffer, sizeof buffer));
  EXPECT_STREQ("hello", buffer);
  EXPECT_EQ(3, ReadDataItem(kItemTail, 0, buffer, sizeof buffer));
}

TEST_F(LoadTest, FlagsFromHeaderAndCommandLine) {
  ASSERT_EQ(nullptr, Load(MakeSetup(Small(PH_UNINSTALLER)), 0));
  EXPECT_EQ(1, gUninstallerMode);
  EXPECT_EQ(0, gFlags[RF_SILENT]);
  ASSERT_EQ(nullptr, Load(MakeSetup(Small(PH_SILENT)), 0));
  EXPECT_EQ(SH_SILENT, gFlags[RF_SILENT]);
  EXPECT_EQ(0, gUninstallerMode);
  ASSERT_EQ(nullptr, Load(MakeSetup(Small()), PH_SILENT));
  EXPECT_EQ(SH_SILENT, gFlags[RF_SILENT]);
  EXPECT_TRUE(gScript.flags & SH_SILENT);
}

// Every byte from 512 up to the end of the stored CRC is covered; the first
// 512 bytes and anything after the payload are not.
TEST_F(LoadTest, CrcCoversExactlyFrom512ToTheStoredCrc) {
  const Bytes good = MakeSetup(Small());
  for (size_t at = 0; at < good.size(); at++) {
    Bytes bad = good;
    bad[at] ^= 0x20;
    const char *result = Load(bad);
    if (at < PAYLOAD_ALIGN)
      ASSERT_EQ(nullptr, result) << at;
    else
      ASSERT_EQ(kMsgDamaged, result) << at;
  }
  SetupLayout layout = Small();
  layout.trailing = 700;
  Bytes trailing = MakeSetup(layout);
  for (size_t at = good.size(); at < trailing.size(); at += 37) trailing[at] ^= 0xFF;
  EXPECT_EQ(nullptr, Load(trailing));
}

TEST_F(LoadTest, SkippingTheCheck) {
  Bytes badCrc = MakeSetup(Small());
  badCrc.back() ^= 1;
  EXPECT_EQ(kMsgDamaged, Load(badCrc));
  EXPECT_EQ(nullptr, Load(badCrc, PH_SILENT | PH_NO_CRC));  // /NCRC
  Bytes forced = MakeSetup(Small(PH_FORCE_CRC));
  forced.back() ^= 1;
  EXPECT_EQ(kMsgDamaged, Load(forced, PH_SILENT | PH_NO_CRC));
  forced.back() ^= 1;
  EXPECT_EQ(nullptr, Load(forced, PH_SILENT | PH_NO_CRC));
  // PH_NO_CRC in the header: no CRC dword, the stream runs to H+T; a damaged
  // byte goes unnoticed by the check (and here only hits the item's text).
  Bytes noCrc = MakeSetup(Small(PH_NO_CRC));
  EXPECT_EQ(noCrc.size(), 2u * PAYLOAD_ALIGN + sizeof(PayloadHeader) + sizeof kFixtureStreamSmall);
  EXPECT_EQ(nullptr, Load(noCrc));
  char buffer[8] = {};
  EXPECT_EQ(5, ReadDataItem(kItemHello, 0, buffer, sizeof buffer));
  EXPECT_STREQ("hello", buffer);
}

// The header is looked for at multiples of 512 only, and only with flags
// below 16.
TEST_F(LoadTest, WhereAHeaderIsFound) {
  const Bytes good = MakeSetup(Small());
  const size_t H = 2 * PAYLOAD_ALIGN;
  // A decoy with flags 16 at 512 is passed over; the real one at 1024 is found.
  Bytes decoy = good;
  memcpy(&decoy[PAYLOAD_ALIGN], &good[H], sizeof(PayloadHeader));
  PutU32(decoy, PAYLOAD_ALIGN, 16);
  uint32_t crc = Crc32Update(0, decoy.data() + PAYLOAD_ALIGN, (uint32_t)(decoy.size() - 4 - PAYLOAD_ALIGN));
  PutU32(decoy, decoy.size() - 4, crc);
  EXPECT_EQ(nullptr, Load(decoy));
  EXPECT_EQ(H, gPayloadOffset);
  // Flags 16 on the only header: nothing is found.
  Bytes high = good;
  PutU32(high, H, 16);
  EXPECT_EQ(kMsgDamaged, Load(high, PH_SILENT | PH_NO_CRC));
  // The same payload 100 bytes later: never found.
  Bytes shifted = good;
  shifted.insert(shifted.begin() + H, 100, 0);
  EXPECT_EQ(kMsgDamaged, Load(shifted, PH_SILENT | PH_NO_CRC));
  // Each magic word matters.
  for (int word = 0; word < 4; word++) {
    Bytes bad = good;
    bad[H + 4 + 4 * word] ^= 1;
    EXPECT_EQ(kMsgDamaged, Load(bad, PH_SILENT | PH_NO_CRC)) << word;
  }
  // A header right at offset 0 is found as well.
  SetupLayout atZero = Small(PH_NO_CRC);
  atZero.prefixBlocks = 0;
  EXPECT_EQ(nullptr, Load(MakeSetup(atZero)));
  EXPECT_EQ(0u, gPayloadOffset);
}

TEST_F(LoadTest, TotalLengthMustFit) {
  const size_t H = 2 * PAYLOAD_ALIGN;
  Bytes good = MakeSetup(Small());
  uint32_t T = GetU32(good, H + 24);
  struct Case {
    uint32_t total;
    size_t cut;  // bytes removed from the end of the file
    uint32_t flags;
  } cases[] = {
      {T + 1, 0, 0}, {T, 1, 0}, {T, 1, PH_NO_CRC}, {0xFFFFFFFFu, 0, PH_NO_CRC}, {3, 0, 0}, {31, 0, 0}, {27, 0, PH_NO_CRC},
  };
  for (const Case &c : cases) {
    Bytes bad = good;
    PutU32(bad, H + 24, c.total);
    bad.resize(bad.size() - c.cut);
    EXPECT_EQ(kMsgDamaged, Load(bad, PH_SILENT | c.flags)) << c.total << " " << c.cut;
  }
}

TEST_F(LoadTest, ScriptHeaderItemMustBeReadInFull) {
  SetupLayout layout = Small();
  layout.scriptHeaderSize = kFixtureScriptHeaderSize + 1;  // the item is shorter
  EXPECT_EQ(kMsgDamaged, Load(MakeSetup(layout)));
  layout.scriptHeaderSize = MAX_SCRIPT_HEADER_SIZE + 1;  // refused before any allocation
  EXPECT_EQ(kMsgDamaged, Load(MakeSetup(layout)));
  layout.scriptHeaderSize = 0x7FFFFFFF;
  EXPECT_EQ(kMsgDamaged, Load(MakeSetup(layout)));
  layout.scriptHeaderSize = 0xFFFFFFFF;
  EXPECT_EQ(kMsgDamaged, Load(MakeSetup(layout)));
  layout.scriptHeaderSize = 100;  // shorter than the fixed part
  EXPECT_EQ(kMsgDamaged, Load(MakeSetup(layout)));
  // Asking for less than the item holds reads that much; the data base is
  // the stream position after it.
  layout.scriptHeaderSize = kFixtureScriptHeaderSize - 1;
  EXPECT_EQ(nullptr, Load(MakeSetup(layout)));
  EXPECT_EQ(3 + kFixtureScriptHeaderSize, gScript.dataBase);
  // A header without a language table can never work.
  layout = Small();
  layout.stream = FIXTURE(kFixtureStreamNoLanguage);
  EXPECT_EQ(kMsgDamaged, Load(MakeSetup(layout)));
  // A stream that is damaged behind a correct CRC.
  layout.stream = FIXTURE(kFixtureStreamSmall);
  layout.stream[0] = 230;
  EXPECT_EQ(kMsgDamaged, Load(MakeSetup(layout)));
}

TEST_F(LoadTest, FilesThatCannotBeOpenedOrCreated) {
  EXPECT_EQ(kMsgCannotStart, LoadPayloadFrom("C:\\no such dir\\setup.exe", PH_SILENT));
  UnloadPayload();
  WriteWholeFile(path, MakeSetup(Small()));
  lstrcpyA(gVars[VAR_TEMP], "C:\\no such dir\\");
  EXPECT_EQ(kMsgTempDir, LoadPayloadFrom(path.c_str(), PH_SILENT));
  // The temporary directory is met only after the check: damage wins.
  Bytes bad = MakeSetup(Small());
  bad.back() ^= 1;
  UnloadPayload();
  WriteWholeFile(path, bad);
  lstrcpyA(gVars[VAR_TEMP], "C:\\no such dir\\");
  EXPECT_EQ(kMsgDamaged, LoadPayloadFrom(path.c_str(), PH_SILENT));
  // An empty file has no header.
  EXPECT_EQ(kMsgDamaged, Load(Bytes{}));
}

// Damaged images, thousands of times in one process: each load ends in
// success or the damaged-payload message, and reads after a load end in a
// count or an error code.
TEST_F(LoadTest, MutatedImagesEndInASpecifiedResult) {
  SetupLayout layout;
  layout.stream = FIXTURE(kFixtureStreamA);
  layout.flags = PH_NO_CRC;  // let the damage through to the stream and the header
  const Bytes good = MakeSetup(layout);
  const size_t H = 2 * PAYLOAD_ALIGN;
  std::mt19937 rng(99);
  int loaded = 0, damaged = 0;
  for (int trial = 0; trial < 1500; trial++) {
    Bytes image = good;
    int edits = 1 + rng() % 3;
    for (int e = 0; e < edits; e++) {
      size_t at = rng() % 3 == 0 ? H + rng() % 28 : H + 28 + rng() % 3000;
      image[at] ^= (uint8_t)(1 + rng() % 255);
    }
    if (rng() % 10 == 0) image.resize(H + rng() % (image.size() - H));
    const char *result = Load(image);
    ASSERT_TRUE(result == nullptr || result == kMsgDamaged) << trial;
    if (result) {
      damaged++;
      continue;
    }
    loaded++;
    for (int read = 0; read < 3; read++) {
      Bytes buffer(1000 + 16, 0xCD);
      int32_t offset = (int32_t)(rng() % 220000) - 10;
      int n = ReadDataItem(offset, 0, buffer.data(), 1000);
      ASSERT_TRUE((n >= 0 && n <= 1000) || n == STREAM_DATA || n == STREAM_EXE_READ) << n;
      for (int i = 1000; i < 1016; i++) ASSERT_EQ(0xCD, buffer[i]);
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(damaged, 0);
}

}  // namespace
