// The fuzz driver: a Windows program built with the runtime's own code and an
// instruction budget (SATCHEL_INSTRUCTION_BUDGET). Each iteration mutates a
// base setup, structurally (header fields, blocks, records, instructions,
// strings, item lengths, then re-encoded with a correct CRC) or at random
// (bytes of the file, with or without the CRC fixed, truncation, the payload
// header), loads it with LoadPayloadFrom, moves the header item so that it
// ends at an inaccessible page, and runs it silently through StartInterface
// inside a sandboxed scratch directory. A crash (any unhandled exception: a
// read past the header item faults on the guard page) or a run that outlasts
// the time limit saves the input under the findings directory and ends the
// process with 3 (crash) or 4 (hang); scripts/fuzz.sh resumes after it.
//
// fuzz_driver --work DIR --findings DIR --base SETUP... [--seed S] [--start N]
//             [--count N] [--budget INSTRUCTIONS] [--hang SECONDS]
// fuzz_driver --work DIR --findings DIR --base SETUP --replay FILE   runs FILE once
// Iteration i is made from (seed, i) alone, so any finding can be replayed
// with --start i --count 1.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/state.h"
#include "format/codec.h"
#include "format/payload.h"
#include "image/setup_image.h"
#include "literal_lzma.h"
#include "payload/payload.h"
#include "sandbox.h"
#include "script/header.h"
#include "ui/ui.h"
#include "../../helpers/remove_tree.h"

#include <commctrl.h>
#include <ole2.h>

extern int32_t gInstructionBudget;

namespace {

typedef std::vector<uint8_t> Bytes;

struct Base {
  Bytes file;      // the setup as built
  Bytes prefix;    // bytes before the PayloadHeader
  Bytes plain;     // the decompressed stream
  uint32_t flags;  // the PayloadHeader's flags
  uint32_t headerSize;
};

std::vector<Base> gBases;
std::string gWork, gFindings, gInput, gTemp;
Bytes gCurrent;  // the input of the running iteration, for a finding
volatile LONG gIteration = -1;
volatile DWORD gIterationStart;
uint64_t gSeed = 1;
DWORD gHangMs = 120000;

uint32_t Le32(const Bytes &b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t)b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24 : 0;
}
void Put32(Bytes &b, size_t at, uint32_t v) {
  if (at + 4 > b.size()) return;
  for (int k = 0; k < 4; k++) b[at + k] = (uint8_t)(v >> 8 * k);
}

bool WriteFileBytes(const std::string &path, const Bytes &bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = bytes.empty() || WriteFile(f, bytes.data(), (DWORD)bytes.size(), &done, 0);
  CloseHandle(f);
  return ok && done == bytes.size();
}

Bytes ReadFileBytes(const std::string &path) {
  Bytes out;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (f == INVALID_HANDLE_VALUE) return out;
  out.resize(GetFileSize(f, 0));
  DWORD done = 0;
  if (!out.empty()) ReadFile(f, out.data(), (DWORD)out.size(), &done, 0);
  out.resize(done);
  CloseHandle(f);
  return out;
}

// ------------------------------------------------------------ findings
void SaveFinding(const char *kind, LONG iteration, const char *detail) {
  gSandboxOpen = true;
  char name[MAX_PATH];
  wsprintfA(name, "%s\\%s-%lu-%ld.exe", gFindings.c_str(), kind, (unsigned long)gSeed, iteration);
  WriteFileBytes(name, gCurrent);
  printf("FINDING\t%s\t%ld\t%s\t%s\n", kind, iteration, name, detail);
  fflush(stdout);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS *e) {
  char detail[128];
  wsprintfA(detail, "exception %08lx at %p", e->ExceptionRecord->ExceptionCode, e->ExceptionRecord->ExceptionAddress);
  SaveFinding("crash", gIteration, detail);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Wall time, since a hang may wait without using the processor; the limit
// is generous because the driver runs niced on a shared machine. The run is
// the same one at both ends of the check, or there is no hang.
DWORD WINAPI Watchdog(void *) {
  for (;;) {
    Sleep(500);
    LONG i = gIteration;
    DWORD started = gIterationStart;
    if (i >= 0 && GetTickCount() - started > gHangMs && i == gIteration && started == gIterationStart) {
      SaveFinding("hang", i, "run outlasted the time limit");
      TerminateProcess(GetCurrentProcess(), 4);
    }
  }
}

// A script's message box that waits for an answer gets its first button.
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = (HWND)wParam;
    char cls[16];
    if (GetClassNameA(box, cls, sizeof cls) && !lstrcmpA(cls, "#32770"))
      for (int id : {IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE})
        if (GetDlgItem(box, id)) {
          PostMessageA(box, WM_COMMAND, id, 0);
          break;
        }
  }
  return CallNextHookEx(0, code, wParam, lParam);
}

