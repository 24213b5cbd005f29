// Hostile input to the tools, one regression case per fault found by an
// outside review: every one ends in a located error (mksetup) or a damaged
// verdict (setupinfo), in bounded memory, never a signal. The inputs are
// generated here.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "fixtures.h"
#include "../../format/opcodes.h"
#include "image/assemble.h"

using namespace satchel;

namespace {

const std::string kLanguages = R"("languages": [{"id": 1033}])";

std::string WithCode(const std::string &code) { return "{" + kLanguages + R"(, "code": [)" + code + "]}"; }

std::string Nested(const std::string &open, const std::string &close, int depth) {
  std::string s;
  for (int i = 0; i < depth; i++) s += open;
  for (int i = 0; i < depth; i++) s += close;
  return s;
}

// A setup whose stream is `stream` (the builder's framing, CRC valid).
Bytes SetupWithStream(const Bytes &stream) {
  Bytes file;
  std::string error;
  CompressOptions co;
  co.preset = 6;
  EXPECT_TRUE(AssembleSetup(FakeRuntime(), stream, 0, co, file, error)) << error;
  return file;
}

Bytes HeaderItemOf(const SetupImage &image) { return ScriptHeaderItem(image); }

bool HasProblem(const Inspection &in, const std::string &text, bool fatal) {
  for (const Problem &p : in.problems)
    if (p.fatal == fatal && (p.where + ": " + p.what).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// 1. An uninstaller payload whose header claims less than a header, a stream
// and a CRC (0 included): refused, nothing read past the file.
TEST(hostile, UninstallerPayloadShorterThanItsHeader) {
  for (uint32_t total : {0u, 1u, 20u, 27u, 28u, 32u, 36u}) {
    Bytes file(512, 0);
    PayloadHeader ph{0, {PH_MAGIC1, PH_MAGIC2, PH_MAGIC3, PH_MAGIC4}, 300, total};
    Append(file, &ph, sizeof ph);
    std::string path = WriteScratch("short_payload.exe", std::string(file.begin(), file.end()));
    std::string error = BuildErrorOf("{" + kLanguages + R"(, "uninstaller": {"payload": ")" + path +
                                     R"("}, "code": [["OP_EMIT_UNINSTALLER", "u.exe", "uninstaller"]]})");
    EXPECT_NE(error.find("uninstaller.payload: " + path + ": no usable payload"), std::string::npos)
        << total << ": " << error;
  }
}

// 2. A value of the wrong type where a boolean belongs: a located error, not
// the JSON library's exception.
TEST(hostile, WrongTypesAreLocatedErrors) {
  for (const char *convert : {"1", "\"yes\"", "{}", "[true]", "null"}) {
    std::string error = BuildErrorOf(WithCode(R"(["OP_EXTRACT_FILE", 0, "a", {"text": "x", "convert": )" +
                                              std::string(convert) + "}]"));
    EXPECT_NE(error.find("test.json: code[0] param 2.convert: expected true or false"), std::string::npos)
        << convert << ": " << error;
  }
  std::string error = BuildErrorOf("{" + kLanguages + R"(, "compression": {"extreme": 1}})");
  EXPECT_NE(error.find("compression.extreme: expected true or false"), std::string::npos) << error;
}

// 3. Numbers whose stored form would overflow 32 bits.
TEST(hostile, ArithmeticOnDescriptionNumbersNeverOverflows) {
  struct Case {
    std::string code, message;
  } cases[] = {
      {R"(["OP_CONTROL_COLORS", 0, {"colors": 100000000}])", "code[0] param 1: the value 2400000000 does not fit"},
      {R"(["OP_CONTROL_COLORS", 0, {"colors": -100000000}])", "does not fit 32 bits"},
      {R"(["OP_ABORT", {"lang": 2147483647}])", "code[0] param 0: language string number 2147483647 outside 0..16383"},
      {R"(["OP_ABORT", {"lang": 16384}])", "outside 0..16383"},
  };
  for (const Case &c : cases) {
    std::string error = BuildErrorOf(WithCode(c.code));
    EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
  }
  // The largest raw variable still has a stored target: -(n + 1) computed wide.
  Bytes setup = Build(WithCode(R"(["OP_JUMP", {"var": {"raw": 2147483647}}], ["OP_RETURN"])"));
  Inspection in = Inspect(setup);
  ASSERT_TRUE(in.script.loaded);
  EXPECT_EQ(in.script.code[0].params[0], INT32_MIN);
}

