// Shared by the payload tests: setup images assembled from the generated
// fixtures, and tearing a loaded payload down again.
#ifndef SATCHEL_PAYLOAD_SUPPORT_H
#define SATCHEL_PAYLOAD_SUPPORT_H

#include <string>
#include <vector>

#include "image/setup_image.h"
#include "payload_fixtures.h"
#include "support.h"

inline Bytes FixtureBytes(const unsigned char *data, size_t size) { return Bytes(data, data + size); }
#define FIXTURE(name) FixtureBytes(name, sizeof name)

struct SetupLayout {
  uint32_t prefixBlocks = 2;  // H = 512 * prefixBlocks
  uint32_t flags = 0;         // the PayloadHeader's own flags
  Bytes stream;
  uint32_t scriptHeaderSize = kFixtureScriptHeaderSize;
  size_t trailing = 0;        // bytes after H+T
};

// prefix + PayloadHeader + stream + CRC from PayloadCrcStart(H) to H+T-4 (unless the
// header says PH_NO_CRC), framed by the builder's own FramePayload, +
// trailing bytes.
inline Bytes MakeSetup(const SetupLayout &layout) {
  Bytes prefix(layout.prefixBlocks * PAYLOAD_ALIGN);
  for (size_t i = 0; i < prefix.size(); i++) prefix[i] = (uint8_t)(i * 7 + 3);
  if (prefix.size() >= 2) prefix[0] = 'M', prefix[1] = 'Z';
  Bytes out = satchel::FramePayload(prefix, layout.stream, layout.flags, layout.scriptHeaderSize);
  for (size_t i = 0; i < layout.trailing; i++) out.push_back((uint8_t)(0xA5 ^ i));
  return out;
}

// Closes what a load opened and forgets the script, so the next load starts
// as a fresh process would.
inline void UnloadPayload() {
  ClosePayloadFiles();
  if (gScript.base) GlobalFree(gScript.base);
  ResetRuntimeState();
  GetTempPathA(TEXT_SIZE, gVars[VAR_TEMP]);
}

#endif
