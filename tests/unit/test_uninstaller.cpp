// The uninstaller: the patch list bounded by both buffers, OP_EMIT_UNINSTALLER
// on a loaded setup, and the relaunch branch's role decision and command
// line. The relaunch itself (copies, processes) runs end to end.
#include <random>

#include "../../format/layout.h"
#include "base/log_file.h"
#include "interp/uninst.h"
#include "payload_support.h"
#include "test_engine_fixture.h"

namespace {

// ------------------------------------------------------------ patch list

Bytes Record(uint32_t length, uint32_t offset, const Bytes &data) {
  Bytes r(8);
  PutU32(r, 0, length);
  PutU32(r, 4, offset);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct PatchCase {
  const char *what;
  Bytes list;
  int refused;
  std::vector<std::pair<uint32_t, Bytes>> written;  // expected changes of a 64-byte prefix
};

TEST(PatchList, RecordsInsideAreAppliedOthersRefused) {
  const Bytes ab = {'a', 'b'}, abcd = {'a', 'b', 'c', 'd'};
  const PatchCase cases[] = {
      {"empty list", {0}, 0, {}},
      {"no bytes at all", {}, 0, {}},
      {"two records then the end", Cat({Record(2, 0, ab), Record(4, 60, abcd), {0}}), 0, {{0, ab}, {60, abcd}}},
      {"zero fill of the buffer ends it", Cat({Record(2, 10, ab), {0, 0, 0}}), 0, {{10, ab}}},
      {"the last byte of the buffer ends a record", Record(2, 62, ab), 0, {{62, ab}}},
      {"one byte past the prefix", Cat({Record(4, 61, abcd), Record(2, 0, ab), {0}}), 1, {{0, ab}}},
      {"offset at the prefix end", Cat({Record(1, 64, {'x'}), {0}}), 1, {}},
      {"offset that wraps around", Cat({Record(2, 0xFFFFFFFF, ab), Record(2, 5, ab), {0}}), 1, {{5, ab}}},
      {"length that wraps around", Cat({Record(0xFFFFFF02, 2, ab), {0}}), 1, {}},
      {"bytes run past the buffer", Record(3, 0, ab), 1, {}},
      {"header cut by the buffer end", Cat({Record(2, 0, ab), {5, 0, 0, 0, 1}}), 1, {{0, ab}}},
      {"length with a zero low byte ends the list", Cat({Record(0x100, 0, ab)}), 0, {}},
  };
  for (const PatchCase &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes prefix(64, 0x11), expected = prefix;
    for (auto &[at, bytes] : c.written) std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    EXPECT_EQ(c.refused, ApplyPatchList(prefix.data(), (uint32_t)prefix.size(), c.list.data(), (uint32_t)c.list.size()));
    EXPECT_EQ(expected, prefix);
  }
}

// Buffers placed right against pages that may not be touched: a read or a
// write outside either buffer ends the test process at once.
struct GuardedBuffer {
  uint8_t *pages;
  uint32_t pageSize;
  explicit GuardedBuffer() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    pageSize = info.dwPageSize;
    pages = (uint8_t *)VirtualAlloc(0, 3 * pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old;
    VirtualProtect(pages, pageSize, PAGE_NOACCESS, &old);
    VirtualProtect(pages + 2 * pageSize, pageSize, PAGE_NOACCESS, &old);
  }
  ~GuardedBuffer() { VirtualFree(pages, 0, MEM_RELEASE); }
  uint8_t *AtStart() const { return pages + pageSize; }
  uint8_t *EndingAt(uint32_t size) const { return pages + 2 * pageSize - size; }
};

// What a list does to a prefix, in 64-bit arithmetic: the oracle of the
// mutation loop.
int ReferencePatch(Bytes &prefix, const Bytes &list) {
  int refused = 0;
  uint64_t at = 0;
  while (at < list.size() && list[at]) {
    if (at + 8 > list.size()) return refused + 1;
    uint64_t length = GetU32(list, at), offset = GetU32(list, at + 4);
    at += 8;
    if (at + length > list.size()) return refused + 1;
    if (offset + length <= prefix.size())
      std::copy(list.begin() + at, list.begin() + at + length, prefix.begin() + offset);
    else
      refused++;
    at += length;
  }
  return refused;
}

TEST(PatchList, MutatedListsStayInsideBothBuffers) {
  GuardedBuffer prefixPages, listPages;
  const uint32_t prefixSize = prefixPages.pageSize;  // the whole page: both edges guarded
  std::mt19937 rng(20240611);
  const uint32_t edges[] = {0, 1, 7, 8, prefixSize - 1, prefixSize, prefixSize + 1, 0x7FFFFFFF,
                            0x80000000u, 0xFFFFFFF8u, 0xFFFFFFFFu};
  int refusedTotal = 0, appliedTotal = 0;
  for (int round = 0; round < 20000; round++) {
    // A valid list of a few records, then damage.
    Bytes list;
    int records = (int)(rng() % 5);
    for (int r = 0; r < records; r++) {
      uint32_t n = 1 + rng() % 40, offset = rng() % (prefixSize - n + 1);
      Bytes data(n);
      for (auto &b : data) b = (uint8_t)rng();
      Bytes rec = Record(n, offset, data);
      list.insert(list.end(), rec.begin(), rec.end());
    }
    list.push_back(0);
    int damage = (int)(rng() % 4);
    for (int d = 0; d < damage && list.size() >= 8; d++) {
      uint32_t at = rng() % (uint32_t)(list.size() - 3);
      if (rng() % 2) PutU32(list, at, edges[rng() % (sizeof edges / sizeof *edges)] - (rng() % 3));
      else list[at] = (uint8_t)rng();
    }
    if (rng() % 3 == 0) list.resize(rng() % (list.size() + 1));  // the buffer ends early
    if (list.size() > listPages.pageSize) list.resize(listPages.pageSize);

    uint8_t *prefix = prefixPages.AtStart();
    for (uint32_t i = 0; i < prefixSize; i++) prefix[i] = (uint8_t)i;
    Bytes expected(prefix, prefix + prefixSize);
    int expectedRefused = ReferencePatch(expected, list);
    // End-aligned catches reads past the list; start-aligned, reads before it.
    uint8_t *where = round % 2 ? listPages.EndingAt((uint32_t)list.size()) : listPages.AtStart();
    if (!list.empty()) memcpy(where, list.data(), list.size());
    int refused = ApplyPatchList(prefix, prefixSize, where, (uint32_t)list.size());
    ASSERT_EQ(expectedRefused, refused) << "round " << round;
    ASSERT_EQ(0, memcmp(expected.data(), prefix, prefixSize)) << "round " << round;
    refusedTotal += refused;
    for (uint32_t i = 0; i < prefixSize; i++) {
      if (prefix[i] != (uint8_t)i) {
        appliedTotal++;
        break;
      }
    }
  }
  // The loop exercised both outcomes.
  EXPECT_GT(refusedTotal, 1000);
  EXPECT_GT(appliedTotal, 1000);
}

// ------------------------------------------------------- OP_EMIT_UNINSTALLER

struct EmitUninstaller : ::testing::Test {
  std::string setup, dir;
  DetailLogCapture log;
  Bytes image;

  void SetUp() override {
    UnloadPayload();
    gPendingMessage = 0;
    setup = TempFile("tun");
    dir = TempDir() + "emit uninstaller";
    RemoveTree(dir);
    CreateDirectoryA(dir.c_str(), 0);
    SetupLayout layout;
    layout.stream = FIXTURE(kFixtureStreamUninst);
    layout.scriptHeaderSize = kUninstScriptHeaderSize;
    image = MakeSetup(layout);
    WriteWholeFile(setup, image);
    ASSERT_EQ(nullptr, LoadPayloadFrom(setup.c_str(), PH_SILENT));
    ASSERT_EQ(1024u, gPayloadOffset);
    CopyBounded(gVars[VAR_INSTDIR], dir.c_str());
    log.Clear();
  }
  void TearDown() override {
    UnloadPayload();
    DeleteFileA(setup.c_str());
    RemoveTree(dir);
  }

  // Runs the instruction with the target name in variable 0.
  int32_t Emit(const std::string &name, int32_t patchItem, int32_t capacity) {
    CopyBounded(gVars[0], name.c_str());
    Instruction ins{OP_EMIT_UNINSTALLER, {kUninstTargetString, patchItem, capacity, 0, 0, 0}};
    return ExecuteInstruction(&ins);
  }
  Bytes Prefix() const { return Bytes(image.begin(), image.begin() + 1024); }
  static Bytes PayloadItem(int offset, int size) {
    const unsigned char *at = kFixturePlainUninst + 4 + kUninstScriptHeaderSize + offset + 4;
    return Bytes(at, at + size);
  }
};

TEST_F(EmitUninstaller, PatchedPrefixFollowedByThePayloadItem) {
  ASSERT_EQ(0, Emit("uninst.exe", kItemUninstPatchGood, kSizeUninstPatchGood));
  EXPECT_EQ(0, gFlags[RF_ERROR]);
  Bytes expected = Prefix();
  memcpy(&expected[16], "ABCD", 4);
  memcpy(&expected[1021], "xyz", 3);
  expected[0] = 'Q';
  Bytes payload = PayloadItem(kItemUninstPayloadGood, kSizeUninstPayloadGood);
  expected.insert(expected.end(), payload.begin(), payload.end());
  std::string target = dir + "\\uninst.exe";
  EXPECT_EQ(expected, ReadWholeFile(target));
  EXPECT_EQ(std::vector<std::string>{target}, log.Lines());  // language string -13, then the path

  // Written again, shorter, to the same path: replaced, not merged.
  log.Clear();
  ASSERT_EQ(0, Emit(target, kItemUninstPatchEmpty, kSizeUninstPatchEmpty));
  expected = Prefix();
  payload = PayloadItem(kItemUninstPayloadEmpty, kSizeUninstPayloadEmpty);
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(expected, ReadWholeFile(target));
  EXPECT_EQ(0, gFlags[RF_ERROR]);
}

// A buffer above MAX_PATCH_BUFFER is never asked of the heap: the same
// outcome as no memory on any machine, the prefix written unpatched.
TEST_F(EmitUninstaller, BufferAboveTheLimitIsNeverAllocated) {
  ASSERT_EQ(0, Emit("big.exe", kItemUninstPatchGood, (int32_t)MAX_PATCH_BUFFER + 1));
  Bytes written = ReadWholeFile(dir + "\\big.exe");
  ASSERT_GE(written.size(), 1024u);
  EXPECT_EQ(Prefix(), Bytes(written.begin(), written.begin() + 1024));
}

TEST_F(EmitUninstaller, AbsoluteTargetIsCleanedRelativeOneLandsInTheInstallDirectory) {
  // A relative name after an install directory that ends with a backslash.
  CopyBounded(gVars[VAR_INSTDIR], (dir + "\\").c_str());
  ASSERT_EQ(0, Emit("u1.exe", kItemUninstPatchEmpty, kSizeUninstPatchEmpty));
  EXPECT_EQ(1024u + kSizeUninstPayloadEmpty, ReadWholeFile(dir + "\\u1.exe").size());
  // An absolute one with characters that cleaning removes.
  ASSERT_EQ(0, Emit(dir + "\\u2.exe  \\", kItemUninstPatchEmpty, kSizeUninstPatchEmpty));
  EXPECT_EQ(1024u + kSizeUninstPayloadEmpty, ReadWholeFile(dir + "\\u2.exe").size());
  EXPECT_EQ(0, gFlags[RF_ERROR]);
  EXPECT_EQ((std::vector<std::string>{dir + "\\u1.exe", dir + "\\u2.exe"}), log.Lines());
}

TEST_F(EmitUninstaller, RefusedRecordsAndUnopenableTargetsFailAndLeaveNoFile) {
  struct Case {
    const char *what;
    std::string name;
    int32_t item, capacity;
  } cases[] = {
      {"a record reaching past the prefix", "outside.exe", kItemUninstPatchOutside, kSizeUninstPatchOutside},
      {"a buffer too small for the list", "short.exe", kItemUninstPatchGood, 10},
      {"a folder that does not exist", "missing\\u.exe", kItemUninstPatchGood, kSizeUninstPatchGood},
      {"a name that does not fit", std::string(1100, 'n'), kItemUninstPatchGood, kSizeUninstPatchGood},
  };
  int errors = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    EXPECT_EQ(0, Emit(c.name, c.item, c.capacity));  // the script goes on
    EXPECT_EQ(++errors, gFlags[RF_ERROR]);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir + "\\" + c.name).c_str()));
    EXPECT_EQ(1u, log.Lines().size());  // language string -17 and the path
  }
  // The folder holds nothing: no partial uninstaller was left behind.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*.exe").c_str(), &found);
  EXPECT_EQ(INVALID_HANDLE_VALUE, search);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// ------------------------------------------------------------ relaunch

