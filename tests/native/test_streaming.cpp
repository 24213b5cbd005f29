// The builder's streaming path: files read as the encoder reaches them, the
// setup written as it is made, the encoder on two threads, the stream's
// size limit.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "../../format/records.h"
#include "fixtures.h"
#include "image/assemble.h"

using namespace satchel;

namespace {

// Compressible but not trivial: words from a small vocabulary, shuffled.
Bytes Sample(size_t size, uint32_t seed) {
  static const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta\n", "eta ", "theta "};
  Bytes out;
  while (out.size() < size) {
    // Each step advances a linear congruential seed and picks one of the eight words from bits 16
    // and up. About one step in thirteen also appends a raw byte from the seed's top bits, so the
    // output repeats enough to compress but never settles into one pattern.
    seed = seed * 1103515245u + 12345u;
    const char *w = words[(seed >> 16) % 8];
    out.insert(out.end(), w, w + std::strlen(w));
    if ((seed >> 8) % 13 == 0) out.push_back((uint8_t)(seed >> 24));
  }
  // The last word can overshoot, so the bytes are cut back to exactly size. The same seed always
  // yields the same bytes.
  out.resize(size);
  return out;
}

// Returns the full scratch path even when the write fails; the failure is only recorded through
// EXPECT_TRUE.
std::string WriteScratchBytes(const std::string &name, const Bytes &content) {
  std::string path = ScratchDir() + "/" + name, error;
  EXPECT_TRUE(WriteFile(path, content, error)) << error;
  return path;
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The read's error is not checked, so callers compare whatever bytes came back as a string.
std::string ReadAll(const std::string &path) {
  Bytes b;
  std::string error;
  ReadFile(path, b, error);
  return std::string(b.begin(), b.end());
}

// Five extractions: two same-size files one bit apart, a third identical to the first, inline text
// and an empty file. Together they reach deduplication, near-duplicates and a zero-length item.
const char *kFiles = R"({"languages": [{"id": 1033}],
  "code": [["OP_EXTRACT_FILE", 0, "a", {"file": "big-a.bin"}],
           ["OP_EXTRACT_FILE", 0, "b", {"file": "big-b.bin"}],
           ["OP_EXTRACT_FILE", 0, "c", {"file": "copy-of-a.bin"}],
           ["OP_EXTRACT_FILE", 0, "d", {"text": "between"}],
           ["OP_EXTRACT_FILE", 0, "e", {"file": "empty.bin"}],
           ["OP_RETURN"]]})";

void WriteInputs() {
  Bytes a = Sample(300000, 1), b = a;
  // Flipping the lowest bit of the middle byte keeps the size equal, so only the content can tell
  // a and b apart.
  b[b.size() / 2] ^= 1;  // the same size as a, one bit apart
  WriteScratchBytes("big-a.bin", a);
  WriteScratchBytes("big-b.bin", b);
  WriteScratchBytes("copy-of-a.bin", a);
  WriteScratchBytes("empty.bin", Bytes());
}

}  // namespace

TEST(streaming, TheWrittenFileIsTheSetupBuiltInMemory) {
  WriteInputs();
  Bytes inMemory = Build(kFiles);
  std::string out = ScratchDir() + "/written.exe";
  WriteSetupFromText(kFiles, "test.json", ScratchDir(), FakeRuntime(), out);
  // A successful write must not leave its temporary ".part" file behind.
  EXPECT_FALSE(Exists(out + ".part"));
  Bytes written;
  std::string error;
  ASSERT_TRUE(ReadFile(out, written, error)) << error;
  ASSERT_EQ(written, inMemory);

  Inspection in = Inspect(written);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  ASSERT_TRUE(in.payload.crcOk);
  const std::vector<Instruction> &code = in.script.code;
  // Identical files once, equal sizes with other bytes apart; items in order.
  EXPECT_EQ(code[0].params[2], code[2].params[2]);
  EXPECT_NE(code[0].params[2], code[1].params[2]);
  // There are five extractions but four items, because copy-of-a.bin shares the item of big-a.bin.
  EXPECT_EQ(in.stream.items.size(), 4u);
  // An item sits at dataBase plus the instruction's offset: a 4-byte length word read by Le32,
  // then that many bytes. For offset 0, the length is read at dataBase and the data starts at
  // dataBase + 4.
  auto item = [&](int32_t offset) {
    const Bytes &d = in.stream.decoded.out;
    size_t at = in.stream.dataBase + (size_t)offset;
    return std::string(d.begin() + (long)at + 4, d.begin() + (long)(at + 4 + Le32(&d[at])));
  };
  EXPECT_EQ(item(code[0].params[2]), ReadAll(ScratchDir() + "/big-a.bin"));
  EXPECT_EQ(item(code[1].params[2]), ReadAll(ScratchDir() + "/big-b.bin"));
  EXPECT_EQ(item(code[3].params[2]), "between");
  EXPECT_EQ(item(code[4].params[2]), "");
}

