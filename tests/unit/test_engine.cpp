// The execution engine: dispatch, continuation results, sequences, progress,
// call nesting and hostile instructions.
#include <climits>
#include <random>
#include <string>

#include "script_builder.h"
#include "test_engine_fixture.h"

namespace {

struct Engine : EngineFixture {};

// ------------------------------------------------------------------ dispatch

TEST_F(Engine, OpcodesWithoutActionDoNothing) {
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(0), "kept");
  const int32_t opcodes[] = {0, OP_RETURN, OP_NONE_65, OP_NONE_66, 68, -1, INT_MIN, INT_MAX, 1000};
  for (int32_t op : opcodes) {
    Instruction ins{op, {0, 0, 1, 2, 3, 4}};
    EXPECT_EQ(ExecuteInstruction(&ins), 0) << op;
    EXPECT_EQ(gFlags[RF_ERROR], 0) << op;
    EXPECT_STREQ(Var(0), "kept") << op;
  }
}

TEST_F(Engine, FailuresFoldIntoTheErrorFlagAndAccumulate) {
  ASSERT_EQ(b.Load(), 0);
  // Pop on an empty stack fails; the error flag sums failures.
  Instruction pop{OP_STACK, {0, 1, 0, 0, 0, 0}};
  EXPECT_EQ(ExecuteInstruction(&pop), 0);
  EXPECT_EQ(ExecuteInstruction(&pop), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 2);
}

