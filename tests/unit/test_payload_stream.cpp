// The payload stream and its data items, read straight from generated raw
// LZMA1 streams (no payload header, no CRC).
#include "payload_support.h"

namespace {

const uint32_t kLead = 100;  // junk before the stream: compressed start is not 0
const uint32_t kDataBase = 4 + kFixtureScriptHeaderSize;

Bytes Plain() { return FIXTURE(kFixturePlain); }

// Item bytes as stored, from the generator's decompressed copy.
Bytes PlainItem(int offset, int32_t *length = nullptr) {
  Bytes plain = Plain();
  int32_t l = (int32_t)GetU32(plain, kDataBase + offset);
  if (length) *length = l;
  if (l < 0) l = 0;
  return Bytes(plain.begin() + kDataBase + offset + 4, plain.begin() + kDataBase + offset + 4 + l);
}

struct StreamTest : ::testing::Test {
  std::string exePath;

  // Opens stream bytes placed after kLead junk bytes; end = the compressed
  // end handed to the stream (default: the end of the stream).
  void Open(const Bytes &stream, int64_t endDelta = 0, bool streamFileWritable = true) {
    UnloadPayload();
    if (!exePath.empty()) DeleteFileA(exePath.c_str());
    gFlags[RF_SILENT] = 8;
    Bytes file(kLead, 0xEE);
    file.insert(file.end(), stream.begin(), stream.end());
    exePath = TempFile();
    WriteWholeFile(exePath, file);
    gInstallerFile = CreateFileA(exePath.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, gInstallerFile);
    std::string streamPath = TempFile();
    DWORD access = streamFileWritable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    gStreamFile = CreateFileA(streamPath.c_str(), access, 0, 0, OPEN_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, gStreamFile);
    ResetPayloadStream(kLead, (uint32_t)(kLead + stream.size() + endDelta));
  }

  // Reads the script header item as the loader does and sets the data base.
  int ReadHeader() {
    std::vector<uint8_t> header(kFixtureScriptHeaderSize);
    int n = ReadDataItem(-1, 0, header.data(), (int32_t)header.size());
    if (n == (int)kFixtureScriptHeaderSize) SetStreamDataBase(StreamReadPosition());
    return n;
  }

  // Reads one item into a buffer with canaries after capacity.
  int ReadInto(int32_t offset, Bytes &out, int32_t capacity) {
    out.assign(capacity + 16, 0xCD);
    int n = ReadDataItem(offset, 0, out.data(), capacity);
    for (int i = capacity; i < capacity + 16; i++) EXPECT_EQ(0xCD, out[i]) << "write past capacity";
    out.resize(n > 0 ? n : 0);
    return n;
  }

