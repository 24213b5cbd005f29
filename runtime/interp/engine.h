// The execution engine: instruction dispatch, sequences and callbacks, and
// the run-time state instructions share.
#ifndef SATCHEL_ENGINE_H
#define SATCHEL_ENGINE_H

struct StackItem {
  StackItem *next;
  char text[TEXT_SIZE];
};

// One executing instruction: a copy of its words, its failure count and the
// main window captured when it started.
struct ExecFrame {
  int32_t opcode;
  int32_t p[6];
  int32_t failures;
  HWND mainWindow;
};

typedef int32_t (*OpHandler)(ExecFrame *f);

extern int32_t gFlags[RF_COUNT];
extern StackItem *gStackTop;
extern int32_t gStatusMode, gSavedStatusMode;
extern volatile int32_t gQuitRequested;
extern int32_t gProgressPos, gProgressTotal;

// Flag index checked: null outside the table.
int32_t *Flag(int32_t index);

int32_t ExecuteInstruction(const Instruction *instruction);
int32_t __stdcall RunSequence(int32_t start, HWND progress);
int32_t RunCallback(int k);

// Helpers shared by the handlers.
// Stores v in decimal into variable n; false (and a failure) when n is bad.
bool StoreNumber(ExecFrame *f, int32_t n, int32_t v);
// Variable n for output, counting a failure when n is outside the table.
char *OutVar(ExecFrame *f, int32_t n);

#endif
