// Library calls, shell execution and the reboot request inside one process:
// the detail-log lines each path writes, and the guard of the request. The
// plug-in behaviour itself runs end to end (tests/e2e/test_process.py).
#include <string>
#include <vector>

#include "../../plugin/satchel_plugin.h"
#include "script_builder.h"
#include "test_engine_fixture.h"

namespace {

// The example plug-in of the kit, by its full Windows name.
std::string ExamplePlugin() {
  std::string path = "Z:" SATCHEL_EXAMPLE_PLUGIN;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

struct Process : EngineFixture {
  DetailLogCapture log;

  int32_t Run(int32_t op, int32_t p0 = 0, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0) {
    b.AddLanguage(1033, {{8, "no function: "}, {9, "cannot load: "}, {19, "open: "}, {23, "bad reboot"},
                         {24, "no COM: "}});
    int i = b.Emit(op, p0, p1, p2, p3, p4);
    EXPECT_EQ(b.Load(), 0);
    log.Clear();
    return ExecuteInstruction(GetInstruction(i));
  }
};

TEST_F(Process, LibraryCallLogLinesAndFailures) {
  struct Case {
    const char *name;
    std::string dll, function;
    int32_t comStatus;
    bool plain;
    std::string line;
    int errors;
  } cases[] = {
      {"plain call logs its text and the path", ExamplePlugin(), "Succeeds", 0, true,
       "plain: " + ExamplePlugin(), 0},
      {"plain call returning non-zero fails", ExamplePlugin(), "Fails", 0, true, "plain: " + ExamplePlugin(), 1},
      {"missing function", ExamplePlugin(), "Nope", 0, false, "no function: Nope", 1},
      {"missing DLL", "C:\\no\\such.dll", "Counter", 0, false, "cannot load: C:\\no\\such.dll", 1},
      {"bare name: only the system directory", "example.dll", "Counter", 0, false, "cannot load: example.dll", 1},
      {"COM failed: nothing loaded", ExamplePlugin(), "Counter", -1, false, "no COM: ", 1},
  };
  for (const Case &c : cases) {
    Reset();
    gFlags[RF_COM_STATUS] = c.comStatus;
    Var(0)[0] = 0;
    Run(OP_CALL_LIBRARY, b.Str(c.dll), b.Str(c.function), c.plain ? b.Str("plain: ") : 0, 0, 0);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    // The COM line ends with whatever buffer 1 held: only its start is ours.
    EXPECT_EQ(lines[0].substr(0, c.line.size()), c.line) << c.name;
    EXPECT_EQ(gFlags[RF_ERROR], c.errors) << c.name;
    EXPECT_EQ(GetModuleHandleA(c.dll.c_str()), (HMODULE)0) << c.name << ": the DLL stays loaded";
  }
}

TEST_F(Process, KeptModuleIsReusedAndFreedByTheLastCall) {
  std::string dll = ExamplePlugin();
  Run(OP_CALL_LIBRARY, b.Str(dll), b.Str("Counter"), 0, 1, 0);
  EXPECT_STREQ(Var(0), "1");
  ASSERT_NE(GetModuleHandleA(dll.c_str()), (HMODULE)0);
  Reset();
  Run(OP_CALL_LIBRARY, b.Str(dll), b.Str("Counter"), 0, 0, 1);
  EXPECT_STREQ(Var(0), "2");
  EXPECT_EQ(GetModuleHandleA(dll.c_str()), (HMODULE)0);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

// A plug-in exported by this test program itself, so that it can look at the
// engine from inside: it calls back into the script, then reads the operands
// of the instruction that called it, as any code inside an instruction may.
int32_t gCallBackStart;
std::string gOperandsAfterCallBack;
extern "C" __declspec(dllexport) void __cdecl CallBackThenReadOperands(HWND, int, char *, SatchelStackItem **,
                                                                       SatchelExtraParams *extra) {
  int32_t result = extra->runSequence(gCallBackStart, 0);
  gOperandsAfterCallBack = std::to_string(result) + " " + GetStringParam(STR_PARAM(1, 0)) + " " +
                           GetStringParam(STR_PARAM(0, 1));
}

TEST_F(Process, OperandsAreTheCallersAgainAfterAPlugInCallsBack) {
  char self[MAX_PATH];
  GetModuleFileNameA(0, self, sizeof self);
  const std::string function = "CallBackThenReadOperands";
  // 0: the plug-in call (this program, already loaded, kept loaded);
  // 1: an instruction that reads its own operands; 3: the code called back.
  b.Emit(OP_CALL_LIBRARY, b.Str(self), b.Str(function), 0, 1, 1);
  b.Emit(OP_STR_COPY, 2, b.Str("after"));
  b.Emit(OP_RETURN);
  gCallBackStart = b.Emit(OP_STR_COPY, 3, b.Str("called back"));
  b.Emit(OP_RETURN);
  ASSERT_EQ(b.Load(), 0);
  gOperandsAfterCallBack.clear();
  EXPECT_EQ(RunSequence(0, 0), 0);
  EXPECT_EQ(gOperandsAfterCallBack, "0 " + function + " " + self);
  EXPECT_STREQ(Var(3), "called back");
  EXPECT_STREQ(Var(2), "after");
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  // No instruction runs now: the accessors read nothing.
  EXPECT_EQ(Ctx()->currentParams, nullptr);
}

TEST_F(Process, RebootRequestNeedsTheGuard) {
  EXPECT_EQ(Run(OP_REQUEST_REBOOT, REBOOT_REQUEST_GUARD), 0);
  EXPECT_EQ(Run(OP_REQUEST_REBOOT, REBOOT_REQUEST_GUARD), 0);
  EXPECT_EQ(gFlags[RF_REBOOT_REQUESTED], 2);
  EXPECT_EQ(Run(OP_REQUEST_REBOOT, 1), EXEC_ABORT);
  EXPECT_EQ(gFlags[RF_REBOOT_REQUESTED], 2);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

TEST_F(Process, ShellExecLogsVerbAndFileAndFailsWhenNothingOpens) {
  Run(OP_SHELL_EXEC, b.Str("open"), b.Str("C:\\no\\such\\file.satchel"), 0, SW_HIDE);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"open: open C:\\no\\such\\file.satchel"});
  EXPECT_EQ(gFlags[RF_ERROR], 1);
}

}  // namespace
