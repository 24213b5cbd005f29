// Locating the payload appended to the executable, its CRC-32 check, and the
// load of the script header out of the payload stream.
#include "../../format/layout.h"
#include "../../format/ui_ids.h"
#include "../base/messages.h"
#include "../base/paths.h"
#include "../base/state.h"
#include "../script/header.h"
#include "payload.h"
#include "stream_state.h"

// Closed (INVALID_HANDLE_VALUE) from the start on: the entry point sets them.
HANDLE gInstallerFile;
HANDLE gStreamFile;
uint32_t gPayloadOffset;
int gUninstallerMode;
volatile uint32_t gDialogProgress, gDialogProgressTotal;

static const char *gProgressFormat;

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetTimer(dialog, 1, 250, 0);
    gProgressFormat = (const char *)lParam;
  }
  if (message == WM_INITDIALOG || message == WM_TIMER) {
    uint32_t total = gDialogProgressTotal, current = gDialogProgress;
    int percent = MulDiv(current < total ? current : total, 100, total);
    char text[64];
    if (gProgressFormat) {
      wsprintfA(text, gProgressFormat, percent);
      SetWindowTextA(dialog, text);
      SetDlgItemTextA(dialog, IDC_PROGRESS_TEXT, text);
      ShowWindow(dialog, SW_SHOW);
    }
    if (gStatusMode & LOG_APPEND) {
      wsprintfA(text, "... %d%%", percent);
      LogDetail(0, text);
    }
  }
  return 0;
}

const char *LoadPayloadFrom(const char *path, uint32_t flags) {
  DWORD dialogAfter = GetTickCount() + 1000;
  char *exeDir = gVars[VAR_EXEDIR];
  if (path != exeDir) CopyBounded(exeDir, path);
  gInstallerFile = OpenFileKeepAttributes(exeDir, GENERIC_READ, OPEN_EXISTING);
  if (gInstallerFile == INVALID_HANDLE_VALUE) return kMsgCannotStart;
  TrimLastComponent(exeDir);

  // The scan borrows the stream's output buffer: the stream is not running yet.
  uint8_t *block = gStream.output;
  uint32_t fileSize = GetFileSize(gInstallerFile, 0);
  uint32_t position = 0, remaining = fileSize, crc = 0;
  const PayloadHeader *found = 0;
  PayloadHeader header;
  bool checkWanted = false;
  HWND dialog = 0;
  gDialogProgressTotal = fileSize;
  while (remaining) {
    uint32_t length = found ? PAYLOAD_SCAN_BLOCK : PAYLOAD_ALIGN;
    if (length > remaining) length = remaining;
    if (!ReadExact(gInstallerFile, block, length)) {
      if (dialog) DestroyWindow(dialog);
      return kMsgDamaged;
    }
    bool foundBefore = found != 0;
    if (!found && length >= sizeof(PayloadHeader) && IsPayloadHeader((const PayloadHeader *)block)) {
      header = *(const PayloadHeader *)block;
      found = &header;
      // Past the end of the file, or too short for a stream: damaged.
      if (CheckPayloadLength(&header, remaining) != LAYOUT_OK) return kMsgDamaged;
      flags |= header.flags;
      gPayloadOffset = position;
      if (!PayloadCrcChecked(flags)) break;
      checkWanted = true;
      remaining = header.totalLength - 4;
      if (length > remaining) length = remaining;
    }
    if (foundBefore && !(flags & PH_SILENT)) {
      gDialogProgress = position;
      if (dialog) PumpMessages(0);
      else if ((int32_t)(GetTickCount() - dialogAfter) > 0)
        dialog = CreateDialogParamA(gInstance, MAKEINTRESOURCEA(IDD_PROGRESS), 0, ProgressDialogProc,
                                    (LPARAM)kFmtVerifying);
    }
    // Blocks before PayloadCrcStart(H) are not covered; before the header is
    // found, H lies beyond this block.
    if (position >= (found ? PayloadCrcStart(gPayloadOffset) : (uint32_t)PAYLOAD_ALIGN)) crc = Crc32Update(crc, block, length);
    position += length;
    remaining -= length;
  }
  if (dialog) DestroyWindow(dialog);
  if (!found) return kMsgDamaged;
  if (checkWanted) {
    uint32_t stored;
    SeekTo(gInstallerFile, position);
    if (!ReadExact(gInstallerFile, &stored, 4) || stored != crc) return kMsgDamaged;
  }

  // Zero guard bytes after the item: every string in it ends inside the buffer.
  // A larger item than the format allows is refused before any allocation.
  uint32_t size = header.scriptHeaderSize;
  if (size > MAX_SCRIPT_HEADER_SIZE) return kMsgDamaged;
  uint8_t *item = (uint8_t *)GlobalAlloc(GPTR, size + HEADER_GUARD_BYTES);
  if (!item) return kMsgDamaged;

  uint32_t start = gPayloadOffset + sizeof(PayloadHeader);
  uint32_t end = gPayloadOffset + header.totalLength - (PayloadStoresCrc(header.flags) ? 4 : 0);
  ResetPayloadStream(start, end);
  char name[TEXT_SIZE];
  gStreamFile = INVALID_HANDLE_VALUE;
  if (MakeTempFileName(name, gVars[VAR_TEMP]))
    gStreamFile = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, 0, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, 0);
  if (gStreamFile == INVALID_HANDLE_VALUE) {
    GlobalFree(item);
    return kMsgTempDir;
  }
  SeekTo(gInstallerFile, start);
  int got = ReadDataItem(-1, 0, item, size);
  if (got != (int)size || PrepareScriptHeader(item, size, flags, StreamReadPosition()) != 0) {
    GlobalFree(item);
    // A stream file that cannot be written (a full disk) is the temporary
    // directory's fault, not the download's: say so.
    return got == STREAM_WRITE ? kMsgTempDir : kMsgDamaged;
  }
  SetStreamDataBase(StreamReadPosition());
  if (header.flags & PH_UNINSTALLER) gUninstallerMode++;
  return 0;
}

static void CloseIfOpen(HANDLE *handle) {
  if (*handle != INVALID_HANDLE_VALUE) {
    CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
  }
}

void ClosePayloadFiles() {
  CloseIfOpen(&gInstallerFile);
  CloseIfOpen(&gStreamFile);  // closing deletes the stream file
  gPayloadOffset = 0;
  gUninstallerMode = 0;
}

void ResetPayloadState() {
  ClosePayloadFiles();
  ResetPayloadStream(0, 0);
  gDialogProgress = gDialogProgressTotal = 0;
}

const char *LoadPayload(uint32_t flags) {
  GetModuleFileNameA(0, gVars[VAR_EXEDIR], TEXT_SIZE);
  return LoadPayloadFrom(gVars[VAR_EXEDIR], flags);
}