// ------------------------------------------------------------ mutation
typedef std::mt19937 Rng;

uint32_t Edge(Rng &r, uint32_t hint) {
  static const uint32_t kEdges[] = {0, 1, 2, 3, 4, 7, 8, 28, 39, 40, 41, 64, 255, 256, 287, 288, 1023, 1024,
                                    1048, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                                    0xFFFFFFFEu, 0xFFFFFFD8u, 0xFFFFFF00u};
  switch (r() % 4) {
    case 0: return kEdges[r() % (sizeof kEdges / sizeof *kEdges)];
    case 1: return hint + (uint32_t)((int)(r() % 9) - 4);
    case 2: return (uint32_t)-(int32_t)(1 + r() % 40);  // language strings, jump targets via variables
    default: return r();
  }
}

// Offsets inside the plain stream: the header item starts at 4.
struct Layout {
  uint32_t item;  // item length
  uint32_t block[BLOCK_COUNT], count[BLOCK_COUNT];
  uint32_t langSize;
};

Layout ReadLayout(const Bytes &p) {
  Layout l = {};
  l.item = Le32(p, 0);
  for (int b = 0; b < BLOCK_COUNT; b++) {
    l.block[b] = Le32(p, 4 + 4 + 8 * b);
    l.count[b] = Le32(p, 4 + 8 + 8 * b);
  }
  l.langSize = Le32(p, 4 + offsetof(ScriptHeader, langTableSize));
  return l;
}

// A position inside block b's records (plain-stream offset), or 0.
size_t RecordField(Rng &r, const Bytes &p, const Layout &l, int b, uint32_t recordSize, uint32_t fieldBytes) {
  uint32_t count = l.count[b];
  if (b == BLOCK_INSTRUCTIONS || b == BLOCK_CTLCOLORS) count = (l.item > l.block[b] ? (l.item - l.block[b]) / recordSize : 0);
  if (!count || !recordSize) return 0;
  size_t at = 4 + (size_t)l.block[b] + (size_t)(r() % count) * recordSize + (r() % (fieldBytes / 4)) * 4;
  return at + 4 <= p.size() ? at : 0;
}

