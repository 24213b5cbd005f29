// Hostile setups and descriptions that once cost gigabytes or minutes, each
// made here from a few lines: the command-line tools run on them under a
// 1 GB address-space limit and a generous processor-time limit, in every
// mode, and end with their documented exit code, never out of memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "../../format/layout.h"
#include "../../format/opcodes.h"
#include "fixtures.h"
#include "image/assemble.h"

using namespace satchel;

namespace {

const rlim_t kAddressSpace = (rlim_t)1 << 30;
const rlim_t kSeconds = 300;

// A setup made of `prefix` and a stream of the header item of `image`
// followed by the raw bytes `data`.
Bytes SetupOf(const SetupImage &image, const Bytes &data, const Bytes &prefix = FakeRuntime()) {
  Bytes header = ScriptHeaderItem(image), stream, file;
  AppendLe32(stream, (uint32_t)header.size());
  Append(stream, header.data(), header.size());
  Append(stream, data.data(), data.size());
  CompressOptions co;
  co.preset = 1;
  std::string error;
  EXPECT_TRUE(AssembleSetup(prefix, stream, 0, co, file, error)) << error;
  return file;
}

// Uninstallers nested `levels` deep; each level emits k + 1 of them whose
// patch items lie inside one another (at 256 i, each ending where the
// uninstaller payload starts, with an empty patch list), so that every
// instruction names the same payload by another patch item.
Bytes NestedUninstallers(int levels, int k) {
  Bytes prefix = PadRuntime(FakeRuntime());
  Bytes inner = SetupOf(SmallImage(), {});
  for (int level = 0; level < levels; level++) {
    uint32_t end = 256 * (uint32_t)(k + 1) + 4;
    Bytes data(end, 0);
    SetupImage image = SmallImage();
    for (int i = 0; i <= k; i++) {
      PutLe32(&data[256 * (size_t)i], end - 4 - 256 * (uint32_t)i);
      image.code.push_back(Instruction{OP_EMIT_UNINSTALLER, {0, 256 * i, 16, 0, 0, 0}});
    }
    image.code.push_back(Instruction{OP_RETURN, {}});
    AppendLe32(data, (uint32_t)(inner.size() - prefix.size()));
    data.insert(data.end(), inner.begin() + (long)prefix.size(), inner.end());
    inner = SetupOf(image, data);
  }
  return inner;
}

// One uninstaller instruction with the given patch list and buffer size; the
// payload after the patch item is a small setup's.
Bytes OneUninstaller(const Bytes &patchList, int32_t bufferSize) {
  Bytes prefix = PadRuntime(FakeRuntime());
  Bytes inner = SetupOf(SmallImage(), {});
  SetupImage image = SmallImage();
  image.code.push_back(Instruction{OP_EMIT_UNINSTALLER, {0, 0, bufferSize, 0, 0, 0}});
  Bytes data;
  AppendLe32(data, (uint32_t)patchList.size());
  Append(data, patchList.data(), patchList.size());
  AppendLe32(data, (uint32_t)(inner.size() - prefix.size()));
  data.insert(data.end(), inner.begin() + (long)prefix.size(), inner.end());
  return SetupOf(image, data);
}

Bytes ManyPatchRecords(size_t records) {
  Bytes list;
  list.reserve(records * 9 + 1);
  for (size_t i = 0; i < records; i++) {
    AppendLe32(list, 1);
    AppendLe32(list, 100);
    list.push_back('p');
  }
  list.push_back(0);
  return OneUninstaller(list, (int32_t)MAX_PATCH_BUFFER);
}

Bytes EmptyInstructions(size_t count) {
  SetupImage image = SmallImage();
  image.code.resize(count, Instruction{});
  return SetupOf(image, {});
}

Bytes OneByteItems(size_t count) {
  Bytes data;
  data.reserve(count * 5);
  for (size_t i = 0; i < count; i++) AppendLe32(data, 1), data.push_back('i');
  return SetupOf(SmallImage(), data);
}

// The largest setup a stream can address: the header item of `image` and
// one item of zeros, exactly MAX_PAYLOAD_STREAM bytes of stream (a few
// hundred KB compressed), made in pieces.
Bytes LargestSetup(const SetupImage &image) {
  Bytes header = ScriptHeaderItem(image), head;
  AppendLe32(head, (uint32_t)header.size());
  Append(head, header.data(), header.size());
  AppendLe32(head, (uint32_t)(MAX_PAYLOAD_STREAM - head.size() - 4));
  uint64_t at = 0;
  PieceSource zeros = [&](uint8_t *out, size_t n, size_t &got) {
    got = (size_t)std::min<uint64_t>(n, MAX_PAYLOAD_STREAM - at);
    std::memset(out, 0, got);
    if (at < head.size()) std::memcpy(out, &head[at], std::min<size_t>(got, head.size() - at));
    at += got;
    return true;
  };
  CompressOptions co;
  co.preset = 1;
  Bytes file;
  std::string error;
  EXPECT_TRUE(AssembleSetupPieces(FakeRuntime(), zeros, MAX_PAYLOAD_STREAM, (uint32_t)header.size(), 0, co,
                                  MemoryWriter(file), error))
      << error;
  return file;
}

// Runs the command with the limits; its exit code, or 128 + the signal.
int RunLimited(const std::vector<std::string> &args, const std::string &errPath,
               const std::string &outPath = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit as = {kAddressSpace, kAddressSpace}, cpu = {kSeconds, kSeconds};
    setrlimit(RLIMIT_AS, &as);
    setrlimit(RLIMIT_CPU, &cpu);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
        err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Slurp(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteBytes(const std::string &name, const Bytes &bytes) {
  std::string path = ScratchDir() + "/" + name, error;
  EXPECT_TRUE(WriteFile(path, bytes, error)) << error;
  return path;
}

}  // namespace

TEST(bounded, SetupinfoStaysWithinItsBudgetInEveryMode) {
  struct Case {
    const char *name;
    std::function<std::string()> make;  // the file's path
    int status;
  } cases[] = {
      {"nested", [] { return WriteBytes("nested.exe", NestedUninstallers(4, 14)); }, 2},
      {"nested-wide", [] { return WriteBytes("nested100.exe", NestedUninstallers(4, 100)); }, 2},
      {"patch-buffer", [] { return WriteBytes("buffer.exe", OneUninstaller(Bytes(1, 0), 0x7FFFFFFF)); }, 2},
      {"patch-records", [] { return WriteBytes("records.exe", ManyPatchRecords(2300000)); }, 2},
      {"instructions", [] { return WriteBytes("code1m.exe", EmptyInstructions(1000000)); }, 2},
      {"instructions-10m", [] { return WriteBytes("code10m.exe", EmptyInstructions(10000000)); }, 2},
      {"items", [] { return WriteBytes("items.exe", OneByteItems(2000000)); }, 2},
      {"sparse", [] {
         std::string path = ScratchDir() + "/sparse.exe";
         int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         EXPECT_EQ(ftruncate(fd, (off_t)3 << 30), 0);
         close(fd);
         return path;
       }, 2},
  };
  for (const Case &c : cases) {
    std::string path = c.make();
    struct Mode {
      const char *name;
      std::vector<std::string> args;
    } modes[] = {{"text", {}}, {"json", {"--json"}}, {"uninstaller", {"--uninstaller"}},
                 {"extract", {"--extract", ScratchDir() + "/x-" + c.name}}};
    for (const Mode &m : modes) {
      std::vector<std::string> args = {SETUPINFO_PATH, path};
      args.insert(args.end(), m.args.begin(), m.args.end());
      std::string err = ScratchDir() + "/err.txt";
      int status = RunLimited(args, err);
      std::string message = Slurp(err);
      EXPECT_EQ(status, c.status) << c.name << " " << m.name << ": " << message;
      EXPECT_EQ(message.find("out of memory"), std::string::npos) << c.name << " " << m.name << ": " << message;
    }
    std::string extracted = ScratchDir() + "/x-" + c.name;
    EXPECT_EQ(std::system(("rm -rf '" + extracted + "'").c_str()), 0);
    unlink(path.c_str());
  }
}

// Lengths a setup declares, at the format's edges: the largest stream a
// setup can address is read whole and found sound; lengths the data does
// not bear out are damage, reported without reading or holding what they
// announce.
TEST(bounded, DeclaredLengthsAtTheFormatsEdges) {
  auto stream = [](uint32_t headerLength, const Bytes &rest) {
    Bytes s;
    AppendLe32(s, headerLength);
    Append(s, rest.data(), rest.size());
    Bytes file;
    std::string error;
    EXPECT_TRUE(AssembleSetup(FakeRuntime(), s, 0, CompressOptions{1}, file, error)) << error;
    return file;
  };
  auto longItem = [] {
    Bytes data;
    AppendLe32(data, 0x7FFFFFFF);
    Append(data, "abc", 3);
    return SetupOf(SmallImage(), data);
  };
  auto beyondFile = [] {
    Bytes file = SetupOf(SmallImage(), {});
    PutLe32(&file[LocatePayload(file.data(), file.size()).offset + 24], 0xFFFFFFFF);
    return file;
  };
  struct Case {
    const char *name;
    std::function<Bytes()> make;
    int status;
    std::string says;
  } cases[] = {
      {"largest", [] { return LargestSetup(SmallImage()); }, 0, "2147483647 decompressed"},
      {"item-length", longItem, 2, "has length 2147483647 but only 3 bytes follow"},
      {"header-length", [&] { return stream(0x7FFFFFFF, Bytes(100, 1)); }, 2,
       "announces 2147483647 bytes but only 100 were decompressed"},
      {"header-above-loadable", [&] { return stream(MAX_SCRIPT_HEADER_SIZE + 1, Bytes(MAX_SCRIPT_HEADER_SIZE + 1, 0)); },
       2, "more than the 67108864 the runtime loads"},
      {"total-length", beyondFile, 2, "total length 4294967295 exceeds the"},
  };
  for (const Case &c : cases) {
    std::string path = WriteBytes(std::string(c.name) + ".exe", c.make());
    std::string out = ScratchDir() + "/out.txt", err = ScratchDir() + "/err.txt";
    EXPECT_EQ(RunLimited({SETUPINFO_PATH, path}, err, out), c.status) << c.name << ": " << Slurp(err);
    EXPECT_NE(Slurp(out).find(c.says), std::string::npos) << c.name << ": " << Slurp(out).substr(0, 2000);
    unlink(path.c_str());
  }
}

// Each stream is read up to its own limit, and the setup with the
// uninstallers it writes up to an overall one: past either, damage named.
TEST(bounded, LimitsHoldPerStreamAndOverall) {
  Bytes setup = OneUninstaller(Bytes(1, 0), 16);
  Inspection whole = Inspect(setup);
  ASSERT_EQ(whole.status, 0) << whole.report.dump().substr(0, 2000);
  uint64_t size = whole.report["stream"]["decompressedSize"].get<uint64_t>();
  auto says = [](const Inspection &in, const std::string &text) {
    for (const Problem &p : in.problems)
      if (p.what.find(text) != std::string::npos) return true;
    return false;
  };
  InspectSettings settings;
  settings.streamLimit = size;
  EXPECT_EQ(Inspect(setup, settings).status, 0);
  settings.streamLimit = size - 1;
  Inspection cut = Inspect(setup, settings);
  EXPECT_EQ(cut.status, 2);
  EXPECT_TRUE(says(cut, "decompressed data exceeds the inspection's limit of " + std::to_string(size - 1) + " bytes"))
      << cut.report["problems"].dump();
  settings = InspectSettings();
  settings.limit = size;
  Inspection spent = Inspect(setup, settings);
  EXPECT_EQ(spent.status, 2);
  EXPECT_TRUE(says(spent, "not inspected: the inspection's budget of " + std::to_string(size) + " bytes is spent"))
      << spent.report["problems"].dump();
}

// The description whose header item the runtime could never load: refused
// before anything is laid out, with the place named.
TEST(bounded, MksetupRefusesAHeaderItemTheRuntimeCannotLoad) {
  std::string runtime = WriteBytes("runtime.bin", FakeRuntime());
  for (int languages : {40000, 10000, 1000}) {
    std::string json = R"({"languageStringCount": 16384, "languages": [)";
    for (int i = 0; i < languages; i++) json += std::string(i ? "," : "") + R"({"id": 1033})";
    json += "]}";
    std::string description = WriteScratch("languages.json", json), err = ScratchDir() + "/err.txt";
    int status = RunLimited({MKSETUP_PATH, description, "-o", ScratchDir() + "/languages.exe", "--runtime", runtime}, err);
    uint64_t size = sizeof(ScriptHeader) + (uint64_t)languages * (10 + 4 * 16384) + 1 + BGFONT_SIZE;
    if (size > MAX_SCRIPT_HEADER_SIZE) {
      EXPECT_EQ(status, 1) << languages;
      EXPECT_NE(Slurp(err).find("languages.json: languages: the script header item would take " +
                                std::to_string(size) + " bytes, more than the 67108864 the runtime loads (" +
                                std::to_string(languages) + " language tables of 65546 bytes)"),
                std::string::npos)
          << Slurp(err);
    } else {
      EXPECT_EQ(status, 0) << languages << ": " << Slurp(err);
    }
  }
}
