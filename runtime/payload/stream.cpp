// The payload stream: one LZMA stream decompressed lazily, in order, into the
// delete-on-close stream file, and the data items read back out of it.
#include "../../format/lzma_props.h"
#include "../../format/ui_ids.h"
#include "../base/invariant.h"
#include "../base/messages.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/header.h"
#include "payload.h"
#include "stream_state.h"

PayloadStream gStream;

bool ReadExact(HANDLE file, void *buffer, uint32_t length) {
  DWORD done;
  return ReadFile(file, buffer, length, &done, 0) && done == length;
}

bool WriteExact(HANDLE file, const void *buffer, uint32_t length) {
  DWORD done;
  return WriteFile(file, buffer, length, &done, 0) && done == length;
}

void SeekTo(HANDLE file, uint32_t position) {
  LONG high = 0;  // a high word makes the low word unsigned: positions up to 4 GB
  SetFilePointer(file, (LONG)position, &high, FILE_BEGIN);
}

void ResetPayloadStream(uint32_t compressedStart, uint32_t compressedEnd) {
  PayloadStream *s = &gStream;
  // The decoder record itself is kept: setting it up again reuses its memory.
  s->compressedPos = compressedStart;
  s->compressedEnd = compressedEnd;
  s->decompressed = s->readPos = s->dataBase = 0;
  s->decoderReady = s->decoderEnded = s->dictionaryStale = 0;
}

uint32_t StreamReadPosition() { return gStream.readPos; }
uint32_t StreamDecompressedCount() { return gStream.decompressed; }
void SetStreamDataBase(uint32_t base) { gStream.dataBase = base; }

// Output is written to the stream file in steps of at most this many bytes
// straight from the dictionary; between steps the progress dialog is served.
enum { STREAM_OUT_STEP = 1 << 20 };

// The decoder's dictionary and probabilities come from the global heap, as
// every block of the runtime does.
static void *DecoderAlloc(ISzAllocPtr, size_t size) { return GlobalAlloc(GMEM_FIXED, size); }
static void DecoderFree(ISzAllocPtr, void *block) {
  if (block) GlobalFree(block);
}
static const ISzAlloc kDecoderAlloc = {DecoderAlloc, DecoderFree};

// The five-byte properties header, checked before the decoder allocates its
// dictionary; a dictionary the heap cannot give is a damaged stream.
static bool StartDecoder(const uint8_t *props) {
  LzmaProps checked;
  if (DecodeLzmaProps(props, &checked) != LZMA_PROPS_OK) return false;
  CLzmaDec *decoder = &gStream.decoder;
  // Allocating again with the same properties keeps the blocks it has.
  if (LzmaDec_Allocate(decoder, props, LZMA_PROPS_SIZE, &kDecoderAlloc) != SZ_OK) return false;
  LzmaDec_Init(decoder);
  return true;
}

int EnsureDecompressed(int32_t n) {
  PayloadStream *s = &gStream;
  DWORD dialogAfter = GetTickCount() + 500;
  // 64-bit: a hostile item length must not wrap the distance still to go.
  int64_t needed = (int64_t)s->readPos - s->decompressed + n;
  if (needed <= 0) return 0;
  SeekTo(gInstallerFile, s->compressedPos);
  SeekTo(gStreamFile, s->decompressed);
  gDialogProgressTotal = needed > 0x7FFFFFFF ? 0x7FFFFFFF : (uint32_t)needed;
  gDialogProgress = 0;
  uint32_t written = 0;
  HWND dialog = 0;
  int result = 0;
  CLzmaDec *z = &s->decoder;
  do {
    uint32_t chunk = 0;
    if (s->compressedEnd > s->compressedPos) chunk = s->compressedEnd - s->compressedPos;
    if (chunk > STREAM_IN_CHUNK) chunk = STREAM_IN_CHUNK;
    if (!ReadExact(gInstallerFile, s->input, chunk)) {
      result = STREAM_EXE_READ;
      break;
    }
    s->compressedPos += chunk;
    const uint8_t *in = s->input;
    uint32_t inLeft = chunk;
    if (!s->decoderReady) {
      if (chunk < LZMA_PROPS_SIZE || !StartDecoder(s->input)) {
        result = STREAM_DATA;
        break;
      }
      s->decoderReady = 1;
      in += LZMA_PROPS_SIZE;
      inLeft -= LZMA_PROPS_SIZE;
    }
    for (;;) {
      if (ScriptLoaded() && !gFlags[RF_SILENT]) {
        if (dialog) {
          gDialogProgress = written;
          PumpMessages(0);
        } else if ((int32_t)(GetTickCount() - dialogAfter) > 0) {
          // Under the wizard the dialog stays hidden; its timer only logs.
          dialog = CreateDialogParamA(gInstance, MAKEINTRESOURCEA(IDD_PROGRESS), 0, ProgressDialogProc,
                                      (LPARAM)(gMainWindow ? 0 : kFmtDecompressing));
        }
      }
      uint32_t produced = 0;
      const uint8_t *out = 0;
      SizeT limit = 0;
      if (!s->decoderEnded) {
        // The dictionary is a ring: decoding stops at its end, which has been
        // written out by then, and starts again at its beginning.
        if (z->dicPos == z->dicBufSize) z->dicPos = 0;
        SizeT start = z->dicPos, used = inLeft;
        limit = z->dicBufSize - start > STREAM_OUT_STEP ? start + STREAM_OUT_STEP : z->dicBufSize;
        ELzmaStatus status;
        SRes r = LzmaDec_DecodeToDic(z, limit, in, &used, LZMA_FINISH_ANY, &status);
        in += used;
        inLeft -= (uint32_t)used;
        if (r != SZ_OK) {
          result = STREAM_DATA;
          goto done;
        }
        // After the end-of-payload marker the decoder yields nothing more.
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) s->decoderEnded = 1;
        produced = (uint32_t)(z->dicPos - start);
        out = z->dic + start;
      }
      if (!produced) {
        // Stalled on input it will not take, or nothing left to feed it.
        if (inLeft || !chunk) {
          result = STREAM_DATA;
          goto done;
        }
        break;
      }
      // Positions are 32-bit: a stream that would pass 4 GB is damaged.
      if (produced > 0xFFFFFFFFu - s->decompressed) {
        s->dictionaryStale = 1;  // decoded bytes that never reach the file
        result = STREAM_DATA;
        goto done;
      }
      if (!WriteExact(gStreamFile, out, produced)) {
        s->dictionaryStale = 1;  // the dictionary now runs ahead of the file
        result = STREAM_WRITE;
        goto done;
      }
      s->decompressed += produced;
      written += produced;
      // Stopped short of the limit with all input taken: it wants more input.
      // Stopped at the limit: more may come even from what it holds already.
      if (!inLeft && z->dicPos < limit) break;
    }
  } while ((int64_t)s->readPos - s->decompressed + n > 0);
  SeekTo(gStreamFile, s->readPos);
