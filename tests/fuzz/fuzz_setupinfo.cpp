// setupinfo's reader and writers on fuzzed setups. FUZZ_SETUPINFO_STREAM:
// the input is the decompressed payload stream (header item, then items),
// compressed and framed with a valid CRC here, so that mutations get past
// the CRC and reach the stream and script readers; its mutator knows that
// structure: it multiplies records of a block and data items, and nests the
// whole stream as an uninstaller payload, emitted by one instruction or by
// many, the shapes that once cost the inspector minutes and gigabytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "../../format/layout.h"
#include "../../format/opcodes.h"
#include "image/assemble.h"
#include "setupinfo/inspect.h"

using namespace satchel;

namespace {

const Bytes &Prefix() {
  static const Bytes prefix(PAYLOAD_ALIGN, 0);
  return prefix;
}

// The payload (header, compressed stream, CRC) of a stream behind Prefix().
Bytes Frame(const Bytes &stream) {
  CompressOptions co;
  co.preset = 0;
  co.dictSize = 1 << 16;
  Bytes compressed;
  std::string error;
  if (!CompressStream(stream, co, compressed, error)) return {};
  return FramePayload(Prefix(), compressed, 0, stream.size() >= 4 ? Le32(stream.data()) : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes input(data, data + size);
#ifdef FUZZ_SETUPINFO_STREAM
  input = Frame(input);
  if (input.empty()) return 0;
#endif
  static FILE *sink = std::fopen("/dev/null", "w");
  InspectSettings settings;
  settings.limit = (size_t)64 << 20;
  ReadAt read = [&input](uint64_t at, uint8_t *out, size_t n) {
    if (!InRange(at, n, input.size())) return false;
    std::memcpy(out, input.data() + at, n);
    return true;
  };
  // Both streaming forms, each on every other input.
  std::unique_ptr<ReportWriter> out = size % 2 ? MakeJsonWriter(sink) : MakeTextWriter(sink, TextParts{});
  std::string error;
  InspectSetup(read, input.size(), settings, *out, "", error);
  return 0;
}

#ifdef FUZZ_SETUPINFO_STREAM
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

// The stream split into its header item and the data after it.
struct Parts {
  Bytes header, data;
};

bool Split(const Bytes &stream, Parts &p) {
  if (stream.size() < 4) return false;
  uint32_t n = Le32(stream.data());
  if (n < sizeof(ScriptHeader) || n > stream.size() - 4) return false;
  p.header.assign(stream.begin() + 4, stream.begin() + 4 + n);
  p.data.assign(stream.begin() + 4 + n, stream.end());
  return true;
}

Bytes Join(const Parts &p) {
  Bytes stream;
  AppendLe32(stream, (uint32_t)p.header.size());
  Append(stream, p.header.data(), p.header.size());
  Append(stream, p.data.data(), p.data.size());
  return stream;
}

ScriptHeader &HeaderOf(Parts &p) { return *(ScriptHeader *)p.header.data(); }

// `copies` more of record `index` of `block`, right after it; the blocks
// behind it move.
bool MultiplyRecord(Parts &p, int block, uint32_t index, uint32_t copies) {
  ScriptHeader h;
  std::memcpy(&h, p.header.data(), sizeof h);
  uint32_t stride = BlockRecordSize(block, h.langTableSize);
  uint64_t at = (uint64_t)h.blocks[block].offset + (uint64_t)index * stride;
  if (!stride || index >= h.blocks[block].count || at + stride > p.header.size()) return false;
  uint64_t grow = (uint64_t)stride * copies;
  if (p.header.size() + grow > ((size_t)8 << 20)) return false;
  Bytes record(p.header.begin() + (long)at, p.header.begin() + (long)(at + stride)), more;
  for (uint32_t i = 0; i < copies; i++) Append(more, record.data(), record.size());
  p.header.insert(p.header.begin() + (long)(at + stride), more.begin(), more.end());
  for (int i = 0; i < BLOCK_COUNT; i++)
    if (h.blocks[i].offset > at) h.blocks[i].offset += (uint32_t)grow;
  h.blocks[block].count += copies;
  std::memcpy(p.header.data(), &h, sizeof h);
  return true;
}

// An instruction added at the end of the code.
bool AddInstruction(Parts &p, const Instruction &ins) {
  ScriptHeader &h = HeaderOf(p);
  if (h.blocks[BLOCK_INSTRUCTIONS].count == 0) return false;
  uint32_t last = h.blocks[BLOCK_INSTRUCTIONS].count - 1;
  if (!MultiplyRecord(p, BLOCK_INSTRUCTIONS, last, 1)) return false;
  ScriptHeader &moved = HeaderOf(p);
  size_t at = moved.blocks[BLOCK_INSTRUCTIONS].offset + (size_t)(last + 1) * sizeof(Instruction);
  std::memcpy(&p.header[at], &ins, sizeof ins);
  return true;
}

// The data item starting at data offset `offset`, copied `copies` times after it.
void MultiplyItem(Parts &p, std::mt19937 &rng, uint32_t copies) {
  std::vector<uint32_t> starts;
  for (uint64_t at = 0; at + 4 <= p.data.size();) {
    starts.push_back((uint32_t)at);
    int32_t n = (int32_t)Le32(&p.data[at]);
    at += 4 + (n > 0 ? (uint32_t)n : 0);
  }
  if (starts.empty()) {
    for (uint32_t i = 0; i < copies; i++) AppendLe32(p.data, rng() % 2), p.data.resize(p.data.size() + 1, 'x');
    return;
  }
  uint32_t at = starts[rng() % starts.size()];
  int32_t n = (int32_t)Le32(&p.data[at]);
  uint64_t end = std::min<uint64_t>(p.data.size(), at + 4 + (n > 0 ? (uint32_t)n : 0));
  Bytes item(p.data.begin() + at, p.data.begin() + (long)end), more;
  if (item.size() * copies > ((size_t)1 << 20)) return;
  for (uint32_t i = 0; i < copies; i++) Append(more, item.data(), item.size());
  p.data.insert(p.data.begin() + (long)end, more.begin(), more.end());
}

// The stream as an uninstaller payload of itself: a patch item (empty list),
// the framed stream after it, and `emitters` instructions that write it,
// naming the patch item alike or by patch items inside one another.
void NestAsUninstaller(Parts &p, std::mt19937 &rng, uint32_t emitters) {
  Bytes payload = Frame(Join(p));
  if (payload.size() <= Prefix().size()) return;
  uint32_t base = (uint32_t)p.data.size();
  bool inside = rng() % 2;
  uint32_t span = inside ? 256 * emitters + 4 : 5;
  Bytes patch(span, 0);
  if (inside)
    for (uint32_t i = 0; i < emitters; i++) PutLe32(&patch[256 * (size_t)i], span - 4 - 256 * i);
  else
    PutLe32(&patch[0], 1);
  Append(p.data, patch.data(), patch.size());
  AppendLe32(p.data, (uint32_t)(payload.size() - Prefix().size()));
  p.data.insert(p.data.end(), payload.begin() + (long)Prefix().size(), payload.end());
  static const int32_t kBuffers[] = {16, 1, 0, -1, 0x7FFFFFFF, (int32_t)MAX_PATCH_BUFFER, (int32_t)MAX_PATCH_BUFFER + 1};
  for (uint32_t i = 0; i < emitters; i++) {
    int32_t item = (int32_t)(base + (inside ? 256 * i : 0));
    int32_t buffer = rng() % 4 ? 16 : kBuffers[rng() % (sizeof kBuffers / sizeof kBuffers[0])];
    if (!AddInstruction(p, Instruction{OP_EMIT_UNINSTALLER, {0, item, buffer, 0, 0, 0}})) return;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  Parts p;
  if (rng() % 3 == 0 || !Split(Bytes(data, data + size), p)) return LLVMFuzzerMutate(data, size, maxSize);
  static const uint32_t kCopies[] = {1, 2, 15, 100, 1000, 100000};
  uint32_t copies = kCopies[rng() % (sizeof kCopies / sizeof kCopies[0])];
  switch (rng() % 3) {
    case 0: {
      static const int kBlocks[] = {BLOCK_PAGES, BLOCK_SECTIONS, BLOCK_INSTRUCTIONS, BLOCK_LANGTABLES, BLOCK_CTLCOLORS};
      int block = kBlocks[rng() % 5];
      uint32_t count = HeaderOf(p).blocks[block].count;
      if (count) MultiplyRecord(p, block, (uint32_t)(rng() % count), copies);
      break;
    }
    case 1:
      MultiplyItem(p, rng, copies);
      break;
    default:
      NestAsUninstaller(p, rng, 1 + (uint32_t)(rng() % 16));
  }
  Bytes out = Join(p);
  if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
#endif