TEST_F(Engine, FamiliesNotCarriedFailAndContinue) {
  ASSERT_EQ(b.Load(), 0);
  // Every family has its handlers now; with empty operands one opcode of
  // each of the last ones fails, and the script goes on.
  const int32_t opcodes[] = {OP_WRITE_INI, OP_EXEC, OP_EMIT_UNINSTALLER};
  for (int32_t op : opcodes) {
    Instruction ins{op, {0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(ExecuteInstruction(&ins), 0) << op;
  }
  EXPECT_EQ(gFlags[RF_ERROR], 3);
}

// ------------------------------------------------------------------ sequences

TEST_F(Engine, NegativeStartAndOutsideTheBlockReturnAtOnce) {
  Mark(0);
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(RunSequence(-1, 0), 0);
  EXPECT_EQ(RunSequence(INT_MIN, 0), 0);
  EXPECT_EQ(RunSequence(1, 0), 0);        // one past the end
  EXPECT_EQ(RunSequence(INT_MAX, 0), 0);
  EXPECT_EQ(Trace(), "");
  EXPECT_EQ(RunCallback(CB_INIT), 0);     // entry -1
  EXPECT_EQ(RunCallback(-1), 0);
  EXPECT_EQ(RunCallback(CB_COUNT), 0);
}

TEST_F(Engine, RunningPastTheEndActsAsReturn) {
  Mark(0);
  Mark(1);
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(RunSequence(0, 0), 0);
  EXPECT_EQ(Trace(), "01");
}

TEST_F(Engine, CallbackRunsItsEntry) {
  Mark(0);
  b.Emit(OP_RETURN);
  Mark(2);
  b.Emit(OP_ABORT);
  b.header.callbacks[CB_USER_CANCEL] = 2;
  b.header.callbacks[CB_GUI_END] = 0;
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(RunCallback(CB_USER_CANCEL), EXEC_ABORT);
  EXPECT_EQ(RunCallback(CB_GUI_END), 0);
  EXPECT_EQ(Trace(), "20");
}

// Continuations as RunSequence follows them, with the progress they make.
TEST_F(Engine, ContinuationsAndProgress) {
  struct Case {
    const char *name;
    int32_t jump;       // result of instruction 0 (an OP_JUMP parameter)
    const char *var0;   // text of variable 0 for jumps through it
    const char *trace;  // marks reached (instruction k marks k)
    int32_t progress;   // ProgressPos at the end
    int32_t errors;
  } cases[] = {
      {"zero continues", 0, "", "1234", 5, 0},
      {"5 continues at index 4", 5, "", "4", 5, 0},
      {"jump to the next is like 0", 2, "", "1234", 5, 0},
      {"var 0 holds 0", -1, "0", "1234", 5, 0},
      {"var 0 holds text", -1, "abc", "1234", 5, 0},
      {"var 0 holds 4", -1, "4", "34", 5, 0},
      {"var 0 holds 0x5", -1, "0x5", "4", 5, 0},
      {"var 0 cannot abort", -1, "2147483647", "", 2147483646, 0},
      {"var 0 negative ends", -1, "-3", "", -4, 0},
      {"jump outside ends", 100, "", "", 99, 0},
      {"jump to 6 ends at return", 6, "", "", 5, 0},
      {"bad variable 40: next, one error", -41, "", "1234", 5, 1},
      {"bad variable INT_MAX: next, one error", INT_MIN, "", "1234", 5, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    b.Emit(OP_JUMP, c.jump);  // 0
    for (int k = 1; k <= 4; k++) Mark(k);
    b.Emit(OP_RETURN);        // 5
    ASSERT_EQ(b.Load(), 0);
    lstrcpyA(Var(0), c.var0);
    HWND bar = ProgressBar(INT_MAX);
    gProgressTotal = 0;
    EXPECT_EQ(RunSequence(0, bar), 0);
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(gProgressPos, c.progress);
    EXPECT_EQ(gFlags[RF_ERROR], c.errors);
    DestroyWindow(bar);
  }
}

TEST_F(Engine, FirstInstructionReturnMakesNoProgress) {
  b.Emit(OP_RETURN);
  Mark(1);
  ASSERT_EQ(b.Load(), 0);
  HWND bar = ProgressBar(30000);
  gProgressPos = 7;
  gProgressTotal = 10;
  EXPECT_EQ(RunSequence(0, bar), 0);
  EXPECT_EQ(gProgressPos, 7);
  EXPECT_EQ(Trace(), "");
  DestroyWindow(bar);
}

TEST_F(Engine, BackwardJumpLowersProgress) {
  b.Emit(OP_JUMP, 4);   // 0: to index 3 (+3)
  b.Emit(OP_RETURN);    // 1
  b.Emit(OP_RETURN);    // 2
  b.Emit(OP_JUMP, 2);   // 3: back to index 1 (-2)
  ASSERT_EQ(b.Load(), 0);
  HWND bar = ProgressBar(30000);
  gProgressTotal = 10;
  EXPECT_EQ(RunSequence(0, bar), 0);
  EXPECT_EQ(gProgressPos, 1);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);  // the engine only counts
  EXPECT_EQ(MoveProgressBar(bar, -1), 3000);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3000);
  DestroyWindow(bar);
}

TEST_F(Engine, BarPositionIsRoundedLikeMulDiv) {
  struct Case {
    int32_t total, steps, start, position;
  } cases[] = {
      {7, 1, 0, 4286},      // 30000/7 = 4285.71: rounded, not truncated
      {3, 1, 0, 10000},
      {0, 2, 0, 60000},     // total 0 divides by 1, unclamped
      {4, 2, 0, 15000},
      {200000, 1, 0, 0},    // 0.15 rounds down
      {40000, 1, 0, 1},     // 0.75 rounds up
      {3, 1, 1, 20000},     // starts where the counter stands
  };
  for (const Case &c : cases) {
    Reset();
    for (int k = 0; k < c.steps; k++) Mark(k);
    ASSERT_EQ(b.Load(), 0);
    HWND bar = ProgressBar(INT_MAX);
    gProgressTotal = c.total;
    gProgressPos = c.start;
    SendMessageA(bar, PBM_SETPOS, 12345, 0);
    RunSequence(0, bar);
    EXPECT_EQ(gProgressPos, c.start + c.steps);
    EXPECT_EQ(MoveProgressBar(bar, -1), c.position) << c.total;
    EXPECT_EQ((int)SendMessageA(bar, PBM_GETPOS, 0, 0), c.position) << c.total;
    DestroyWindow(bar);
  }
}

TEST_F(Engine, NestedSequencesReportNoProgress) {
  b.Emit(OP_CALL, 4);   // 0: calls index 3
  b.Emit(OP_RETURN);    // 1
  b.Emit(OP_RETURN);    // 2
  Mark(3);
  Mark(4);
  b.Emit(OP_RETURN);    // 5
  ASSERT_EQ(b.Load(), 0);
  HWND bar = ProgressBar(30000);
  gProgressTotal = 2;
  EXPECT_EQ(RunSequence(0, bar), 0);
  EXPECT_EQ(Trace(), "34");
  EXPECT_EQ(gProgressPos, 1);
  DestroyWindow(bar);
}

TEST_F(Engine, AbortInsideACallEndsEveryLevel) {
  int32_t text = b.Str("stop");
  b.Emit(OP_CALL, 4);   // 0 -> 3
  Mark(1);
  b.Emit(OP_RETURN);    // 2
  b.Emit(OP_CALL, 7);   // 3 -> 6
  Mark(4);
  b.Emit(OP_RETURN);    // 5
  b.Emit(OP_ABORT, text);  // 6
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(RunSequence(0, 0), EXEC_ABORT);
  EXPECT_EQ(Trace(), "");
  EXPECT_EQ(Ctx()->callDepth, 0);
}

// ------------------------------------------------------------------ call depth

struct DepthRun {
  int32_t result;
  int depthAfter;
};

DWORD WINAPI RunFromZero(void *arg) {
  DepthRun *run = (DepthRun *)arg;
  run->result = RunSequence(0, 0);
  run->depthAfter = Ctx()->callDepth;
  return 0;
}

TEST_F(Engine, EndlessRecursionAbortsOnBothThreads) {
  // 0 calls itself through a variable, 1 never runs.
  int32_t target = b.Str("1");
  b.Emit(OP_STACK, target);                 // 0: grows the stack a little each level
  b.Emit(OP_CALL, -(5 + 1));                // 1: calls ParseNumber(var 5) - 1 = 0
  Mark(2);
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(5), "1");
  DepthRun main{};
  RunFromZero(&main);
  EXPECT_EQ(main.result, EXEC_ABORT);
  EXPECT_EQ(main.depthAfter, 0);
  EXPECT_EQ(StackDepth(), MAX_CALL_DEPTH);
  EXPECT_EQ(Trace(), "");
  FreeStack();

  // The worker's stack: a thread with a small reservation still holds
  // every level the limit allows.
  DepthRun worker{};
  HANDLE thread = CreateThread(0, 192 * 1024, RunFromZero, &worker,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, 0);
  ASSERT_TRUE(thread);
  ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(worker.result, EXEC_ABORT);
  EXPECT_EQ(worker.depthAfter, 0);
  EXPECT_EQ(StackDepth(), MAX_CALL_DEPTH);
}

