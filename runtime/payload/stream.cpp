// The payload stream: one LZMA stream decompressed lazily, in order, into the
// delete-on-close stream file, and the data items read back out of it.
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
  s->decoderReady = s->decoderEnded = 0;
}

uint32_t StreamReadPosition() { return gStream.readPos; }
uint32_t StreamDecompressedCount() { return gStream.decompressed; }
void SetStreamDataBase(uint32_t base) { gStream.dataBase = base; }

// The five-byte properties header: lc + 9 * (lp + 5 * pb), then the
// dictionary size. liblzma rejects what it cannot decode (lc + lp > 4); a
// dictionary above the limit is refused before the decoder allocates it.
static bool StartDecoder(const uint8_t *props) {
  uint32_t d = props[0];
  uint32_t dictSize = props[1] | props[2] << 8 | props[3] << 16 | (uint32_t)props[4] << 24;
  if (d >= 9 * 5 * 5 || dictSize > LZMA_DICT_SIZE_MAX) return false;
  lzma_options_lzma *o = &gStream.options;
  *o = lzma_options_lzma();
  o->lc = d % 9;
  d /= 9;
  o->lp = d % 5;
  o->pb = d / 5;
  o->dict_size = dictSize;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, o}, {LZMA_VLI_UNKNOWN, 0}};
  return lzma_raw_decoder(&gStream.decoder, filters) == LZMA_OK;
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
  lzma_stream *z = &s->decoder;
  do {
    uint32_t chunk = 0;
    if (s->compressedEnd > s->compressedPos) chunk = s->compressedEnd - s->compressedPos;
    if (chunk > STREAM_IN_CHUNK) chunk = STREAM_IN_CHUNK;
    if (!ReadExact(gInstallerFile, s->input, chunk)) {
      result = STREAM_EXE_READ;
      break;
    }
    s->compressedPos += chunk;
    z->next_in = s->input;
    z->avail_in = chunk;
    if (!s->decoderReady) {
      if (chunk < LZMA_PROPS_SIZE || !StartDecoder(s->input)) {
        result = STREAM_DATA;
        break;
      }
      s->decoderReady = 1;
      z->next_in = s->input + LZMA_PROPS_SIZE;
      z->avail_in = chunk - LZMA_PROPS_SIZE;
    }
    for (;;) {
      if (ScriptLoaded() && !gFlags[RF_SILENT]) {
        if (dialog) {
          gDialogProgress = written;
          PumpMessages(0);
        } else if ((int32_t)(GetTickCount() - dialogAfter) > 0) {
          // Under the wizard the dialog stays hidden; its timer only logs.
          dialog = CreateDialogParamA(gInstance, MAKEINTRESOURCEA(111), 0, ProgressDialogProc,
                                      (LPARAM)(gMainWindow ? 0 : kFmtDecompressing));
        }
      }
      uint32_t produced = 0;
      if (!s->decoderEnded) {
        z->next_out = s->output;
        z->avail_out = STREAM_OUT_CHUNK;
        lzma_ret r = lzma_code(z, LZMA_RUN);
        // After the end-of-payload marker the decoder yields nothing more.
        if (r == LZMA_STREAM_END) s->decoderEnded = 1;
        else if (r != LZMA_OK) {
          result = STREAM_DATA;
          goto done;
        }
        produced = STREAM_OUT_CHUNK - (uint32_t)z->avail_out;
      }
      if (!produced) {
        // Stalled on input it will not take, or nothing left to feed it.
        if (z->avail_in || !chunk) {
          result = STREAM_DATA;
          goto done;
        }
        break;
      }
      // Positions are 32-bit: a stream that would pass 4 GB is damaged.
      if (produced > 0xFFFFFFFFu - s->decompressed) {
        result = STREAM_DATA;
        goto done;
      }
      if (!WriteExact(gStreamFile, s->output, produced)) {
        result = STREAM_WRITE;
        goto done;
      }
      s->decompressed += produced;
      written += produced;
      if (!z->avail_in) break;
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
  if (!buffer) {
    int count = 0;
    while (length > 0) {
      uint32_t piece = length < STREAM_IN_CHUNK ? length : STREAM_IN_CHUNK;
      if (!ReadExact(gStreamFile, s->input, piece)) return STREAM_DATA;
      if (!WriteExact(output, s->input, piece)) return STREAM_WRITE;
      count += piece;
      length -= piece;
      s->readPos += piece;
    }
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
