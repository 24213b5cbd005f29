// The encoder half of the codec: native builds only. LzmaEnc with its match
// finder on threads of its own (LzFindMt), fed and drained in pieces.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "../../format/lzma_props.h"
#include "codec.h"
#include "progress.h"
// After the format's headers: it defines LZMA_PROPS_SIZE as a macro (the same 5).
#include <LzmaEnc.h>

namespace satchel {

namespace {

// The dictionary of each preset, as a power of two: the runtime's memory is
// the dictionary plus a little.
const uint32_t kDictSizeMin = 4096;
// Indexed by preset and used only after the preset is checked to be 0 to 9. Each entry is the
// shift for the default dictionary.
const uint8_t kPresetDictBits[10] = {18, 20, 21, 22, 22, 23, 23, 24, 25, 26};

void *Allocate(ISzAllocPtr, size_t size) { return std::malloc(size); }
void Release(ISzAllocPtr, void *address) { std::free(address); }
const ISzAlloc kAlloc = {Allocate, Release};

// `vt` must come first: the encoder passes a pointer to it, and ReadPiece casts that pointer back
// to the whole struct.
struct InStream {
  ISeqInStream vt;
  const PieceSource *read;
  std::atomic<uint64_t> taken;  // read on the match finder's thread
};

// `vt` is first for the same cast in WritePiece. `in` gives access to the input count, so each
// output piece can be reported together with the input taken before it.
struct OutStream {
  ISeqOutStream vt;
  const PieceSink *write;
  bool failed;
  const InStream *in;
  uint64_t reported;  // input bytes already reported with output
};

SRes ReadPiece(ISeqInStreamPtr p, void *buf, size_t *size) {
  const InStream *in = (const InStream *)p;
  size_t got = 0;
  // A false from the source becomes SZ_ERROR_READ, which stops LzmaEnc_Encode. CompressPieces then
  // returns false with `error` empty. A `got` of 0 ends the input.
  if (!(*in->read)((uint8_t *)buf, *size, got)) return SZ_ERROR_READ;
  *size = got;
  ((InStream *)p)->taken += got;
  return SZ_OK;
}

// Returning less than `size` tells the encoder the write failed. Once `failed` is set, later calls
// fail without calling the sink again.
size_t WritePiece(ISeqOutStreamPtr p, const void *buf, size_t size) {
  OutStream *out = (OutStream *)p;
  if (out->failed || !(*out->write)((const uint8_t *)buf, size)) {
    out->failed = true;
    return 0;
  }
  // `taken` is updated on the match finder's thread, hence the atomic. Example: taken 300000,
  // reported 200000 and size 4096 report 100000 bytes in with 4096 out.
  uint64_t taken = out->in->taken;
  ReportCompressed(taken - out->reported, size);
  out->reported = taken;
  return size;
}

// The encoder's properties for the options, or false with `error`.
bool EncoderProps(const CompressOptions &options, uint64_t size, CLzmaEncProps &p, std::string &error) {
  if (options.preset < 0 || options.preset > 9) {
    error = "invalid compression preset " + std::to_string(options.preset);
    return false;
  }
  LzmaEncProps_Init(&p);
  p.level = options.preset;
  uint32_t dict = options.dictSize;
  if (!dict) {
    // The default is the smallest power of two from 4096 up that covers `size`, capped by the
    // preset's dictionary. Example: size 10000 steps 4096, 8192, 16384 and gives 16384 if the
    // preset's is larger; size 0 gives 4096.
    dict = 1u << kPresetDictBits[options.preset];
    uint32_t need = kDictSizeMin;
    while (need < size && need < dict) need <<= 1;
    if (need < dict) dict = need;
  }
  if (dict < kDictSizeMin) {
    error = "dictionary size below 4096";
    return false;
  }
  p.dictSize = dict;
  p.lc = options.lc >= 0 ? options.lc : 3;
  p.lp = options.lp >= 0 ? options.lp : 0;
  p.pb = options.pb >= 0 ? options.pb : 2;
  if (options.extreme) {
    p.fb = 273;
    p.mc = 512;
  }
  // The stream carries no uncompressed size, so the decoder's `complete` flag depends on this
  // marker.
  p.writeEndMark = 1;
  // Any threads value above 1 becomes 2; the header documents the same output either way.
  p.numThreads = options.threads > 1 ? 2 : 1;
  // Only what the runtime's decoder accepts is written.
  LzmaProps checked = {(uint32_t)p.lc, (uint32_t)p.lp, (uint32_t)p.pb, p.dictSize};
  switch (CheckLzmaProps(&checked)) {
    case LZMA_PROPS_OK:
      break;
    case LZMA_PROPS_DICT_TOO_LARGE:
      error = "dictionary size above the runtime's limit of " + std::to_string(LZMA_DICT_SIZE_MAX);
      return false;
    default:
      error = "lc " + std::to_string(p.lc) + ", lp " + std::to_string(p.lp) + ", pb " + std::to_string(p.pb) +
              ": the runtime takes pb up to 4 and lc + lp up to 4";
      return false;
  }
  LzmaEncProps_Normalize(&p);
  return true;
}

}  // namespace

bool CompressPieces(const PieceSource &read, uint64_t size, const CompressOptions &options, const PieceSink &write,
                    std::string &error) {
  CLzmaEncProps props;
  if (!EncoderProps(options, size, props, error)) return false;
  CLzmaEncHandle encoder = LzmaEnc_Create(&kAlloc);
  if (!encoder) {
    error = "out of memory for the LZMA encoder";
    return false;
  }
  uint8_t header[LZMA_PROPS_SIZE];
  SizeT headerSize = sizeof header;
  SRes res = LzmaEnc_SetProps(encoder, &props);
  if (res == SZ_OK) res = LzmaEnc_WriteProperties(encoder, header, &headerSize);
  // The written dictionary size is the encoder's rounding of ours: checked again.
  LzmaProps written;
  // The header is decoded back, so a header the runtime would refuse is never written.
  if (res == SZ_OK && DecodeLzmaProps(header, &written) != LZMA_PROPS_OK) res = SZ_ERROR_PARAM;
  if (res != SZ_OK) {
    LzmaEnc_Destroy(encoder, &kAlloc, &kAlloc);
    error = "the LZMA encoder cannot be set up (dictionary size " + std::to_string(props.dictSize) + ")";
    return false;
  }
  // The properties reach the sink before any data. A refusal returns false with `error` empty.
  if (!write(header, headerSize)) {
    LzmaEnc_Destroy(encoder, &kAlloc, &kAlloc);
    return false;
  }
  InStream in;
  in.vt.Read = ReadPiece;
  in.read = &read;
  in.taken = 0;
  OutStream out = {{WritePiece}, &write, false, &in, 0};
  ReportCompressing(size);
  res = LzmaEnc_Encode(encoder, &out.vt, &in.vt, nullptr, &kAlloc, &kAlloc);
  LzmaEnc_Destroy(encoder, &kAlloc, &kAlloc);
  // Input consumed after the last output piece is reported with zero output, so progress covers
  // everything that was read.
  if (in.taken > out.reported) ReportCompressed(in.taken - out.reported, 0);
  // A refusal from the source or the sink leaves `error` for the caller to fill.
  if (res == SZ_ERROR_READ || out.failed) return false;
  if (res != SZ_OK) {
    error = res == SZ_ERROR_MEM ? "out of memory for the LZMA encoder (dictionary size " + std::to_string(props.dictSize) + ")"
                                : "LZMA compression failed (code " + std::to_string((int)res) + ")";
    return false;
  }
  return true;
}

bool CompressStream(const Bytes &input, const CompressOptions &options, Bytes &out, std::string &error) {
  size_t at = 0;
  PieceSource read = [&](uint8_t *to, size_t n, size_t &got) {
    // Hands out the buffer in the sizes the encoder asks for. `got` becomes 0 once `at` reaches
    // the end, which ends the input.
    got = std::min(n, input.size() - at);
    std::copy(input.begin() + (ptrdiff_t)at, input.begin() + (ptrdiff_t)(at + got), to);
    at += got;
    return true;
  };
  out.clear();
  PieceSink write = [&](const uint8_t *data, size_t n) {
    out.insert(out.end(), data, data + n);
    return true;
  };
  if (CompressPieces(read, input.size(), options, write, error)) return true;
  if (error.empty()) error = "LZMA compression failed";
  return false;
}

}  // namespace satchel