void MutateStructure(Rng &r, Bytes &p, uint32_t &headerSize) {
  Layout l = ReadLayout(p);
  int steps = 1 + r() % 3;
  for (int s = 0; s < steps; s++) {
    size_t at = 0;
    uint32_t hint = 0;
    switch (r() % 12) {
      case 0:  // a fixed field of the header
        at = 4 + (r() % (sizeof(ScriptHeader) / 4)) * 4;
        break;
      case 1: {  // a block's offset or count: outside, overlapping, off by a little
        int b = r() % BLOCK_COUNT;
        at = 4 + 4 + 8 * b + (r() % 2) * 4;
        hint = r() % 2 ? l.block[r() % BLOCK_COUNT] : l.item;
        break;
      }
      case 2:
      case 3:
      case 4: {  // an instruction's opcode or operand
        at = RecordField(r, p, l, BLOCK_INSTRUCTIONS, sizeof(Instruction), sizeof(Instruction));
        uint32_t instructions = l.item > l.block[BLOCK_INSTRUCTIONS] ? (l.item - l.block[BLOCK_INSTRUCTIONS]) / 28 : 0;
        hint = r() % 2 ? instructions : l.item - l.block[BLOCK_STRINGS];
        if (at && r() % 4 == 0) {  // a whole instruction with a new opcode
          at -= (at - 4 - l.block[BLOCK_INSTRUCTIONS]) % 28;
          Put32(p, at, 1 + r() % 70);
          at = 0;
        }
        break;
      }
      case 5:  // a section record's fields
        at = RecordField(r, p, l, BLOCK_SECTIONS, sizeof(SectionRecord), 24);
        hint = l.count[BLOCK_INSTRUCTIONS];
        break;
      case 6:  // a page record
        at = RecordField(r, p, l, BLOCK_PAGES, sizeof(PageRecord), sizeof(PageRecord));
        break;
      case 7: {  // a language table: its id, its fields, its string offsets
        if (!l.langSize || !l.count[BLOCK_LANGTABLES]) break;
        size_t table = 4 + (size_t)l.block[BLOCK_LANGTABLES] + (r() % l.count[BLOCK_LANGTABLES]) * l.langSize;
        at = table + 2 + (r() % (l.langSize > 6 ? (l.langSize - 2) / 4 : 1)) * 4;
        if (at + 4 > p.size()) at = 0;
        hint = l.item - l.block[BLOCK_STRINGS];
        break;
      }
      case 8:
      case 9: {  // string codes and stray bytes inside the strings block
        size_t start = 4 + (size_t)l.block[BLOCK_STRINGS], end = 4 + (size_t)l.item;
        if (start >= end || end > p.size()) break;
        size_t k = start + r() % (end - start);
        p[k] = r() % 2 ? (uint8_t)(252 + r() % 4) : (uint8_t)r();
        if (k + 1 < end && r() % 2) p[k + 1] = (uint8_t)(r() % 3 == 0 ? 0 : 0x80 | r());
        break;
      }
      case 10: {  // a data item's length word, or the header item's
        uint32_t base = 4 + l.item, pos = base;
        std::vector<uint32_t> items;
        while (pos + 4 <= p.size() && items.size() < 64) {
          items.push_back(pos);
          int32_t len = (int32_t)Le32(p, pos);
          if (len < 0) len = 0;
          if ((uint64_t)pos + 4 + (uint32_t)len > p.size()) break;
          pos += 4 + len;
        }
        at = r() % 4 == 0 || items.empty() ? 0 : items[r() % items.size()];
        hint = Le32(p, at);
        if (!at) {
          if (r() % 2) headerSize = Edge(r, headerSize);
          else Put32(p, 0, Edge(r, l.item));
        }
        break;
      }
      default: {  // random bytes anywhere in the stream
        int n = 1 + r() % 8;
        for (int k = 0; k < n && !p.empty(); k++) p[r() % p.size()] ^= (uint8_t)(1 + r() % 255);
        break;
      }
    }
    if (at && at + 4 <= p.size()) Put32(p, at, Edge(r, hint ? hint : Le32(p, at)));
  }
  if (r() % 16 == 0 && p.size() > 8) p.resize(r() % p.size());  // the stream ends early
}

void MutateFile(Rng &r, const Base &b, Bytes &f) {
  size_t h = b.prefix.size();
  bool fixCrc = r() % 3 != 0;
  switch (r() % 5) {
    case 0:
    case 1: {  // bytes after the prefix
      int n = 1 + r() % 6;
      for (int k = 0; k < n; k++) f[h + r() % (f.size() - h)] ^= (uint8_t)(1 + r() % 255);
      break;
    }
    case 2:  // the payload header's fields
      Put32(f, h + 4 * (r() % 7), Edge(r, Le32(f, h + 4 * (r() % 7))));
      break;
    case 3:  // the stream's properties: lc/lp/pb and the dictionary size
      if (r() % 2) f[h + 28] = (uint8_t)r();
      else Put32(f, h + 29, Edge(r, Le32(f, h + 29)));
      break;
    default:  // truncation or trailing bytes
      if (r() % 2) f.resize(h + r() % (f.size() - h));
      else f.insert(f.end(), 1 + r() % 600, (uint8_t)r());
      fixCrc = false;
      break;
  }
  if (fixCrc && f.size() >= h + 32) {
    uint32_t total = Le32(f, h + 24), flags = Le32(f, h);
    if (!(flags & PH_NO_CRC) && total >= 32 && h + total <= f.size())
      Put32(f, h + total - 4, satchel::PayloadCrc(f.data(), h, h + total - 4));
  }
}

Bytes MakeInput(Rng &r) {
  const Base &b = gBases[r() % gBases.size()];
  if (r() % 10 < 4) {
    Bytes f = b.file;
    MutateFile(r, b, f);
    return f;
  }
  Bytes plain = b.plain;
  uint32_t headerSize = b.headerSize;
  MutateStructure(r, plain, headerSize);
  Bytes compressed = literal_lzma::Encode(plain.data(), plain.size());
  uint32_t flags = b.flags & ~(uint32_t)PH_NO_CRC;
  if (r() % 16 == 0) flags |= PH_NO_CRC;
  return satchel::FramePayload(b.prefix, compressed, flags, headerSize);
}