  void TearDown() override {
    UnloadPayload();
    DeleteFileA(exePath.c_str());
  }
};

struct EveryFixture : StreamTest, ::testing::WithParamInterface<int> {
  Bytes Stream() { return GetParam() == 0 ? FIXTURE(kFixtureStreamA) : FIXTURE(kFixtureStreamB); }
};

TEST_P(EveryFixture, ItemsReadBackAsStoredInAnyOrder) {
  Open(Stream());
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  EXPECT_EQ(kDataBase, StreamReadPosition());
  // Tail first: everything before it is decompressed on the way.
  const int order[] = {kItemTail, kItemHello, kItemBig, kItemEmpty, kItemNegative, kItemTail};
  for (int offset : order) {
    Bytes got;
    Bytes want = PlainItem(offset);
    EXPECT_EQ((int)want.size(), ReadInto(offset, got, 300000)) << offset;
    EXPECT_EQ(want, got) << offset;
  }
}

TEST_P(EveryFixture, WholeItemToFileInPieces) {
  Open(Stream());
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  std::string path = TempFile();
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  Bytes want = PlainItem(kItemBig);
  EXPECT_EQ((int)want.size(), ReadDataItem(kItemBig, out, nullptr, 0));
  // The next item follows right after the copied one.
  EXPECT_EQ(3, ReadDataItem(-1, out, nullptr, 0));
  CloseHandle(out);
  want.insert(want.end(), {'x', 'y', 'z'});
  EXPECT_EQ(want, ReadWholeFile(path));
  DeleteFileA(path.c_str());
}

// Items copied to files come from the decoder's dictionary while they are
// still in it and from the stream file once they have left it (the big item
// is larger than either fixture's dictionary): in any order, the bytes are
// the stored ones, and a buffer read with offset -1 right after a copy
// continues exactly behind it.
TEST_P(EveryFixture, ItemsToFilesFromDictionaryOrFile) {
  Open(Stream());
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  const int order[] = {kItemBig, kItemHello, kItemBig, kItemTail, kItemHello, kItemEmpty};
  for (int offset : order) {
    std::string path = TempFile();
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    Bytes want = PlainItem(offset);
    EXPECT_EQ((int)want.size(), ReadDataItem(offset, out, nullptr, 0)) << offset;
    CloseHandle(out);
    EXPECT_EQ(want, ReadWholeFile(path)) << offset;
    DeleteFileA(path.c_str());
    EXPECT_EQ(kDataBase + offset + 4 + want.size(), StreamReadPosition()) << offset;
    if (offset == kItemTail) continue;  // nothing follows the last item
    // The next item, through the stream file's own position.
    Bytes plain = Plain(), got;
    uint32_t next = kDataBase + offset + 4 + (uint32_t)want.size();
    int32_t length = (int32_t)GetU32(plain, next);
    int n = ReadInto(-1, got, 2);
    ASSERT_EQ(length <= 0 ? 0 : std::min(length, 2), n) << offset;
    EXPECT_EQ(Bytes(plain.begin() + next + 4, plain.begin() + next + 4 + n), got) << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Payload, EveryFixture, ::testing::Values(0, 1));

TEST_F(StreamTest, ReadingAgainDecompressesNothingNew) {
  Open(FIXTURE(kFixtureStreamA));
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  Bytes got;
  ASSERT_EQ(200000, ReadInto(kItemBig, got, 300000));
  uint32_t count = StreamDecompressedCount();
  // Whole 16 KB input chunks are decoded, so the file runs ahead of the request.
  EXPECT_GE(count, kDataBase + kItemBig + 4 + 200000);
  ASSERT_EQ(200000, ReadInto(kItemBig, got, 300000));
  ASSERT_EQ(5, ReadInto(kItemHello, got, 10));
  EXPECT_EQ(count, StreamDecompressedCount());
}

TEST_F(StreamTest, SmallerBufferStopsInsideTheItem) {
  Open(FIXTURE(kFixtureStreamA));
  // The header item read 4 bytes at a time: its flags word (0), then, with
  // offset -1, the first block offset (288) is taken as the next length.
  Bytes plain = Plain(), got;
  ASSERT_EQ(4, ReadInto(-1, got, 4));
  EXPECT_EQ(8u, StreamReadPosition());
  ASSERT_EQ(288u, GetU32(plain, 8));
  ASSERT_EQ(64, ReadInto(-1, got, 64));
  EXPECT_EQ(Bytes(plain.begin() + 12, plain.begin() + 76), got);
  EXPECT_EQ(76u, StreamReadPosition());
  SetStreamDataBase(kDataBase);
  // The same inside a large item.
  ASSERT_EQ(1000, ReadInto(kItemBig, got, 1000));
  Bytes big = PlainItem(kItemBig);
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 1000), got);
  uint32_t at = kDataBase + kItemBig + 4 + 1000;
  EXPECT_EQ(at, StreamReadPosition());
  int32_t length = (int32_t)GetU32(plain, at);
  int expected = length > 0 && at + 4 + (uint64_t)length > plain.size() ? STREAM_DATA
                 : length < 0                                            ? 0
                                                                         : std::min(length, 64);
  ASSERT_EQ(expected, ReadInto(-1, got, 64));
  if (expected > 0) EXPECT_EQ(Bytes(plain.begin() + at + 4, plain.begin() + at + 4 + expected), got);
}

