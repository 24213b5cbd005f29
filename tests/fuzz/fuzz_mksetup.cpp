// The builder on fuzzed descriptions. FUZZ_MKSETUP_JSON adds a mutator that
// changes the description as a JSON value: a value replaced by an edge number,
// a name of the format, a nested value, or removed, duplicated or wrapped, so
// that mutations stay parseable and reach the builder's checks.
#include <cstring>
#include <random>

#include "../../format/opcodes.h"
#include <nlohmann/json.hpp>

#include "format/tables.h"
#include "mksetup/builder.h"

using namespace satchel;
using nlohmann::json;

// Each input is built as a description named fuzz.json against a fixed 600-byte runtime image. A
// BuildError is the expected end of bad input and is swallowed; any other exception or crash
// reaches the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const Bytes runtime(600, 'r');
  BuildOptions options;
  options.preset = 0;
  try {
    // File names resolve in the source tree: "README.md" is a real file.
    BuildSetupFromText(std::string((const char *)data, size), "fuzz.json", SATCHEL_SOURCE_DIR, runtime, options);
  } catch (const BuildError &) {
  }
  return 0;
}

#ifdef FUZZ_MKSETUP_JSON
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

// Collects pointers to the nodes in pre-order. A node deeper than 40 is still collected, but its
// children are not, which bounds the recursion. The pointers are only good until the tree changes,
// so Mutate collects afresh on each call.
void Collect(json &v, std::vector<json *> &nodes, int depth) {
  nodes.push_back(&v);
  if (depth > 40) return;
  if (v.is_array() || v.is_object())
    for (auto &child : v) Collect(child, nodes, depth + 1);
}

json RandomLeaf(std::mt19937 &rng) {
  static const int64_t kNumbers[] = {0, 1, -1, 2, 3, 7, 31, 32, 39, 40, 255, 256, 1023, 1024, 16383, 16384,
                                     65535, INT32_MAX, INT32_MIN, (int64_t)UINT32_MAX, (int64_t)UINT32_MAX + 1,
                                     INT64_MAX, 100000000, -100000000, 0x7FFFFFFE};
  static const char *kTexts[] = {"", "x", "${INSTDIR}", "${0}", "$[1]", "$[16383]", "$<'&',38>", "$$", "$%FC",
                                 "$", "${", "uninstaller", "README.md", "/dev/zero", "/", "nowhere", "SF_SELECTED|SF_BOLD",
                                 "0x80000000", "-0x1", "HKLM", "MB_YESNO", "PAGE_DIRECTORY", "PH_NO_CRC", "GBK",
                                 "UTF-8", "INSTDIR", "CB_INIT", "main", "\xe6\xbc\x94\xe7\xa4\xba", "a.json"};
  switch (rng() % 6) {
    case 0: return kNumbers[rng() % (sizeof kNumbers / sizeof kNumbers[0])];
    case 1: return kTexts[rng() % (sizeof kTexts / sizeof kTexts[0])];
    case 2: {
      // Opcode numbers 1 to 67; a number FindOpcode does not know yields 0.
      const OpcodeInfo *op = FindOpcode(1 + (int)(rng() % 67));
      return op ? json(op->name) : json(0);
    }
    case 3: return rng() % 2 == 0;
    case 4: return nullptr;
    // A random 32-bit pattern, read as signed.
    default: return (int64_t)(int32_t)rng();
  }
}

void Mutate(json &root, std::mt19937 &rng) {
  std::vector<json *> nodes;
  Collect(root, nodes, 0);
  // The root is always collected, so nodes is never empty and the modulo never divides by zero.
  json &v = *nodes[rng() % nodes.size()];
  switch (rng() % 8) {
    case 0:
    case 1: v = RandomLeaf(rng); break;
    case 2: v = json::array({v}); break;  // wrapped
    case 3: v = json{{"raw", RandomLeaf(rng)}}; break;
    case 4:  // an element removed or duplicated
      if (v.is_array() && !v.empty()) {
        size_t i = rng() % v.size();
        if (rng() % 2) v.erase(i);
        else v.insert(v.begin() + (long)i, v[i]);
      } else if (v.is_object() && !v.empty()) {
        auto it = v.begin();
        std::advance(it, (long)(rng() % v.size()));
        v.erase(it);
      }
      break;
    case 5:  // a new element or key
      if (v.is_array()) v.push_back(RandomLeaf(rng));
      else if (v.is_object()) {
        static const char *kKeys[] = {"file", "text", "hex", "convert", "lang", "var", "raw", "colors", "shl",
                                      "label", "flags", "code", "name", "kind", "params", "payload", "patches"};
        v[kKeys[rng() % (sizeof kKeys / sizeof kKeys[0])]] = RandomLeaf(rng);
      }
      break;
    case 6:  // an instruction
      if (v.is_array()) v.push_back(json::array({RandomLeaf(rng), RandomLeaf(rng), RandomLeaf(rng)}));
      break;
    default:
      if (v.is_string()) {
        std::string s = v.get<std::string>();
        // Eight spare bytes give LLVMFuzzerMutate room to grow the string. It gets the old length
        // as size and the padded length as maximum, and the string is cut to the length it
        // returns.
        s.resize(s.size() + 8);
        s.resize(LLVMFuzzerMutate((uint8_t *)&s[0], s.size() - 8, s.size()));
        v = json(s);  // invalid UTF-8 is dumped with replacement characters
      } else {
        v = RandomLeaf(rng);
      }
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  // Parsed without exceptions. Text that is not JSON, and one call in 16 at random, fall back to
  // the plain byte mutator.
  json d = json::parse(data, data + size, nullptr, false);
  if (d.is_discarded() || rng() % 16 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  // One to three tree mutations per call.
  for (int n = 1 + (int)(rng() % 3); n > 0; n--) Mutate(d, rng);
  // Indent -1 gives single-line output with no added whitespace.
  std::string out = d.dump(-1, ' ', false, json::error_handler_t::replace);
  // If the dump is too long for the buffer, the byte mutator is used instead.
  if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
#endif