TEST(Relaunch, MarkerSearchFindsTheLastOne) {
  struct Case {
    const char *line;
    int at;  // -1: none
  } cases[] = {
      {"a.exe _?=C:\\x", 5},      {"a.exe _?=C:\\x _?=C:\\y", 13}, {" _?=", 0},
      {"a.exe _?", -1},           {"a.exe_?=C:\\x", -1},           {"", -1},
      {"a.exe  _?=", 6},
  };
  for (const Case &c : cases) {
    char line[64];
    lstrcpyA(line, c.line);
    char *found = FindUninstallMarker(line);
    EXPECT_EQ(c.at, found ? (int)(found - line) : -1) << c.line;
  }
}

TEST(Relaunch, CommandLineIsBoundedByItsBuffer) {
  char line[RELAUNCH_LINE_SIZE + 16];
  // '"' copy '" ' tail " _?=" directory [backslash]
  EXPECT_TRUE(BuildRelaunchLine(line, RELAUNCH_LINE_SIZE, "C:\\T\\Au_.exe", "/S", "C:\\My Apps"));
  EXPECT_STREQ("\"C:\\T\\Au_.exe\" /S _?=C:\\My Apps\\", line);
  EXPECT_TRUE(BuildRelaunchLine(line, RELAUNCH_LINE_SIZE, "C:\\T\\Au_.exe", "", "C:\\App\\"));
  EXPECT_STREQ("\"C:\\T\\Au_.exe\"  _?=C:\\App\\", line);
  // The log goes on in the copy, before the marker.
  lstrcpyA(gLogPath, "C:\\My Logs\\u.log");
  EXPECT_TRUE(BuildRelaunchLine(line, RELAUNCH_LINE_SIZE, "C:\\T\\Au_.exe", "/S", "C:\\App"));
  gLogPath[0] = 0;
  EXPECT_STREQ("\"C:\\T\\Au_.exe\" /S /LOG=\"C:\\My Logs\\u.log\" _?=C:\\App\\", line);

  // Fixed part: 2 quotes, a space, the marker = 7 bytes, plus the copy path.
  const std::string copy = "C:\\T\\Au_.exe";
  const int fixed = 7 + (int)copy.size();
  struct Case {
    int tail;
    const char *directoryEnd;
    bool fits;
  } cases[] = {
      {RELAUNCH_LINE_SIZE - 1 - fixed - 4, "C:\\\\", true},    // 2047 bytes, ends with '\'
      {RELAUNCH_LINE_SIZE - 1 - fixed - 4, "C:\\x", false},    // the backslash makes 2048
      {RELAUNCH_LINE_SIZE - 1 - fixed - 5, "C:\\x", true},     // 2047 with the backslash
      {RELAUNCH_LINE_SIZE - fixed - 4, "C:\\\\", false},       // 2048 before the backslash test
      {3000, "C:\\", false},
  };
  for (const Case &c : cases) {
    std::string tail(c.tail, 't');
    memset(line, 0x7E, sizeof line);
    bool fits = BuildRelaunchLine(line, RELAUNCH_LINE_SIZE, copy.c_str(), tail.c_str(), c.directoryEnd);
    EXPECT_EQ(c.fits, fits) << c.tail << " " << c.directoryEnd;
    if (fits) EXPECT_EQ(RELAUNCH_LINE_SIZE - 1, lstrlenA(line));
    // Nothing is written past the buffer either way.
    for (size_t i = RELAUNCH_LINE_SIZE; i < sizeof line; i++) ASSERT_EQ(0x7E, (unsigned char)line[i]);
  }
}

