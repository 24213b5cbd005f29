// The runtime's own texts (code page 936).
#ifndef SATCHEL_BASE_MESSAGES_H
#define SATCHEL_BASE_MESSAGES_H

extern const char kMsgTempDir[];        // temporary directory not writable
extern const char kMsgCannotStart[];    // cannot start the setup program
extern const char kMsgDamaged[];        // damaged payload, three lines
extern const char kCaptionDefault[];    // "verification error", the first caption
extern const char kFmtVerifying[];      // progress format while verifying
extern const char kFmtDecompressing[];  // progress format while decompressing

#endif