TEST_F(Engine, DepthLimitIsExact) {
  // A chain of calls, each level one deeper (2k: call 2k + 2; 2k + 1:
  // return), ending in a mark at the deepest level.
  const int depth = MAX_CALL_DEPTH;
  for (int k = 0; k < depth - 1; k++) {
    b.Emit(OP_CALL, 2 * k + 3);
    b.Emit(OP_RETURN);
  }
  int last = Mark(2 * (depth - 1));
  ASSERT_EQ(b.Load(), 0);
  // depth levels in all: allowed.
  EXPECT_EQ(RunSequence(0, 0), 0);
  EXPECT_EQ(Trace(), std::to_string(last));
  // One more level (entered from an already nested caller): aborts.
  Ctx()->callDepth = 1;
  EXPECT_EQ(RunSequence(0, 0), EXEC_ABORT);
  EXPECT_EQ(Ctx()->callDepth, 1);
  Ctx()->callDepth = 0;
}

// ------------------------------------------------------------------ mutation

// Random flow-family instructions with hostile parameters, executed one by
// one, and sequences run over a block whose own code only moves forward (so
// every run ends): nothing may crash, trap or hang. The work is bounded by
// the block and the rounds, not by a clock: a run that did not end would
// meet CTest's time-out.
TEST_F(Engine, RandomInstructionsStayBounded) {
  const int32_t flowOps[] = {OP_GET_FLAG, OP_MESSAGE_BOX, OP_STR_LEN, OP_STR_COPY, OP_STR_CMP,
                             OP_ENV_STR, OP_INT_CMP, OP_INT_OP, OP_INT_FMT, OP_STACK,
                             OP_RETURN, OP_JUMP, OP_ABORT, OP_QUIT, OP_CALL, OP_STATUS_MODE,
                             OP_SET_FLAG, OP_IF_FLAG, OP_NONE_65, OP_NONE_66, 0, 68, -5};
  std::mt19937 rng(20240611);
  std::vector<int32_t> refs;
  refs.push_back(b.Str("%d"));
  refs.push_back(b.Str("%s%n%d"));
  refs.push_back(b.Str("%08x|%%|"));
  refs.push_back(b.Str("%2000d"));
  refs.push_back(b.Str("-2147483648"));
  refs.push_back(b.Str("0x7fffffff"));
  refs.push_back(b.Str("%PATH%%"));
  refs.push_back(b.Str(ScriptBuilder::VarCode(0) + ScriptBuilder::VarCode(0)));
  refs.push_back(b.Str(ScriptBuilder::VarCode(39) + "x"));
  refs.push_back(b.Str(std::string(1000, 'q')));
  auto pick = [&](std::initializer_list<int32_t> l) {
    return *(l.begin() + rng() % l.size());
  };
  auto param = [&]() -> int32_t {
    switch (rng() % 6) {
      case 0: return pick({0, 1, -1, 2, 8, 31, 32, 39, 40, -40, -41, INT_MIN, INT_MAX});
      case 1: return refs[rng() % refs.size()];
      case 2: return -(int32_t)(rng() % 60);  // language strings and variable targets
      case 3: return (int32_t)rng();
      default: return (int32_t)(rng() % 48);
    }
  };
  auto randomInstruction = [&](int index, bool forwardOnly, int blockSize) {
    Instruction ins{flowOps[rng() % (sizeof flowOps / sizeof *flowOps)], {}};
    for (int32_t &p : ins.params) p = param();
    // Keep the run silent: no box may ever wait for an answer.
    if (ins.opcode == OP_MESSAGE_BOX) ins.params[0] |= (int32_t)((1 + rng() % 7) << 21);
    if (ins.opcode == OP_SET_FLAG && ins.params[0] == RF_SILENT) ins.params[0] = 6;
    if (ins.opcode == OP_IF_FLAG && ins.params[2] == RF_SILENT) ins.params[2] = 6;
    if (forwardOnly) {
      // Targets inside the block only point forward; variables are not
      // followed from inside the block (they could point back).
      const char *kinds = nullptr;
      switch (ins.opcode) {
        case OP_MESSAGE_BOX: kinds = "---t-t"; break;
        case OP_STR_CMP: kinds = "--tt--"; break;
        case OP_INT_CMP: kinds = "--ttt-"; break;
        case OP_JUMP: case OP_CALL: kinds = "t-----"; break;
        case OP_IF_FLAG: kinds = "tt----"; break;
      }
      for (int k = 0; kinds && k < 6; k++) {
        if (kinds[k] != 't') continue;
        int32_t &t = ins.params[k];
        if (t < 0 && t != INT_MIN) t = 0;
        if (t > 0 && t <= index + 1 && t != INT_MAX) t = index + 2 + (int32_t)(rng() % 4);
        if (t == INT_MIN) t = blockSize + 100;
      }
    }
    return ins;
  };
  const int blockSize = 64;
  for (int k = 0; k < blockSize; k++) {
    Instruction ins = randomInstruction(k, true, blockSize);
    b.code.push_back(ins);
  }
  ASSERT_EQ(b.Load(), 0);
  gFlags[RF_SILENT] = 8;
  HWND bar = ProgressBar(30000);
  for (int round = 0; round < 20000; round++) {
    // Direct execution: any parameters at all (OP_CALL reaches into the
    // forward-only block, which always ends).
    Instruction ins = randomInstruction(0, false, blockSize);
    ExecuteInstruction(&ins);
    if (round % 50 == 0) {
      gProgressTotal = (int32_t)(rng() % 3);
      RunSequence((int32_t)(rng() % (blockSize + 2)) - 1, rng() % 2 ? bar : 0);
    }
    ASSERT_EQ(Ctx()->callDepth, 0);
    gFlags[RF_SILENT] = 8;
    if (StackDepth() > 5000) FreeStack();
  }
  DestroyWindow(bar);
}

}  // namespace
