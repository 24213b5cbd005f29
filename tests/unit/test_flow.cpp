// Flow, flag, string, integer and stack instructions.
#include <climits>
#include <string>

#include "test_engine_fixture.h"

namespace {

// Executes single instructions built on the fly, with operands given as a list. Unlike Files::Run,
// it emits nothing into the script.
struct Flow : EngineFixture {
  // Executes one instruction whose operands are stored texts (nullptr: raw 0).
  int32_t Run(int32_t op, std::initializer_list<int32_t> params) {
    // Value-initialising the instruction zeroes every operand, so any operand not listed reaches
    // the handler as raw 0. The instruction lives on the stack rather than in the script, so
    // b.Load() must already have run for the S() texts to resolve.
    Instruction ins{op, {}};
    int k = 0;
    // Operands fill the slots in order: the first value goes to params[0], the next to params[1],
    // and so on.
    for (int32_t p : params) ins.params[k++] = p;
    return ExecuteInstruction(&ins);
  }
  int32_t S(const std::string &text) { return b.Str(text); }
};

// ------------------------------------------------------------------ flow

TEST_F(Flow, JumpAbortQuitReturnTheirContinuations) {
  int32_t text = S("bye");
  ASSERT_EQ(b.Load(), 0);
  // A jump hands back its operand unchanged as the continuation, whether positive, negative or
  // zero.
  EXPECT_EQ(Run(OP_JUMP, {7}), 7);
  EXPECT_EQ(Run(OP_JUMP, {-3}), -3);
  EXPECT_EQ(Run(OP_JUMP, {0}), 0);
  EXPECT_EQ(Run(OP_ABORT, {text}), EXEC_ABORT);
  EXPECT_EQ(Run(OP_QUIT, {}), EXEC_ABORT);
  // Each quit counts once in gQuitRequested, so two quits leave it at 2, and neither sets the
  // error flag.
  EXPECT_EQ(Run(OP_QUIT, {}), EXEC_ABORT);
  EXPECT_EQ(gQuitRequested, 2);
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  MSG msg;
  // With no main window, nothing is posted to this thread's queue.
  EXPECT_FALSE(PeekMessageA(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE));  // no main window
  // With a main window, the quit message goes to this thread's queue.
  gMainWindow = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(Run(OP_QUIT, {}), EXEC_ABORT);
  ASSERT_TRUE(PeekMessageA(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
  // The quit message carries an exit code of 0.
  EXPECT_EQ(msg.wParam, 0u);
  // Resetting gMainWindow keeps later tests from posting to a destroyed window.
  DestroyWindow(gMainWindow);
  gMainWindow = 0;
}

TEST_F(Flow, PrintAndAbortWriteLogLines) {
  int32_t first = S("first"), second = S("second"), hidden = S("hidden"), bye = S("bye");
  ASSERT_EQ(b.Load(), 0);
  DetailLogCapture log;
  // A status-mode instruction with a text and a mode operand of 0 prints that text as a detail
  // line.
  EXPECT_EQ(Run(OP_STATUS_MODE, {first, 0}), 0);
  EXPECT_EQ(Run(OP_STATUS_MODE, {0, 16}), 0);   // neither listed nor shown
  // It is printed while mode 16 is active, so it does not appear among the captured lines.
  EXPECT_EQ(Run(OP_STATUS_MODE, {hidden, 0}), 0);
  EXPECT_EQ(Run(OP_STATUS_MODE, {0, 8}), 0);    // back to 6
  EXPECT_EQ(Run(OP_STATUS_MODE, {second, 0}), 0);
  // The abort's text is logged as well, which is why "bye" comes last.
  EXPECT_EQ(Run(OP_ABORT, {bye}), EXEC_ABORT);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"first", "second", "bye"}));
}