// ------------------------------------------------------------ one run
enum Outcome { REFUSED, SUCCEEDED, FAILED, OUTCOMES };
const char *kOutcomeNames[] = {"refused", "succeeded", "failed"};

// The header item moved to the end of a page followed by an inaccessible one.
struct Guarded {
  uint8_t *region = 0;
  ~Guarded() {
    if (region) VirtualFree(region, 0, MEM_RELEASE);
  }
  uint8_t *Place(const uint8_t *item, uint32_t size) {
    size_t page = 4096, bytes = (size_t)size + HEADER_GUARD_BYTES, pages = (bytes + page - 1) / page;
    region = (uint8_t *)VirtualAlloc(0, (pages + 1) * page, MEM_COMMIT, PAGE_READWRITE);
    if (!region) return 0;
    DWORD old;
    VirtualProtect(region + pages * page, page, PAGE_NOACCESS, &old);
    uint8_t *at = region + pages * page - bytes;
    memcpy(at, item, bytes);
    return at;
  }
};

// Milliseconds spent writing inputs, loading, running scripts and cleaning up.
DWORD gPhaseMs[4];
enum { PHASE_WRITE, PHASE_LOAD, PHASE_RUN, PHASE_CLEAN };

Outcome RunOne(int32_t budget) {
  DWORD t0 = GetTickCount();
  // Every subsystem as a new process has it (the last run's script handles
  // closed too).
  ResetRuntimeState();
  gMainWindow = gBackgroundWindow = 0;
  lstrcpyA(gCaption, kCaptionDefault);
  CreateDirectoryA(gTemp.c_str(), 0);
  CopyBounded(gVars[VAR_TEMP], (gTemp + "\\").c_str());
  CopyBounded(gVars[VAR_CMDLINE], ("\"" + gInput + "\" /S").c_str());
  SetCurrentDirectoryA(gTemp.c_str());
  Outcome outcome = REFUSED;
  Guarded guard;
  const char *refused = LoadPayloadFrom(gInput.c_str(), PH_SILENT);
  DWORD t1 = GetTickCount();
  gPhaseMs[PHASE_LOAD] += t1 - t0;
  if (!refused) {
    uint8_t *old = gScript.base, *moved = guard.Place(old, gScript.size);
    if (moved && PrepareScriptHeader(moved, gScript.size, PH_SILENT, gScript.dataBase) == 0) {
      GlobalFree(old);
      gInstructionBudget = budget;
      outcome = StartInterface() ? FAILED : SUCCEEDED;
    }
  }
  DWORD t2 = GetTickCount();
  gPhaseMs[PHASE_RUN] += t2 - t1;
  ClosePayloadFiles();
  if (gBackgroundWindow) DestroyWindow(gBackgroundWindow);
  UnregisterClassA("_Vb", gInstance);
  while (StackItem *top = gStackTop) {
    gStackTop = top->next;
    GlobalFree(top);
  }
  gScript = LoadedScript{};
  SetCurrentDirectoryA(gWork.c_str());
  // A refused file left nothing behind: its stream file, if made, was
  // deleted on close.
  if (outcome != REFUSED) RemoveTree(gTemp);
  gPhaseMs[PHASE_CLEAN] += GetTickCount() - t2;
  return outcome;
}

bool LoadBase(const char *path) {
  Base b;
  b.file = ReadFileBytes(path);
  satchel::PayloadInfo info = satchel::LocatePayload(b.file.data(), b.file.size());
  if (!info.found || !info.error.empty()) return false;
  satchel::DecodeResult d = satchel::DecompressStream(b.file.data() + info.streamStart,
                                                      info.streamEnd - info.streamStart, 64 << 20);
  if (!d.complete) return false;
  b.plain = d.out;
  b.flags = info.header.flags;
  b.headerSize = info.header.scriptHeaderSize;
  // The loader never looks inside the prefix: one block instead of the
  // runtime's image makes every iteration's file, scan and CRC small.
  b.prefix.assign(PAYLOAD_ALIGN, 0);
  b.prefix[0] = 'M', b.prefix[1] = 'Z';
  Bytes compressed(b.file.begin() + info.streamStart, b.file.begin() + info.streamEnd);
  b.file = satchel::FramePayload(b.prefix, compressed, b.flags, b.headerSize);
  gBases.push_back(b);
  return true;
}