// Lengths of 0 or less are empty items; a capacity of 0 or less takes nothing.
TEST_F(StreamTest, EmptyNegativeAndZeroCapacity) {
  Open(FIXTURE(kFixtureStreamA));
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  std::string path = TempFile();
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  EXPECT_EQ(0, ReadDataItem(kItemEmpty, out, nullptr, 0));
  EXPECT_EQ(0, ReadDataItem(kItemNegative, out, nullptr, 0));
  CloseHandle(out);
  EXPECT_TRUE(ReadWholeFile(path).empty());
  DeleteFileA(path.c_str());
  Bytes got;
  EXPECT_EQ(0, ReadInto(kItemNegative, got, 100));
  EXPECT_EQ(kDataBase + kItemNegative + 4, StreamReadPosition());
  for (int32_t capacity : {0, -1, INT32_MIN}) {
    uint8_t canary[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, ReadDataItem(kItemHello, 0, canary, capacity));
    EXPECT_EQ(kDataBase + kItemHello + 4, StreamReadPosition());
    EXPECT_EQ(1, canary[0]);
  }
}

// A length word that is huge only decompresses until the data runs out.
TEST_F(StreamTest, HugeLengthRunsOutSafely) {
  Open(FIXTURE(kFixtureStreamA));
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  Bytes plain = Plain();
  size_t at = 0;
  for (size_t i = kDataBase + kItemBig + 4; i + 4 < plain.size(); i++)
    if ((int32_t)GetU32(plain, i) > 0x40000000) {
      at = i;
      break;
    }
  ASSERT_NE(0u, at);
  Bytes got;
  EXPECT_EQ(STREAM_DATA, ReadInto((int32_t)(at - kDataBase), got, 100));
}

TEST_F(StreamTest, PastTheEndMarkerIsADataError) {
  Open(FIXTURE(kFixtureStreamA));
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  Bytes got;
  ASSERT_EQ(3, ReadInto(kItemTail, got, 10));
  uint32_t count = StreamDecompressedCount();
  EXPECT_EQ(Plain().size(), count);  // the end marker stops the output exactly
  EXPECT_EQ(STREAM_DATA, ReadInto(kItemTail + 7, got, 10));
  EXPECT_EQ(STREAM_DATA, ReadInto(kItemTail + 7, got, 10));
  EXPECT_EQ(count, StreamDecompressedCount());
}

TEST_F(StreamTest, TruncatedStreamFailsOnlyPastWhatItHolds) {
  Bytes stream = FIXTURE(kFixtureStreamA);
  stream.resize(stream.size() / 2);
  Open(stream);
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  Bytes got;
  EXPECT_EQ(5, ReadInto(kItemHello, got, 10));
  EXPECT_EQ(STREAM_DATA, ReadInto(kItemTail, got, 10));
  EXPECT_EQ(STREAM_DATA, ReadInto(kItemTail, got, 10));
}

TEST_F(StreamTest, CompressedEndPastTheFileIsAReadError) {
  Open(FIXTURE(kFixtureStreamA), 70000);
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  Bytes got;
  EXPECT_EQ(STREAM_EXE_READ, ReadInto(kItemTail, got, 10));
}