// Each Mark(k) appends the digit k to the trace. Here index 2 holds Mark(2), so a call that
// reaches index 2 traces "2".
TEST_F(Flow, CallThroughVariables) {
  Mark(0);
  b.Emit(OP_RETURN);   // 1
  Mark(2);             // 2: called
  b.Emit(OP_RETURN);   // 3
  ASSERT_EQ(b.Load(), 0);
  struct Case {
    const char *var3;
    const char *trace;
    int32_t errors;
  } cases[] = {{"0", "", 0}, {"text", "", 0}, {"", "", 0}, {"3", "2", 0}, {"0x3", "2", 0},
               {"-5", "", 0}, {"2147483647", "", 0}, {"-2147483648", "", 0}};
  for (const Case &c : cases) {
    // Emptying variable 1 clears the trace between cases.
    lstrcpyA(Var(1), "");
    lstrcpyA(Var(3), c.var3);
    // An operand of -4 takes its target from variable 3, following the -(n + 1) pattern that -41
    // shows.
    EXPECT_EQ(Run(OP_CALL, {-4}), 0) << c.var3;
    EXPECT_EQ(Trace(), c.trace) << c.var3;
    EXPECT_EQ(gFlags[RF_ERROR], c.errors) << c.var3;
  }
  // Literal targets; a bad variable number calls nothing and fails.
  lstrcpyA(Var(1), "");
  EXPECT_EQ(Run(OP_CALL, {3}), 0);
  EXPECT_EQ(Run(OP_CALL, {0}), 0);
  EXPECT_EQ(Trace(), "2");
  // -41 names variable 40 and INT_MIN names no variable at all. Each adds one error, giving 2.
  EXPECT_EQ(Run(OP_CALL, {-41}), 0);
  EXPECT_EQ(Run(OP_CALL, {INT_MIN}), 0);
  EXPECT_EQ(gFlags[RF_ERROR], 2);
  // The call depth is back to 0, so every call that ran also returned.
  EXPECT_EQ(Ctx()->callDepth, 0);
}

TEST_F(Flow, MessageBoxSilentAnswers) {
  int32_t text = S("question");
  ASSERT_EQ(b.Load(), 0);
  // The bits from 21 up hold the answer a silent run gives. 6 << 21 makes that answer 6, the IDYES
  // value.
  const int32_t yesNo = (6 << 21) | MB_YESNO;
  struct Case {
    int32_t a, ta, bAnswer, tb, result;
  } cases[] = {
      {6, 11, 7, 12, 11},   // answer A
      {7, 11, 6, 12, 12},   // answer B
      {6, 11, 6, 12, 11},   // A is tested first
      {1, 11, 2, 12, 0},    // neither: next instruction
      {6, 0, 6, 12, 0},     // A with target 0 continues
      {6, -2, 7, 12, -2},   // targets come back unchanged, variables too
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(OP_MESSAGE_BOX, {yesNo, text, c.a, c.ta, c.bAnswer, c.tb}), c.result);
  }
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