// Payload flags that would build a setup that never starts: no CRC written,
// yet the check forced onto the stream's last dword.
TEST(hostile, ContradictoryPayloadFlagsAreRefused) {
  std::string error = BuildErrorOf("{" + kLanguages + R"(, "payloadFlags": ["PH_NO_CRC", "PH_FORCE_CRC"]})");
  EXPECT_NE(error.find("payloadFlags: PH_NO_CRC and PH_FORCE_CRC together"), std::string::npos) << error;
  for (const char *flags : {R"(["PH_NO_CRC"])", R"(["PH_FORCE_CRC"])"})
    EXPECT_EQ(BuildErrorOf("{" + kLanguages + R"(, "payloadFlags": )" + flags + "}"), "") << flags;
}

// 4. Deep nesting stops at the parser, and messages never dump a whole value.
TEST(hostile, DeepNestingIsRefusedWhileParsing) {
  for (int depth : {65, 1000, 100000}) {
    EXPECT_NE(BuildErrorOf("{" + kLanguages + R"(, "flags": )" + Nested("[", "]", depth) + "}")
                  .find("test.json: values nested deeper than 64 levels"),
              std::string::npos)
        << depth;
    EXPECT_NE(BuildErrorOf("{" + kLanguages + R"(, "bgTopColor": )" + Nested("{\"a\":", "}", depth) + "}")
                  .find("nested deeper"),
              std::string::npos)
        << depth;
  }
  // Within the bound a nested flag list is still a flag list.
  EXPECT_EQ(BuildErrorOf("{" + kLanguages + R"(, "flags": )" + Nested("[", "]", 60) + "}"), "");
  std::string error = BuildErrorOf("{" + kLanguages + R"(, "bgTopColor": )" + Nested("[", "]", 60) + "}");
  EXPECT_NE(error.find("bgTopColor: expected an integer, got a list of 1 values"), std::string::npos) << error;
  error = BuildErrorOf("{" + kLanguages + R"(, "bgTopColor": ")" + std::string(100000, 'x') + "\"}");
  EXPECT_NE(error.find("bgTopColor: expected a colour number"), std::string::npos) << error.substr(0, 200);
  EXPECT_LT(error.size(), 300u);
  error = BuildErrorOf("{" + kLanguages + R"(, "bgTopColor": )" + std::string(100000, '1') + "}");
  EXPECT_LT(error.size(), 400u);
  // The parser's own message quotes the token it stopped at: cut short too.
  error = BuildErrorOf("{" + kLanguages + R"(, "bgTopColor": ")" + std::string(100000, 'x'));
  EXPECT_NE(error.find("test.json: invalid JSON"), std::string::npos) << error.substr(0, 200);
  EXPECT_LT(error.size(), 400u);
}

// 5. Input files must be regular files of a size a data item can hold.
TEST(hostile, InputFilesMustBeRegularFiles) {
  std::string fifo = ScratchDir() + "/fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &path : {std::string("/dev/zero"), fifo, ScratchDir()}) {
    std::string error = BuildErrorOf(WithCode(R"(["OP_EXTRACT_FILE", 0, "a", {"file": ")" + path + R"("}])"));
    EXPECT_NE(error.find("code[0] param 2: " + path + ": not a regular file"), std::string::npos) << error;
  }
  Bytes out;
  std::string error;
  std::string big = WriteScratch("big.bin", std::string(100, 'x'));
  EXPECT_FALSE(ReadFile(big, out, error, 99));
  EXPECT_NE(error.find("100 bytes, more than the 99 allowed"), std::string::npos) << error;
  EXPECT_TRUE(ReadFile(big, out, error, 100));
  EXPECT_EQ(out.size(), 100u);
  unlink(fifo.c_str());
}

