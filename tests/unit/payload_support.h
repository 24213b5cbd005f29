// Shared by the payload tests: temporary files, setup images assembled from
// the generated fixtures, and tearing a loaded payload down again.
#ifndef SATCHEL_PAYLOAD_SUPPORT_H
#define SATCHEL_PAYLOAD_SUPPORT_H

#include <string>
#include <vector>

#include "payload_fixtures.h"
#include "support.h"

typedef std::vector<uint8_t> Bytes;

inline Bytes FixtureBytes(const unsigned char *data, size_t size) { return Bytes(data, data + size); }
#define FIXTURE(name) FixtureBytes(name, sizeof name)

inline std::string TempDir() {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  return dir;
}

// A fresh file name in the temporary directory (the file exists, empty).
inline std::string TempFile(const char *prefix = "tpl") {
  char name[MAX_PATH];
  GetTempFileNameA(TempDir().c_str(), prefix, 0, name);
  return name;
}

inline void WriteWholeFile(const std::string &path, const Bytes &bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  DWORD done = 0;
  if (!bytes.empty()) WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, 0);
  CloseHandle(h);
}

inline Bytes ReadWholeFile(const std::string &path) {
  Bytes out;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (h == INVALID_HANDLE_VALUE) return out;
  out.resize(GetFileSize(h, 0));
  DWORD done = 0;
  if (!out.empty()) ReadFile(h, out.data(), (DWORD)out.size(), &done, 0);
  CloseHandle(h);
  return out;
}

inline void PutU32(Bytes &b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
inline uint32_t GetU32(const Bytes &b, size_t at) {
  uint32_t v;
  memcpy(&v, &b[at], 4);
  return v;
}

struct SetupLayout {
  uint32_t prefixBlocks = 2;  // H = 512 * prefixBlocks
  uint32_t flags = 0;         // the PayloadHeader's own flags
  Bytes stream;
  uint32_t scriptHeaderSize = kFixtureScriptHeaderSize;
  size_t trailing = 0;        // bytes after H+T
};

// prefix + PayloadHeader + stream + CRC of bytes 512..H+T-4 (unless the
// header says PH_NO_CRC) + trailing bytes.
inline Bytes MakeSetup(const SetupLayout &layout) {
  Bytes out(layout.prefixBlocks * PAYLOAD_ALIGN);
  for (size_t i = 0; i < out.size(); i++) out[i] = (uint8_t)(i * 7 + 3);
  if (out.size() >= 2) out[0] = 'M', out[1] = 'Z';
  bool crc = !(layout.flags & PH_NO_CRC);
  PayloadHeader h = {layout.flags, {PH_MAGIC1, PH_MAGIC2, PH_MAGIC3, PH_MAGIC4}, layout.scriptHeaderSize,
                     (uint32_t)(sizeof h + layout.stream.size() + (crc ? 4 : 0))};
  const uint8_t *p = (const uint8_t *)&h;
  out.insert(out.end(), p, p + sizeof h);
  out.insert(out.end(), layout.stream.begin(), layout.stream.end());
  if (crc) {
    uint32_t c = Crc32Update(0, out.data() + PAYLOAD_ALIGN, (uint32_t)(out.size() - PAYLOAD_ALIGN));
    out.resize(out.size() + 4);
    PutU32(out, out.size() - 4, c);
  }
  for (size_t i = 0; i < layout.trailing; i++) out.push_back((uint8_t)(0xA5 ^ i));
  return out;
}

// Closes what a load opened and forgets the script, so the next load starts
// as a fresh process would.
inline void UnloadPayload() {
  if (gInstallerFile != INVALID_HANDLE_VALUE) CloseHandle(gInstallerFile);
  if (gStreamFile != INVALID_HANDLE_VALUE) CloseHandle(gStreamFile);
  gInstallerFile = gStreamFile = INVALID_HANDLE_VALUE;
  if (gScript.base) GlobalFree(gScript.base);
  ResetRuntimeState();
  gUninstallerMode = 0;
  gPayloadOffset = 0;
  GetTempPathA(TEXT_SIZE, gVars[VAR_TEMP]);
}

#endif