done:
  if (dialog) {
    gDialogProgress = gDialogProgressTotal;
    SendMessageA(dialog, WM_TIMER, 1, 0);  // the last percentage is shown or logged
    DestroyWindow(dialog);
  }
  return result;
}

// The stream bytes from position p still held by the decoder's dictionary
// (a ring of the newest bytes written to the stream file), as one
// contiguous run of at most want bytes; 0 when p has left it.
static uint32_t DictionaryRun(uint32_t p, uint32_t want, const uint8_t **from) {
  PayloadStream *s = &gStream;
  const CLzmaDec *z = &s->decoder;
  if (!s->decoderReady || s->dictionaryStale || p >= s->decompressed) return 0;
  uint32_t back = s->decompressed - p, end = (uint32_t)z->dicPos, size = (uint32_t)z->dicBufSize;
  if (back > (s->decompressed < size ? s->decompressed : size)) return 0;
  // Behind the newest byte in this lap of the ring, or in the previous lap.
  uint32_t at = end >= back ? end - back : end + size - back;
  uint32_t run = (at < end ? end : size) - at;
  SATCHEL_ASSERT(at < size && run <= size - at);
  *from = z->dic + at;
  return run < want ? run : want;
}

int ReadDataItem(int32_t offset, HANDLE output, void *buffer, int32_t capacity) {
  PayloadStream *s = &gStream;
  if (offset >= 0) {
    s->readPos = s->dataBase + offset;
    SeekTo(gStreamFile, s->readPos);
  }
  int result = EnsureDecompressed(4);
  if (result < 0) return result;
  int32_t length;
  if (!ReadExact(gStreamFile, &length, 4)) return STREAM_DATA;
  s->readPos += 4;
  // A length of 0 or less is an empty item; a huge one only decompresses
  // until the data runs out (-3), so neither can reach past a buffer.
  if (length < 0) length = 0;
  result = EnsureDecompressed(length);
  if (result < 0) return result;
  // Success means the whole item is in the stream file.
  SATCHEL_ASSERT((int64_t)s->readPos + length <= (int64_t)s->decompressed);
  if (!buffer) {
    // Bytes just decoded are still in the dictionary: they go to the output
    // file from there in long runs, without a second pass through the stream
    // file. Older bytes come back from the file in 16 KB pieces.
    int count = 0;
    bool filePointerBehind = false;
    while (length > 0) {
      const uint8_t *from;
      uint32_t piece = DictionaryRun(s->readPos, (uint32_t)length, &from);
      if (piece) {
        filePointerBehind = true;
      } else {
        piece = length < STREAM_IN_CHUNK ? length : STREAM_IN_CHUNK;
        if (filePointerBehind) SeekTo(gStreamFile, s->readPos);
        filePointerBehind = false;
        if (!ReadExact(gStreamFile, s->input, piece)) return STREAM_DATA;
        from = s->input;
      }
      if (!WriteExact(output, from, piece)) return STREAM_WRITE;
      count += piece;
      length -= piece;
      s->readPos += piece;
    }
    if (filePointerBehind) SeekTo(gStreamFile, s->readPos);
    return count;
  }
  // A capacity of 0 or less takes nothing; the read position stays after
  // the length word, like any read that stops inside an item.
  int32_t take = capacity < length ? capacity : length;
  if (take < 0) take = 0;
  if (!ReadExact(gStreamFile, buffer, take)) return STREAM_DATA;
  s->readPos += take;
  return take;
}