TEST(streaming, AFailedBuildLeavesThePreviousOutput) {
  WriteInputs();
  std::string out = ScratchDir() + "/kept.exe";
  WriteScratch("kept.exe", "the previous setup");
  std::string broken = kFiles;
  // The 9 replaced characters are exactly "big-b.bin", so the second extraction names a file that
  // does not exist.
  broken.replace(broken.find("big-b.bin"), 9, "missing.bin");
  EXPECT_THROW(WriteSetupFromText(broken, "test.json", ScratchDir(), FakeRuntime(), out), BuildError);
  // The failed build must leave the earlier output untouched and remove its partial file.
  EXPECT_EQ(ReadAll(out), "the previous setup");
  EXPECT_FALSE(Exists(out + ".part"));
}

TEST(streaming, OneThreadOrTwoTheStreamIsTheSame) {
  Bytes input = Sample(1 << 20, 7);
  for (int preset : {1, 6}) {
    CompressOptions one, two;
    one.preset = two.preset = preset;
    one.threads = 1;
    two.threads = 2;
    Bytes a, b;
    std::string error;
    ASSERT_TRUE(CompressStream(input, one, a, error)) << error;
    ASSERT_TRUE(CompressStream(input, two, b, error)) << error;
    // Changing the thread count must not change a single byte of the encoded stream, at either
    // preset.
    EXPECT_EQ(a, b) << "preset " << preset;
    // A limit one byte above the expected size lets the whole stream decode while still bounding
    // the decoder.
    DecodeResult back = DecompressStream(b.data(), b.size(), input.size() + 1);
    EXPECT_TRUE(back.complete) << back.error;
    EXPECT_EQ(back.out, input) << "preset " << preset;
  }
}

TEST(streaming, Crc32CombineEqualsOneRun) {
  Bytes data = Sample(70000, 3);
  uint32_t whole = Crc32Update(0, data.data(), data.size());
  // The splits include an empty first part (0) and an empty second part (data.size()).
  // Crc32Combine is given the length of the second part.
  for (size_t split : {(size_t)0, (size_t)1, (size_t)28, (size_t)4096, (size_t)69999, data.size()}) {
    uint32_t a = Crc32Update(0, data.data(), split);
    uint32_t b = Crc32Update(0, data.data() + split, data.size() - split);
    EXPECT_EQ(Crc32Combine(a, b, data.size() - split), whole) << "split at " << split;
  }
}

// Decided from the files' sizes before anything is read: sparse files stand
// for the large ones.
TEST(streaming, TheStreamStopsJustUnderTwoGigabytes) {
  // 0x7FFFFFFF is the largest size accepted. One more, 0x80000000, is rejected with a message that
  // names the limit.
  EXPECT_EQ(CheckPayloadStreamSize(0x7FFFFFFF), "");
  EXPECT_NE(CheckPayloadStreamSize(0x80000000ull).find("2147483647"), std::string::npos);
  struct Case {
    const char *name;
    uint64_t size;
    const char *expect;
  } cases[] = {
      // The item alone fits; its length word and the header item's push the
      // stream one step too far.
      {"sparse-fits-alone.bin", 0x7FFFFFFFull - 4, "more than the 2147483647 a setup can address"},
      {"sparse-too-long.bin", 0x80000000ull, "more than the 2147483647 allowed"},
  };
  for (const Case &c : cases) {
    std::string path = ScratchDir() + "/" + c.name;
    // ftruncate gives the file its size without writing data, so multi-gigabyte inputs cost no
    // disk.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t)c.size), 0);
    close(fd);
    std::string d = std::string(R"({"languages": [{"id": 1033}], "code": [["OP_EXTRACT_FILE", 0, "x", {"file": ")") +
                    c.name + R"("}]]})";
    std::string out = ScratchDir() + "/never.exe";
    try {
      WriteSetupFromText(d, "test.json", ScratchDir(), FakeRuntime(), out);
      ADD_FAILURE() << c.name << " was built";
    } catch (const BuildError &e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
      // The error must also name the instruction, code[0], that brought in the file.
      EXPECT_NE(std::string(e.what()).find("code[0]"), std::string::npos) << e.what();
    }
    // A rejected build produces no output file.
    EXPECT_FALSE(Exists(out));
    unlink(path.c_str());
  }
}
