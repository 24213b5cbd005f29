// Shared fixture of the engine and flow-instruction tests: a script builder,
// a trace of executed instructions and the string stack cleaned up.
#ifndef SATCHEL_TEST_ENGINE_FIXTURE_H
#define SATCHEL_TEST_ENGINE_FIXTURE_H

#include <string>
#include <vector>

#include "script_builder.h"

// The detail log's list, hidden: records the lines that LogDetail adds.
struct DetailLogCapture {
  HWND list;
  DetailLogCapture() {
    InitCommonControls();
    list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 300, 200, 0, 0, 0, 0);
    AttachDetailLog(list, 0);
  }
  ~DetailLogCapture() {
    AttachDetailLog(0, 0);
    DestroyWindow(list);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
      char text[2 * TEXT_SIZE] = "";
      LVITEMA item = {};
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)i, (LPARAM)&item);
      lines.push_back(text);
    }
    return lines;
  }
  void Clear() const { SendMessageA(list, LVM_DELETEALLITEMS, 0, 0); }
};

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
    b = ScriptBuilder();
    // Silent (loading sets the flag from the header): a box that would wait
    // for an answer is never shown.
    b.header.flags |= SH_SILENT;
    gFlags[RF_SILENT] = SH_SILENT;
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