TEST(Relaunch, TrailingBackslashStepsByCharacters) {
  char line[RELAUNCH_LINE_SIZE];
  // "\x88\x5C" is one character in code page 936 but ends in a backslash byte
  // elsewhere.
  ASSERT_TRUE(BuildRelaunchLine(line, sizeof line, "C:\\Au_.exe", "", "C:\\\x88\x5C"));
  std::string expected = "\"C:\\Au_.exe\"  _?=C:\\\x88\x5C";
  if (GetACP() == 936) expected += "\\";
  EXPECT_EQ(expected, line);
}

struct RelaunchBranch : EngineFixture {
  std::string installDir, temp;
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(0, b.Load());
    gPendingMessage = 0;
    installDir = TempDir() + "relaunch branch dir";
    temp = TempDir() + "relaunch-temp\\";
    CreateDirectoryA(installDir.c_str(), 0);
    CreateDirectoryA(temp.c_str(), 0);
  }
  void TearDown() override {
    RemoveTree(installDir);
    RemoveTree(temp.substr(0, temp.size() - 1));
    gPendingMessage = 0;
    EngineFixture::TearDown();
  }
};
TEST_F(RelaunchBranch, CopyRoleTakesTheDirectoryAfterTheLastMarker) {
  std::string line = "\"C:\\T\\Au_.exe\" /S _?=C:\\nowhere\\ _?=" + installDir + "\\";
  CopyBounded(gVars[VAR_CMDLINE], line.c_str());
  gFlags[RF_EXIT_CODE] = 5;
  EXPECT_EQ(UNINSTALLER_INTERFACE, RunUninstallerBranch("/S _?="));
  EXPECT_STREQ("\"C:\\T\\Au_.exe\" /S _?=C:\\nowhere\\", gVars[VAR_CMDLINE]);
  EXPECT_EQ(installDir + "\\", gVars[VAR_INSTDIR]);  // spaces kept, unchanged
  EXPECT_EQ(installDir + "\\", gVars[VAR_OUTDIR]);
  EXPECT_EQ(-1, gFlags[RF_EXIT_CODE]);
  EXPECT_EQ(nullptr, gPendingMessage);
  EXPECT_EQ(0, gFlags[RF_REBOOT_NEEDED]);  // nothing scheduled for deletion at reboot
}

