// Payload access: locating and verifying the payload appended to the
// executable, the decompressed payload stream and its data items.
#ifndef SATCHEL_PAYLOAD_PAYLOAD_H
#define SATCHEL_PAYLOAD_PAYLOAD_H

#include "../base/platform.h"

// Result codes of the stream layer.
enum {
  STREAM_EXE_READ = -1,  // reading compressed data from the executable failed
  STREAM_WRITE = -2,     // writing the stream file or the caller's output failed
  STREAM_DATA = -3,      // decoder error, data ran out or stalled, stream file unreadable
};

extern HANDLE gInstallerFile;   // the running executable, INVALID_HANDLE_VALUE when closed
extern HANDLE gStreamFile;      // delete-on-close stream file, INVALID_HANDLE_VALUE when closed
extern uint32_t gPayloadOffset; // H: offset of the PayloadHeader, length of the prefix
extern int gUninstallerMode;    // 1 when the payload header carries PH_UNINSTALLER

// Counters shared with the progress dialog.
extern volatile uint32_t gDialogProgress, gDialogProgressTotal;

// Loads the payload of the running executable; returns a fatal message or null.
const char *LoadPayload(uint32_t flags);
// The same for the setup executable at path (copied into VAR_EXEDIR).
const char *LoadPayloadFrom(const char *path, uint32_t flags);
// Closes the installer and stream files (the stream file disappears) and
// forgets where the payload was; the script header stays.
void ClosePayloadFiles();
// The payload layer as at process start: files closed, stream and progress
// counters cleared (ResetRuntimeState, ui/ui.h, calls it).
void ResetPayloadState();

char *MakeTempFileName(char *out, const char *directory);
uint32_t Crc32Update(uint32_t crc, const void *bytes, uint32_t length);
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Stream state set up by LoadPayload: (re)starts the decoder on the compressed
// bytes [start, end) of gInstallerFile into gStreamFile.
void ResetPayloadStream(uint32_t compressedStart, uint32_t compressedEnd);
int EnsureDecompressed(int32_t n);
// offset >= 0: item at data base + offset; offset < 0: at the current read
// position. No buffer: the whole item goes to output. Returns bytes or < 0.
int ReadDataItem(int32_t offset, HANDLE output, void *buffer, int32_t capacity);
uint32_t StreamReadPosition();
uint32_t StreamDecompressedCount();  // bytes in the stream file so far
void SetStreamDataBase(uint32_t base);

#endif