TEST_F(StreamTest, WriteFailures) {
  Open(FIXTURE(kFixtureStreamA));
  ASSERT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
  std::string path = TempFile();
  HANDLE readOnly = CreateFileA(path.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
  EXPECT_EQ(STREAM_WRITE, ReadDataItem(kItemHello, readOnly, nullptr, 0));
  CloseHandle(readOnly);
  DeleteFileA(path.c_str());
  // The stream file itself refuses writes.
  Open(FIXTURE(kFixtureStreamA), 0, false);
  EXPECT_EQ(STREAM_WRITE, ReadHeader());
}

// Properties the decoder cannot use: bad byte, lc + lp > 4, a dictionary no
// memory can hold; and a stream shorter than its properties.
TEST_F(StreamTest, UnusablePropertiesAreDataErrors) {
  struct Case {
    uint8_t byte;
    uint32_t dict;
  } cases[] = {{225, 1 << 16}, {255, 1 << 16}, {8, 1 << 16}, {5 + 9 * 4, 1 << 16}, {0x5D, 0xFFFFFFFFu}};
  for (const Case &c : cases) {
    Bytes stream = FIXTURE(kFixtureStreamA);
    stream[0] = c.byte;
    PutU32(stream, 1, c.dict);
    Open(stream);
    EXPECT_EQ(STREAM_DATA, ReadHeader()) << (int)c.byte << " " << c.dict;
  }
  Open(Bytes{0x5D, 0, 0});
  EXPECT_EQ(STREAM_DATA, ReadHeader());
  Open(Bytes{});
  EXPECT_EQ(STREAM_DATA, ReadHeader());
}

// A dictionary above the limit is refused before the decoder allocates it,
// even where the allocation would succeed (just above the limit, 512 MB):
// the read fails as damaged data. The largest preset's 64 MB still decodes.
TEST_F(StreamTest, DictionaryAboveTheLimitFailsBeforeAllocating) {
  for (uint32_t dict : {LZMA_DICT_SIZE_MAX + 1, 512u << 20, 1u << 30, 0x60000000u, 0xFFFFFFFFu}) {
    Bytes stream = FIXTURE(kFixtureStreamA);
    PutU32(stream, 1, dict);
    Open(stream);
    EXPECT_EQ(STREAM_DATA, ReadHeader()) << dict;
  }
  Bytes stream = FIXTURE(kFixtureStreamA);
  PutU32(stream, 1, 64u << 20);
  Open(stream);
  EXPECT_EQ((int)kFixtureScriptHeaderSize, ReadHeader());
}

// Corrupted streams, thousands of times in one process: every read ends in a
// count within its capacity or one of the three error codes, and nothing is
// written past a buffer.
TEST_F(StreamTest, MutatedStreamsEndInASpecifiedResult) {
  const Bytes original = FIXTURE(kFixtureStreamA);
  uint32_t rng = 12345;
  auto next = [&] { return rng = rng * 1103515245u + 12345u, rng >> 8; };
  int successes = 0, failures = 0;
  for (int trial = 0; trial < 1500; trial++) {
    Bytes stream = original;
    int edits = 1 + next() % 4;
    for (int e = 0; e < edits; e++) {
      // Mostly near the start so that the damage is met early.
      size_t limit = next() % 4 ? 2048 : stream.size();
      stream[next() % limit] ^= (uint8_t)(1 + next() % 255);
    }
    if (next() % 8 == 0) stream.resize(next() % stream.size());
    Open(stream);
    int header = ReadHeader();
    ASSERT_TRUE(header == (int)kFixtureScriptHeaderSize || (header >= 0 && header < (int)kFixtureScriptHeaderSize) ||
                header == STREAM_DATA || header == STREAM_EXE_READ)
        << trial << " " << header;
    if (header != (int)kFixtureScriptHeaderSize) {
      failures++;
      continue;
    }
    for (int read = 0; read < 4; read++) {
      int32_t offset = read == 0 ? kItemTail : (int32_t)(next() % 210000) - 1;
      int32_t capacity = (int32_t)(next() % 70000);
      Bytes got;
      int n = ReadInto(offset, got, capacity);
      ASSERT_TRUE((n >= 0 && n <= capacity) || n == STREAM_DATA || n == STREAM_EXE_READ)
          << trial << " " << n;
      (n >= 0 ? successes : failures)++;
    }
  }
  EXPECT_GT(successes, 0);
  EXPECT_GT(failures, 0);
}

}  // namespace
