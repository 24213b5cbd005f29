// The script's string stack: push, pop and exchange. Nodes are global-heap
// blocks shared with plug-ins, which push and pop the same layout.
#include "../../format/numbers.h"
#include "../base/state.h"
#include "../script/text.h"
#include "../startup/startup.h"
#include "engine.h"
#include "handlers.h"

static_assert(sizeof(StackItem) == 1028, "plug-ins share the node layout");

int32_t Exec_OP_STACK(ExecFrame *f) {
  uint32_t depth = (uint32_t)f->p[2];
  if (depth) {
    StackItem *top = gStackTop, *item = top;
    for (uint32_t k = 0; item && k < depth; k++) item = item->next;
    if (!item) {
      ShowMessageBox(ExpandString(0, LANG_REF(LS_FATAL_SCRIPT_ERROR)), MSGBOX_FATAL);
      return EXEC_ABORT;
    }
    char *swap = ParamBuffer(0);
    lstrcpynA(swap, top->text, TEXT_SIZE);
    lstrcpynA(top->text, item->text, TEXT_SIZE);
    lstrcpynA(item->text, swap, TEXT_SIZE);
    return 0;
  }
  if (!f->p[1]) {
    // Push; without memory for a node the instruction fails.
    StackItem *node = (StackItem *)GlobalAlloc(GPTR, sizeof(StackItem));
    if (!node) {
      f->failures = 1;
      return 0;
    }
    ExpandString(node->text, f->p[0]);
    node->next = gStackTop;
    gStackTop = node;
    return 0;
  }
  // Pop; an empty stack or a bad output variable fails and keeps the stack.
  StackItem *node = gStackTop;
  if (!node) {
    f->failures = 1;
    return 0;
  }
  char *out = OutVar(f, f->p[0]);
  if (!out) return 0;
  lstrcpynA(out, node->text, TEXT_SIZE);
  gStackTop = node->next;
  GlobalFree(node);
  return 0;
}
