/* Decodes one raw LZMA stream (properties first) in memory with liblzma's
 * raw LZMA1 decoder and with LzmaDec, alternately, inside one process:
 *   decoder_bench STREAM ROUNDS [lzmadec]
 * Both are fed 16 KB input chunks as the runtime feeds them; liblzma writes
 * into a 32 KB output buffer, LzmaDec into its own dictionary. Prints
 * "name round seconds bytes" lines for bench/decoders.py. With "lzmadec",
 * only LzmaDec runs: bench/peers.py times the whole process against 7-Zip. */
#include <windows.h>
#include <stdio.h>
#include <lzma.h>
#include "LzmaDec.h"

enum { IN_CHUNK = 16384, OUT_CHUNK = 32768 };

static double Now(void) {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return (double)t.QuadPart / (double)f.QuadPart;
}

static unsigned long long Liblzma(const unsigned char *s, size_t n) {
  static unsigned char out[OUT_CHUNK];
  lzma_stream z = LZMA_STREAM_INIT;
  lzma_options_lzma o;
  unsigned d = s[0];
  memset(&o, 0, sizeof o);
  o.lc = d % 9; d /= 9; o.lp = d % 5; o.pb = d / 5;
  o.dict_size = s[1] | s[2] << 8 | s[3] << 16 | (unsigned)s[4] << 24;
  lzma_filter f[2] = {{LZMA_FILTER_LZMA1, &o}, {LZMA_VLI_UNKNOWN, 0}};
  if (lzma_raw_decoder(&z, f) != LZMA_OK) return 0;
  unsigned long long total = 0;
  size_t pos = 5;
  for (;;) {
    size_t chunk = n - pos < IN_CHUNK ? n - pos : IN_CHUNK;
    z.next_in = s + pos; z.avail_in = chunk; pos += chunk;
    do {
      z.next_out = out; z.avail_out = OUT_CHUNK;
      lzma_ret r = lzma_code(&z, LZMA_RUN);
      total += OUT_CHUNK - z.avail_out;
      if (r == LZMA_STREAM_END) goto end;
      if (r != LZMA_OK) { total = 0; goto end; }
    } while (z.avail_in || !z.avail_out);
    if (!chunk) break;
  }
end:
  lzma_end(&z);
  return total;
}

static void *Alloc(ISzAllocPtr p, size_t size) { (void)p; return GlobalAlloc(GMEM_FIXED, size); }
static void Free(ISzAllocPtr p, void *a) { (void)p; if (a) GlobalFree(a); }
static const ISzAlloc kAlloc = {Alloc, Free};

static unsigned long long Lzmadec(const unsigned char *s, size_t n) {
  CLzmaDec d;
  LzmaDec_CONSTRUCT(&d);
  if (LzmaDec_Allocate(&d, s, LZMA_PROPS_SIZE, &kAlloc) != SZ_OK) return 0;
  LzmaDec_Init(&d);
  unsigned long long total = 0;
  size_t pos = 5;
  for (;;) {
    size_t chunk = n - pos < IN_CHUNK ? n - pos : IN_CHUNK, used = 0;
    pos += chunk;
    for (;;) {
      if (d.dicPos == d.dicBufSize) d.dicPos = 0;
      size_t start = d.dicPos, inLen = chunk - used;
      ELzmaStatus status;
      SRes r = LzmaDec_DecodeToDic(&d, d.dicBufSize, s + pos - chunk + used, &inLen, LZMA_FINISH_ANY, &status);
      used += inLen;
      total += d.dicPos - start;
      if (r != SZ_OK) { total = 0; goto end; }
      if (status == LZMA_STATUS_FINISHED_WITH_MARK) goto end;
      if (used == chunk && d.dicPos < d.dicBufSize) break;
    }
    if (!chunk) break;
  }
end:
  LzmaDec_Free(&d, &kAlloc);
  return total;
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  HANDLE f = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  DWORD size = GetFileSize(f, 0), got;
  unsigned char *s = VirtualAlloc(0, size, MEM_COMMIT, PAGE_READWRITE);
  if (!ReadFile(f, s, size, &got, 0) || got != size) return 3;
  CloseHandle(f);
  int rounds = atoi(argv[2]), both = argc < 4 || strcmp(argv[3], "lzmadec");
  for (int r = 0; r < rounds; r++) {
    double t = Now();
    if (both) {
      unsigned long long a = Liblzma(s, size);
      printf("liblzma %d %.6f %llu\n", r, Now() - t, a);
      t = Now();
    }
    unsigned long long b = Lzmadec(s, size);
    printf("lzmadec %d %.6f %llu\n", r, Now() - t, b);
    fflush(stdout);
  }
  return 0;
}
