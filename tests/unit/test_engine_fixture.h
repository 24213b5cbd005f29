// Shared fixture of the engine and flow-instruction tests: a script builder,
// a trace of executed instructions and the string stack cleaned up.
#ifndef SATCHEL_TEST_ENGINE_FIXTURE_H
#define SATCHEL_TEST_ENGINE_FIXTURE_H

#include <string>

#include "script_builder.h"
#include "interp/handlers.h"

// Interim: the file-system family (interp/files*.cpp) is being written
// elsewhere. Until it lands, stand-ins keep these tests linkable.
#if __has_include("interp/files.cpp")
#define SATCHEL_WEAK_files(name)
#else
#define SATCHEL_WEAK_files(name) \
  int32_t Exec_##name(ExecFrame *f) { f->failures = 1; return 0; }
#endif
#define SATCHEL_WEAK_flow(name)
#define SATCHEL_WEAK_registry(name)
#define SATCHEL_WEAK_process(name)
#define SATCHEL_WEAK_fileio(name)
#define SATCHEL_WEAK_window(name)
#define SATCHEL_WEAK_uninst(name)
#define SATCHEL_WEAK_none(name)
#define SATCHEL_WEAK_ENTRY(num, name, family, kinds) SATCHEL_WEAK_##family(name)
SATCHEL_OPCODES(SATCHEL_WEAK_ENTRY)
#undef SATCHEL_WEAK_ENTRY

struct EngineFixture : ::testing::Test {
  ScriptBuilder b;

  static int StackDepth() {
    int n = 0;
    for (StackItem *i = gStackTop; i; i = i->next) n++;
    return n;
  }
  static void FreeStack() {
    while (StackItem *i = gStackTop) {
      gStackTop = i->next;
      GlobalFree(i);
    }
  }
  void Reset() {
    FreeStack();
    ResetRuntimeState();
    gMainWindow = 0;
    Ctx()->callDepth = 0;
    gFlags[RF_SILENT] = SH_SILENT;  // a box that would wait is never shown
    b = ScriptBuilder();
  }
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // An instruction that appends the text k to variable 1: the trace of what ran.
  int Mark(int k) {
    return b.Emit(OP_STR_COPY, 1, b.Str(ScriptBuilder::VarCode(1) + std::to_string(k)));
  }
  static std::string Trace() { return Var(1); }

  // A hidden progress bar with the range 0..max.
  static HWND ProgressBar(int max) {
    InitCommonControls();
    HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_POPUP, 0, 0, 100, 10, 0, 0, 0, 0);
    SendMessageA(bar, PBM_SETRANGE32, 0, max);
    return bar;
  }
};

#endif