TEST_F(RelaunchBranch, CopyRoleRefusesADirectoryThatFailsTheTest) {
  // A component that is a file cannot be a directory.
  std::string file = installDir + "\\file";
  WriteWholeFile(file, Bytes{});
  const std::string directories[] = {"", "relative\\dir", file + "\\sub\\"};
  for (const std::string &d : directories) {
    CopyBounded(gVars[VAR_CMDLINE], ("a.exe _?=" + d).c_str());
    gVars[VAR_INSTDIR][0] = 0;
    EXPECT_EQ(UNINSTALLER_FAILED, RunUninstallerBranch("")) << d;
    EXPECT_EQ(kMsgCannotStart, gPendingMessage);
    EXPECT_STREQ("", gVars[VAR_INSTDIR]);
  }
}

// The copy's directory is judged, and held, as the path it names.
TEST_F(RelaunchBranch, CopyRoleHoldsTheCanonicalDirectory) {
  CopyBounded(gVars[VAR_CMDLINE], ("a.exe _?=" + installDir + "\\sub\\..\\.\\").c_str());
  EXPECT_EQ(UNINSTALLER_INTERFACE, RunUninstallerBranch(""));
  EXPECT_EQ(installDir + "\\", gVars[VAR_INSTDIR]);
  EXPECT_EQ(installDir + "\\", gVars[VAR_OUTDIR]);
  gScript.flags |= SH_NO_ROOT_DIR;
  const std::string roots[] = {"C:\\x\\..\\", "C:\\.\\", "\\\\?\\C:\\x\\", "\\\\.\\C:\\x\\"};
  for (const std::string &d : roots) {
    CopyBounded(gVars[VAR_CMDLINE], ("a.exe _?=" + d).c_str());
    gVars[VAR_INSTDIR][0] = 0;
    EXPECT_EQ(UNINSTALLER_FAILED, RunUninstallerBranch("")) << d;
    EXPECT_STREQ("", gVars[VAR_INSTDIR]);
  }
  gScript.flags &= ~SH_NO_ROOT_DIR;
}

TEST_F(RelaunchBranch, LineThatWouldNotFitFailsBeforeAnyCopy) {
  // The tail and the directory together exceed the 2048-byte line.
  std::string tail(1000, 't');
  CopyBounded(gVars[VAR_CMDLINE], ("a.exe " + tail).c_str());
  CopyBounded(gVars[VAR_INSTDIR], ("C:\\" + std::string(1015, 'd')).c_str());
  CopyBounded(gVars[VAR_TEMP], temp.c_str());
  EXPECT_EQ(UNINSTALLER_FAILED, RunUninstallerBranch(gVars[VAR_CMDLINE] + 6));
  EXPECT_EQ(kMsgCannotStart, gPendingMessage);
  EXPECT_EQ(0, std::string(gVars[VAR_TEMP]).rfind(temp + "~vqu", 0)) << gVars[VAR_TEMP];
  EXPECT_EQ(0, gFlags[RF_REBOOT_NEEDED]);  // nothing scheduled for deletion at reboot
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((temp + "~vqu*").c_str(), &found);
  EXPECT_EQ(INVALID_HANDLE_VALUE, search) << found.cFileName;  // no folder made
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

}  // namespace