std::string FullPath(const char *path) {
  char full[MAX_PATH];
  GetFullPathNameA(path, sizeof full, full, 0);
  return full;
}

}  // namespace

int main(int argc, char **argv) {
  long start = 0, count = 1000;
  int32_t budget = 20000;
  std::vector<const char *> bases;
  const char *replay = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--work") gWork = FullPath(argv[i + 1]);
    else if (a == "--findings") gFindings = FullPath(argv[i + 1]);
    else if (a == "--base") bases.push_back(argv[i + 1]);
    else if (a == "--seed") gSeed = strtoull(argv[i + 1], 0, 10);
    else if (a == "--start") start = atol(argv[i + 1]);
    else if (a == "--count") count = atol(argv[i + 1]);
    else if (a == "--budget") budget = atol(argv[i + 1]);
    else if (a == "--hang") gHangMs = 1000 * (DWORD)atol(argv[i + 1]);
    else if (a == "--replay") replay = argv[i + 1];
  }
  if (gWork.empty() || gFindings.empty() || bases.empty()) {
    fprintf(stderr, "usage: fuzz_driver --work DIR --findings DIR --base SETUP... [--seed S] [--start N] [--count N]\n");
    return 1;
  }
  for (const char *b : bases)
    if (!LoadBase(b)) {
      fprintf(stderr, "fuzz_driver: %s is no loadable setup\n", b);
      return 1;
    }
  CreateDirectoryA(gWork.c_str(), 0);
  CreateDirectoryA(gFindings.c_str(), 0);
  gInput = gWork + "\\input.exe";
  gTemp = gWork + "\\t";
  if (!InstallSandbox(gWork.c_str())) {
    fprintf(stderr, "fuzz_driver: the sandbox could not be installed\n");
    return 1;
  }
  InitThreadContexts();
  gInstallerFile = gStreamFile = INVALID_HANDLE_VALUE;  // as the entry point sets them
  gInstance = GetModuleHandleA(0);
  InitCommonControls();
  OleInitialize(0);
  SetUnhandledExceptionFilter(OnCrash);
  SetWindowsHookExA(WH_CBT, AnswerBoxes, 0, GetCurrentThreadId());
  CreateThread(0, 0, Watchdog, 0, 0, 0);

  if (replay) {
    gCurrent = ReadFileBytes(replay);
    gSandboxOpen = true;
    WriteFileBytes(gInput, gCurrent);
    gSandboxOpen = false;
    gIterationStart = GetTickCount();
    gIteration = 0;
    printf("REPLAY\t%s\n", kOutcomeNames[RunOne(budget)]);
    return 0;
  }
  long outcomes[OUTCOMES] = {};
  DWORD began = GetTickCount();
  for (long i = start; i < start + count; i++) {
    Rng r((uint32_t)(gSeed * 2654435761u) ^ (uint32_t)i * 40503u ^ (uint32_t)(i >> 16));
    DWORD written0 = GetTickCount();
    gCurrent = MakeInput(r);
    gSandboxOpen = true;
    bool written = WriteFileBytes(gInput, gCurrent);
    gSandboxOpen = false;
    if (!written) {
      fprintf(stderr, "fuzz_driver: cannot write %s\n", gInput.c_str());
      return 1;
    }
    gIterationStart = GetTickCount();
    gPhaseMs[PHASE_WRITE] += gIterationStart - written0;
    gIteration = i;
    outcomes[RunOne(budget)]++;
    gIteration = -1;
    if ((i - start + 1) % 1000 == 0 || i + 1 == start + count) {
      DWORD ms = GetTickCount() - began;
      printf("PROGRESS\t%ld\t%ld\t%lu", i + 1, i - start + 1, (unsigned long)ms);
      for (int k = 0; k < OUTCOMES; k++) printf("\t%s=%ld", kOutcomeNames[k], outcomes[k]);
      printf("\tms:make+write=%lu,load=%lu,run=%lu,clean=%lu", gPhaseMs[0], gPhaseMs[1], gPhaseMs[2], gPhaseMs[3]);
      printf("\n");
      fflush(stdout);
    }
  }
  return 0;
}
