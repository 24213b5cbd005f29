// Times the runtime's payload layer on one setup image, inside Wine:
//   crc     Crc32Update over an in-memory buffer
//   read, readcrc  the verification loop's reads alone, and with the CRC
//   verify  LoadPayloadFrom (scan, CRC of the whole payload, script header)
//   decode  every data item after the header, copied to NUL
// Prints "name seconds bytes" lines for bench/payload.sh to turn into ratios.
#include <stdio.h>

#include "base/context.h"
#include "base/state.h"
#include "payload/crc32.h"
#include "payload/payload.h"

static double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return (double)t.QuadPart / (double)f.QuadPart;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  InitThreadContexts();
  GetTempPathA(TEXT_SIZE, gVars[VAR_TEMP]);

  const uint32_t kCrcBytes = 64 << 20;
  uint8_t *buffer = (uint8_t *)VirtualAlloc(0, kCrcBytes, MEM_COMMIT, PAGE_READWRITE);
  for (uint32_t i = 0; i < kCrcBytes; i++) buffer[i] = (uint8_t)(i * 2654435761u >> 13);
  Crc32Update(0, buffer, 1);  // tables built outside the timing
  struct {
    const char *name;
    uint32_t (*crc32)(uint32_t, const void *, uint32_t);
  } paths[] = {{"crc", Crc32Update}, {"crc-portable", Crc32Portable},
               {"crc-folding", Crc32FoldingAvailable() ? Crc32Folding : 0}};
  double t0;
  for (auto &path : paths) {
    if (!path.crc32) continue;
    t0 = Now();
    volatile uint32_t crc = 0;
    for (int pass = 0; pass < 4; pass++) crc = path.crc32(crc, buffer + pass, kCrcBytes - 4);
    printf("%s %.6f %u\n", path.name, Now() - t0, 4 * (kCrcBytes - 4));
  }

  // The verification loop as LoadPayloadFrom runs it (32 KB ReadFile blocks,
  // each through Crc32Update) against the same reads alone; in turn, three
  // times each, so that neither meets a colder cache than the other. The
  // best of each is printed.
  static uint8_t block[PAYLOAD_SCAN_BLOCK];
  double best[2] = {1e9, 1e9};
  uint64_t readTotal = 0;
  for (int turn = 0; turn < 6; turn++) {
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    DWORD got;
    uint32_t crc = 0;
    readTotal = 0;
    t0 = Now();
    if (turn & 1) {
      while (ReadFile(file, block, sizeof block, &got, 0) && got) {
        crc = Crc32Update(crc, block, got);
        readTotal += got;
      }
    } else {
      while (ReadFile(file, block, sizeof block, &got, 0) && got) readTotal += got;
    }
    double t = Now() - t0;
    if (t < best[turn & 1]) best[turn & 1] = t;
    CloseHandle(file);
    static volatile uint32_t kept;
    kept = crc;  // the CRC is used: the loop cannot be dropped
  }
  printf("read %.6f %llu\n", best[0], (unsigned long long)readTotal);
  printf("readcrc %.6f %llu\n", best[1], (unsigned long long)readTotal);

  HANDLE exe = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  uint32_t fileSize = GetFileSize(exe, 0);
  CloseHandle(exe);
  t0 = Now();
  const char *message = LoadPayloadFrom(argv[1], PH_SILENT);
  double verify = Now() - t0;
  if (message) {
    printf("load failed\n");
    return 1;
  }
  printf("verify %.6f %u\n", verify, fileSize);

  HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, 0, 0, OPEN_EXISTING, 0, 0);
  uint64_t total = 0;
  int items = 0, n;
  t0 = Now();
  // Items back to back: offset -1 reads the one after the last; past the end
  // marker the stream answers -3.
  while ((n = ReadDataItem(-1, nul, 0, 0)) >= 0) {
    total += n + 4;
    items++;
  }
  double decode = Now() - t0;
  printf("decode %.6f %llu\n", decode, (unsigned long long)(StreamDecompressedCount()));
  printf("items %d end %d\n", items, n);
  return n == STREAM_DATA ? 0 : 1;
}