// 6. A stream that decompresses into endless empty items: the reading stops
// after a bounded run, in bounded memory.
TEST(hostile, EndlessEmptyItemsStopTheReading) {
  Bytes header = HeaderItemOf(SmallImage()), stream;
  AppendLe32(stream, (uint32_t)header.size());
  Append(stream, header.data(), header.size());
  stream.resize(stream.size() + (size_t)(MAX_EMPTY_RUN + 200000) * 4, 0);
  Inspection in = Inspect(SetupWithStream(stream));
  EXPECT_EQ(in.status, 2);
  EXPECT_TRUE(HasProblem(in, "empty items in a row from data offset 0: reading stops there", true));
  EXPECT_LT(in.stream.decoded.out.size(), stream.size());
  ASSERT_EQ(in.stream.items.size(), 1u);
  EXPECT_GT(in.stream.items[0].count, (uint32_t)MAX_EMPTY_RUN);
  // A shorter run is kept as one entry and reported, not listed item by item.
  stream.resize(4 + header.size() + 4 * 5000);
  Inspection run = Inspect(SetupWithStream(stream));
  ASSERT_EQ(run.stream.items.size(), 1u);
  EXPECT_EQ(run.stream.items[0].count, 5000u);
  EXPECT_EQ(run.report["items"].size(), 1u);
  EXPECT_TRUE(HasProblem(run, "5000 empty items in a row from data offset 0 (not extracted one by one)", false));
}

// 7. Data operands are found through an index: starts of items and of every
// member of an empty run resolve, offsets inside an item or a run do not.
TEST(hostile, DataOperandsResolveAgainstItemsAndRuns) {
  SetupImage image = SmallImage();
  Bytes items;
  AppendLe32(items, 3), Append(items, "abc", 3);  // offset 0
  for (int i = 0; i < 10; i++) AppendLe32(items, 0);  // offsets 7, 11, ..., 43
  AppendLe32(items, (uint32_t)-5);                     // offset 47: negative length, empty
  AppendLe32(items, 1), items.push_back('z');          // offset 51
  struct Probe {
    int32_t offset;
    bool item;
  } probes[] = {{0, true}, {1, false}, {7, true}, {9, false}, {11, true}, {43, true}, {47, true},
                {51, true}, {52, false}, {56, false}, {-1, false}, {INT32_MAX, false}};
  for (const Probe &p : probes) image.code.push_back(Instruction{OP_EXTRACT_FILE, {0, 0, p.offset, -1, -1, 0}});
  Bytes header = ScriptHeaderItem(image), stream;
  AppendLe32(stream, (uint32_t)header.size());
  Append(stream, header.data(), header.size());
  Append(stream, items.data(), items.size());
  Inspection in = Inspect(SetupWithStream(stream));
  ASSERT_TRUE(in.script.loaded);
  ASSERT_EQ(in.stream.items.size(), 3u);  // "abc", the run of 11 empty items, "z"
  EXPECT_EQ(in.stream.items[1].count, 11u);
  for (size_t i = 0; i < sizeof probes / sizeof probes[0]; i++) {
    bool warned = HasProblem(in, "code[" + std::to_string(i) + "] param 2: data offset", false);
    EXPECT_EQ(warned, !probes[i].item) << probes[i].offset;
  }
}

// 8. --extract never follows a link or replaces what is already there.
TEST(hostile, ExtractCreatesFilesExclusively) {
  Bytes setup = Build(WithCode(R"(["OP_EXTRACT_FILE", 0, "a", {"text": "payload"}], ["OP_RETURN"])"));
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0);
  std::string dir = ScratchDir() + "/extract", target = ScratchDir() + "/outside.txt", error;
  mkdir(dir.c_str(), 0700);
  WriteScratch("outside.txt", "precious");
  unlink((dir + "/item_0.bin").c_str());
  unlink((dir + "/header.bin").c_str());
  ASSERT_EQ(symlink(target.c_str(), (dir + "/item_0.bin").c_str()), 0);
  EXPECT_FALSE(ExtractItems(setup, dir, error));
  EXPECT_NE(error.find("item_0.bin"), std::string::npos) << error;
  Bytes kept;
  ASSERT_TRUE(ReadFile(target, kept, error));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
  // A dangling link is refused as well.
  unlink(target.c_str());
  unlink((dir + "/header.bin").c_str());
  EXPECT_FALSE(ExtractItems(setup, dir, error));
  struct stat st;
  EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link's target was created";
}

// 9. setupinfo reads only regular files (its command line is tested in cli_test.sh).
TEST(hostile, SetupFilesMustBeRegularFiles) {
  Bytes out;
  std::string error;
  EXPECT_FALSE(ReadFile("/dev/zero", out, error, UINT32_MAX));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_TRUE(out.empty());
}