TEST_F(Flow, FlagsReadWriteAndTest) {
  int32_t hex = S("0x10"), minus = S("-7");
  ASSERT_EQ(b.Load(), 0);
  // Flag values are parsed from text, so "0x10" stores 16.
  EXPECT_EQ(Run(OP_SET_FLAG, {6, hex}), 0);
  EXPECT_EQ(gFlags[6], 16);
  // RF_COUNT - 1 is the last valid flag. Negative values survive the round trip through text.
  EXPECT_EQ(Run(OP_SET_FLAG, {RF_COUNT - 1, minus}), 0);
  EXPECT_EQ(Run(OP_GET_FLAG, {4, RF_COUNT - 1}), 0);
  EXPECT_STREQ(Var(4), "-7");

  struct Case {
    int32_t value, mask, result, after;
  } cases[] = {
      {6, 4, 21, 4},    // nonzero: p0, masked
      {6, 1, 21, 0},
      {0, -1, 22, 0},   // zero: p1
      {5, 0, 21, 0},    // mask 0 tests and clears
      {5, -1, 21, 5},   // mask -1 tests and keeps
  };
  for (const Case &c : cases) {
    gFlags[7] = c.value;
    EXPECT_EQ(Run(OP_IF_FLAG, {21, 22, 7, c.mask}), c.result) << c.value << " " << c.mask;
    EXPECT_EQ(gFlags[7], c.after);
  }
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

// Indices outside the flag table and variable numbers outside 0..39 fail the
// instruction (one error each) and touch nothing; OP_IF_FLAG then continues
// with the next instruction.
TEST_F(Flow, OutOfRangeIndicesFail) {
  int32_t five = S("5"), abc = S("abc");
  ASSERT_EQ(b.Load(), 0);
  int32_t flagsBefore[RF_COUNT];
  memcpy(flagsBefore, gFlags, sizeof gFlags);
  const int32_t badFlags[] = {RF_COUNT, -1, INT_MIN, INT_MAX};
  const int32_t badVars[] = {VAR_COUNT, -1, INT_MIN, INT_MAX};
  int expected = 0;
  lstrcpyA(Var(0), "kept");
  // Each bad flag index fails all three flag instructions, three errors per index.
  for (int32_t f : badFlags) {
    EXPECT_EQ(Run(OP_GET_FLAG, {0, f}), 0);
    EXPECT_EQ(Run(OP_SET_FLAG, {f, five}), 0);
    EXPECT_EQ(Run(OP_IF_FLAG, {9, 10, f, 0}), 0);
    expected += 3;
  }
  // The error counter is the one flag expected to change, so it is copied across before the whole
  // table is compared.
  memcpy(flagsBefore + RF_ERROR, gFlags + RF_ERROR, sizeof(int32_t));
  EXPECT_EQ(memcmp(flagsBefore, gFlags, sizeof gFlags), 0);
  for (int32_t v : badVars) {
    // A bad variable number fails for all six instructions, including string length, copy,
    // environment, integer operation and format.
    EXPECT_EQ(Run(OP_GET_FLAG, {v, 6}), 0);
    EXPECT_EQ(Run(OP_STR_LEN, {v, abc}), 0);
    EXPECT_EQ(Run(OP_STR_COPY, {v, abc}), 0);
    EXPECT_EQ(Run(OP_ENV_STR, {v, abc, 0}), 0);
    EXPECT_EQ(Run(OP_INT_OP, {v, five, five, 0}), 0);
    EXPECT_EQ(Run(OP_INT_FMT, {v, S("%d"), five}), 0);
    expected += 6;
  }
  EXPECT_EQ(gFlags[RF_ERROR], expected);
  EXPECT_STREQ(Var(0), "kept");
  // The other variables stay empty, showing that no output was written anywhere.
  for (int k = 1; k < VAR_COUNT; k++) EXPECT_STREQ(Var(k), "") << k;
}

TEST_F(Flow, StatusModeSaveRestore) {
  int32_t line = S("line");
  ASSERT_EQ(b.Load(), 0);
  struct Step {
    int32_t p1, mode, saved;
  } steps[] = {
      {4, 4, 6},    // save 6, show only in the status text
      {8, 6, 6},    // restore
      {0, 6, 6},    // print: no change
      {16, 16, 6},  // neither listed nor shown
      {1, 1, 16},
      {9, 16, 16},  // restore ignores the other bits
      {-1, 16, 16}, // -1 has bit 8: a restore
  };
  for (const Step &s : steps) {
    EXPECT_EQ(Run(OP_STATUS_MODE, {line, s.p1}), 0);
    EXPECT_EQ(gStatusMode, s.mode) << s.p1;
    EXPECT_EQ(gSavedStatusMode, s.saved) << s.p1;
  }
}

// ------------------------------------------------------------------ strings

TEST_F(Flow, SubstringTable) {
  int32_t source = S("abcdef"), none = 0;
  struct Case {
    const char *offset;  // nullptr: raw 0 (absent)
    const char *length;
    const char *result;
  } cases[] = {
      {nullptr, nullptr, "abcdef"}, {"2", "3", "cde"},   {"-2", nullptr, "ef"},
      {"1", "-2", "bcd"},           {"-10", nullptr, ""}, {"7", nullptr, ""},
      {"0", "-10", ""},             {nullptr, "0", ""},   {"6", nullptr, ""},
      {"3", "100", "def"},          {"-6", "1", "a"},     {nullptr, "2000", "abcdef"},
      {nullptr, "-2147483648", ""}, {"-2147483648", nullptr, ""},
      {"2147483647", nullptr, ""},  {"0x2", "07", "cdef"},
  };
  std::vector<std::pair<int32_t, int32_t>> refs;
  for (const Case &c : cases)
    refs.push_back({c.offset ? S(c.offset) : none, c.length ? S(c.length) : none});
  ASSERT_EQ(b.Load(), 0);
  for (size_t i = 0; i < refs.size(); i++) {
    lstrcpyA(Var(2), "old");
    // The length comes before the offset in the operands: {output, source, length, offset}.
    EXPECT_EQ(Run(OP_STR_COPY, {2, source, refs[i].second, refs[i].first}), 0);
    EXPECT_STREQ(Var(2), cases[i].result)
        << (cases[i].offset ? cases[i].offset : "-") << "," << (cases[i].length ? cases[i].length : "-");
  }
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

TEST_F(Flow, SubstringIntoItsOwnSourceAndFullBuffers) {
  int32_t self = S(ScriptBuilder::VarCode(0)), one = S("1"), minusOne = S("-1");
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(0), "xyz");
  // The source expands to variable 0 itself, and the copy still comes out right: "xyz" from offset
  // 1 is "yz".
  EXPECT_EQ(Run(OP_STR_COPY, {0, self, 0, one}), 0);
  EXPECT_STREQ(Var(0), "yz");
  // A full variable: 1023 characters copied, the next variable untouched.
  memset(Var(0), 'a', TEXT_SIZE - 1);
  Var(0)[TEXT_SIZE - 1] = 0;
  lstrcpyA(Var(1), "next");
  // Length -1 drops the last of the TEXT_SIZE - 1 characters, leaving TEXT_SIZE - 2, and the copy
  // stops inside variable 0.
  EXPECT_EQ(Run(OP_STR_COPY, {0, self, minusOne}), 0);
  EXPECT_EQ(lstrlenA(Var(0)), TEXT_SIZE - 2);
  EXPECT_STREQ(Var(1), "next");
}

TEST_F(Flow, LengthCompareAndCase) {
  int32_t abc = S("Abc"), abcUpper = S("aBC"), empty = 0, dbcs = S("\xD6\xD0\xCE\xC4");
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(Run(OP_STR_LEN, {3, abc}), 0);
  EXPECT_STREQ(Var(3), "3");
  EXPECT_EQ(Run(OP_STR_LEN, {3, dbcs}), 0);
  // The double-byte text "\xD6\xD0\xCE\xC4" is counted by bytes.
  EXPECT_STREQ(Var(3), "4");  // bytes, not characters
  EXPECT_EQ(Run(OP_STR_LEN, {3, empty}), 0);
  EXPECT_STREQ(Var(3), "0");
  struct Case {
    int32_t a, b, caseSensitive, result;
  } cases[] = {
      {abc, abcUpper, 0, 5}, {abc, abcUpper, 1, 6}, {abc, abc, 1, 5}, {abc, empty, 0, 6},
      {empty, empty, 1, 5},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(OP_STR_CMP, {c.a, c.b, 5, 6, c.caseSensitive}), c.result);
}

TEST_F(Flow, EnvironmentReadAndExpand) {
  SetEnvironmentVariableA("SATCHEL_FLOW", "value");
  SetEnvironmentVariableA("SATCHEL_UNSET", nullptr);
  SetEnvironmentVariableA("SATCHEL_LONG", std::string(1500, 'L').c_str());
  SetEnvironmentVariableA("SATCHEL_EDGE", std::string(1023, 'E').c_str());
  int32_t name = S("SATCHEL_FLOW"), unset = S("SATCHEL_UNSET"), longName = S("SATCHEL_LONG"),
          edge = S("SATCHEL_EDGE"), text = S("<%SATCHEL_FLOW%>"), longText = S("%SATCHEL_LONG%");
  ASSERT_EQ(b.Load(), 0);
  struct Case {
    int32_t ref, read;
    std::string result;
    int32_t errors;
  } cases[] = {
      {name, 1, "value", 0},
      {unset, 1, "", 1},
      {longName, 1, "", 1},
      {edge, 1, std::string(1023, 'E'), 0},
      {text, 0, "<value>", 0},
      {longText, 0, "", 1},
  };
  for (const Case &c : cases) {
    gFlags[RF_ERROR] = 0;
    lstrcpyA(Var(4), "old");
    lstrcpyA(Var(5), "next");
    EXPECT_EQ(Run(OP_ENV_STR, {4, c.ref, c.read}), 0);
    EXPECT_EQ(std::string(Var(4)), c.result) << c.ref;
    EXPECT_EQ(gFlags[RF_ERROR], c.errors) << c.ref;
    EXPECT_STREQ(Var(5), "next");
  }
  SetEnvironmentVariableA("SATCHEL_FLOW", nullptr);
  SetEnvironmentVariableA("SATCHEL_LONG", nullptr);
  SetEnvironmentVariableA("SATCHEL_EDGE", nullptr);
}

// ------------------------------------------------------------------ integers

TEST_F(Flow, IntegerOperations) {
  struct Case {
    const char *a, *b;
    int32_t op;
    const char *result;
    int32_t errors;
  } cases[] = {
      {"7", "-2", 0, "5", 0},           {"7", "-2", 1, "9", 0},
      {"2147483647", "1", 0, "-2147483648", 0},
      {"-2147483648", "1", 1, "2147483647", 0},
      {"65536", "65536", 2, "0", 0},    {"-3", "5", 2, "-15", 0},
      {"7", "-2", 3, "-3", 0},          {"-7", "2", 3, "-3", 0},
      {"5", "0", 3, "0", 1},            {"-2147483648", "-1", 3, "-2147483648", 0},
      {"12", "0x0A", 4, "14", 0},       {"12", "10", 5, "8", 0},   {"12", "10", 6, "6", 0},
      {"0", "9", 7, "1", 0},            {"3", "0", 7, "0", 0},
      {"0", "0", 8, "0", 0},            {"0", "4", 8, "1", 0},
      {"2", "0", 9, "0", 0},            {"2", "-1", 9, "1", 0},
      {"7", "-2", 10, "1", 0},          {"-7", "2", 10, "-1", 0},
      {"5", "0", 10, "0", 1},           {"-2147483648", "-1", 10, "0", 0},
      {"1", "33", 11, "2", 0},          {"1", "31", 11, "-2147483648", 0},
      {"-8", "1", 12, "-4", 0},         {"-8", "-1", 12, "-1", 0},  // -1 & 31 = 31
      {"1024", "34", 12, "256", 0},
      {"42", "7", 13, "42", 0},         {"42", "7", -1, "42", 0},  {"42", "7", INT_MIN, "42", 0},
  };
  std::vector<std::pair<int32_t, int32_t>> refs;
  for (const Case &c : cases) refs.push_back({S(c.a), S(c.b)});
  ASSERT_EQ(b.Load(), 0);
  for (size_t i = 0; i < refs.size(); i++) {
    const Case &c = cases[i];
    // The error counter is reset so each case counts its own failures.
    gFlags[RF_ERROR] = 0;
    EXPECT_EQ(Run(OP_INT_OP, {6, refs[i].first, refs[i].second, c.op}), 0);
    EXPECT_STREQ(Var(6), c.result) << c.a << " op" << c.op << " " << c.b;
    EXPECT_EQ(gFlags[RF_ERROR], c.errors) << c.a << " op" << c.op << " " << c.b;
  }
}

TEST_F(Flow, OperandsMayBeTheOutput) {
  int32_t self = S(ScriptBuilder::VarCode(6));
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(6), "20");
  // Both operands are read before the result is written: 20 * 20 = 400.
  EXPECT_EQ(Run(OP_INT_OP, {6, self, self, 2}), 0);
  EXPECT_STREQ(Var(6), "400");
}

