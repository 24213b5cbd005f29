// The one payload stream record, shared by the loader (which borrows its
// output buffer for the scan) and the stream reader. Kept out of rt.h so that
// only these units see the decoder's declarations.
#ifndef SATCHEL_PAYLOAD_STREAM_STATE_H
#define SATCHEL_PAYLOAD_STREAM_STATE_H

#include "../base/platform.h"

#include <LzmaDec.h>

struct PayloadStream {
  uint32_t compressedPos;   // next byte of the executable for the decoder
  uint32_t compressedEnd;   // first byte after the compressed data
  uint32_t decompressed;    // bytes written to the stream file so far
  uint32_t readPos;         // stream position of the next byte to read
  uint32_t dataBase;        // stream position of data item offset 0
  int decoderReady;         // properties read and decoder set up
  int decoderEnded;         // end-of-payload marker seen: no more output
  int dictionaryStale;      // a write to the stream file failed: read only the file
  // The decoder writes straight into its dictionary, and the stream file is
  // written from there: the dictionary is the output buffer.
  CLzmaDec decoder;
  uint8_t input[STREAM_IN_CHUNK];
  uint8_t output[STREAM_OUT_CHUNK];  // the verification scan's block
};

extern PayloadStream gStream;

// Whole-length file transfers: false on failure or a short count.
bool ReadExact(HANDLE file, void *buffer, uint32_t length);
bool WriteExact(HANDLE file, const void *buffer, uint32_t length);
void SeekTo(HANDLE file, uint32_t position);

#endif