TEST_F(Flow, IntegerCompareSignedAndUnsigned) {
  int32_t minus = S("-1"), one = S("1"), oneHex = S("0x1");
  ASSERT_EQ(b.Load(), 0);
  struct Case {
    int32_t a, b, isUnsigned, result;
  } cases[] = {
      {minus, one, 0, 12}, {minus, one, 1, 13}, {one, minus, 0, 13}, {one, minus, 1, 12},
      {one, oneHex, 0, 11}, {one, oneHex, 1, 11},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(OP_INT_CMP, {c.a, c.b, 11, 12, 13, c.isUnsigned}), c.result);
}

TEST_F(Flow, IntegerFormats) {
  struct Case {
    const char *format, *value, *result;
  } cases[] = {
      {"%d", "-5", "-5"},          {"%i", "42", "42"},         {"%u", "-1", "4294967295"},
      {"%x", "255", "ff"},         {"%X", "255", "FF"},        {"%08X", "48879", "0000BEEF"},
      {"%-4d|", "7", "7   |"},     {"%#x", "16", "0x10"},      {"%.3d", "5", "005"},
      {"%c", "65", "A"},           {"%ld", "9", "9"},          {"100%% of %d", "3", "100% of 3"},
      {"v%lu.", "1", "v1."},
      // rejected: fail and clear
      {"%s", "1", nullptr},        {"%n", "1", nullptr},       {"%d%d", "1", nullptr},
      {"plain", "1", nullptr},     {"%", "1", nullptr},        {"%*d", "1", nullptr},
      {"%I64d", "1", nullptr},     {"%p", "1", nullptr},       {"%ls", "1", nullptr},
      {"%S", "1", nullptr},        {"%d%", "1", nullptr},      {"%%", "1", nullptr},
      {"%hs", "1", nullptr},
  };
  std::vector<std::pair<int32_t, int32_t>> refs;
  for (const Case &c : cases) refs.push_back({S(c.format), S(c.value)});
  ASSERT_EQ(b.Load(), 0);
  for (size_t i = 0; i < refs.size(); i++) {
    const Case &c = cases[i];
    gFlags[RF_ERROR] = 0;
    lstrcpyA(Var(6), "old");
    EXPECT_EQ(Run(OP_INT_FMT, {6, refs[i].first, refs[i].second}), 0);
    EXPECT_STREQ(Var(6), c.result ? c.result : "") << c.format;
    EXPECT_EQ(gFlags[RF_ERROR], c.result ? 0 : 1) << c.format;
  }
}

TEST_F(Flow, FormatOutputStaysInItsVariable) {
  // 900 literal characters plus a 1000-wide field exceed the variable. The output must stop at
  // TEXT_SIZE - 1 and keep its prefix.
  int32_t wide = S(std::string(900, 'w') + "%1000d"), value = S("1");
  ASSERT_EQ(b.Load(), 0);
  lstrcpyA(Var(7), "next");
  EXPECT_EQ(Run(OP_INT_FMT, {6, wide, value}), 0);
  EXPECT_LE(lstrlenA(Var(6)), TEXT_SIZE - 1);
  EXPECT_EQ(std::string(Var(6), 900), std::string(900, 'w'));
  EXPECT_STREQ(Var(7), "next");
}

// ------------------------------------------------------------------ stack

TEST_F(Flow, StackPushExchangePop) {
  int32_t a = S("A"), bText = S("B"), c = S("C"), fromVar = S(ScriptBuilder::VarCode(2) + "!");
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(Run(OP_STACK, {a, 0}), 0);
  EXPECT_EQ(Run(OP_STACK, {bText, 0}), 0);
  // A nonzero p2 exchanges the top with item p2, so pushing A then B and exchanging with item 1
  // puts A back on top.
  EXPECT_EQ(Run(OP_STACK, {0, 1, 1}), 0);  // exchange with item 1; p1 ignored
  ASSERT_EQ(StackDepth(), 2);
  EXPECT_STREQ(gStackTop->text, "A");
  EXPECT_STREQ(gStackTop->next->text, "B");
  // Each node is a global allocation of exactly one StackItem.
  EXPECT_EQ(GlobalSize(gStackTop), sizeof(StackItem));

  // Exchange beyond the stack: the error box (silent answer 1), then abort.
  EXPECT_EQ(Run(OP_STACK, {0, 0, 2}), EXEC_ABORT);
  EXPECT_EQ(Run(OP_STACK, {0, 0, -1}), EXEC_ABORT);
  EXPECT_STREQ(gStackTop->text, "A");
  EXPECT_EQ(StackDepth(), 2);

  lstrcpyA(Var(2), "v");
  // A pushed text is expanded first, so the variable code plus "!" stores "v!".
  EXPECT_EQ(Run(OP_STACK, {fromVar, 0}), 0);
  EXPECT_EQ(Run(OP_STACK, {c, 0}), 0);
  const char *expected[] = {"C", "v!", "A", "B"};
  for (const char *e : expected) {
    // Pops come out last-in first-out: C, v!, A, B.
    EXPECT_EQ(Run(OP_STACK, {3, 1}), 0);
    EXPECT_STREQ(Var(3), e);
  }
  EXPECT_EQ(gFlags[RF_ERROR], 0);
  // Empty: the pop fails and the output keeps its value; an exchange aborts.
  EXPECT_EQ(Run(OP_STACK, {3, 1}), 0);
  EXPECT_STREQ(Var(3), "B");
  EXPECT_EQ(gFlags[RF_ERROR], 1);
  // The exchange on an empty stack aborts without adding to the error counter, which stays at 1
  // from the failed pop until the bad variable raises it to 2.
  EXPECT_EQ(Run(OP_STACK, {0, 0, 1}), EXEC_ABORT);
  // A bad output variable fails and leaves the node on the stack.
  Run(OP_STACK, {a, 0});
  EXPECT_EQ(Run(OP_STACK, {VAR_COUNT, 1}), 0);
  EXPECT_EQ(StackDepth(), 1);
  EXPECT_EQ(gFlags[RF_ERROR], 2);
}

TEST_F(Flow, ExchangeErrorAbortsTheSequence) {
  // The abort ends the sequence at once, so Mark(1) never runs and no error is counted.
  b.Emit(OP_STACK, 0, 0, 1);  // 0: exchange on an empty stack
  Mark(1);
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(RunSequence(0, 0), EXEC_ABORT);
  EXPECT_EQ(Trace(), "");
  EXPECT_EQ(gFlags[RF_ERROR], 0);
}

}  // namespace
