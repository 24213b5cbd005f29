// The runtime's own texts, as code page 936 bytes.
#include "messages.h"

// cannot write a temporary file; log on as administrator and check that the temporary folder exists
extern const char kMsgTempDir[] = "\316\336\267\250\320\264\310\353\301\331\312\261\316\304\274\376. \307\353\317\310\322\324\271\334\300\355\324\261\311\355\267\335\265\307\302\275\262\242\274\354\262\351\301\331\312\261\316\304\274\376\274\320\312\307\267\361\264\346\324\332.";
// cannot start the setup program
extern const char kMsgCannotStart[] = "\316\336\267\250\306\364\266\257\260\262\327\260\263\314\320\362";
// verification error
extern const char kCaptionDefault[] = "\320\243\321\351\263\366\264\355";
// the setup package was not downloaded completely or has been damaged; it may have been modified by a third party; download it again from the distributor's web site
extern const char kMsgDamaged[] =
    "\327\242\322\342\243\272\260\262\327\260\260\374\263\314\320\362\317\302\324\330\262\273\315\352\325\373\273\362\325\337\322\321\261\273\306\306\273\265\241\243\012"
    "\277\311\304\334\322\321\261\273\265\332\310\375\267\275\270\366\310\313\273\362\315\370\325\276\327\366\301\313\262\273\265\261\265\304\320\336\270\304\241\243\012"
    "\012"
    "\275\250\322\351\304\372\265\275\267\242\320\320\311\314\265\304\315\370\325\276\326\330\320\302\317\302\324\330\261\276\260\262\327\260\263\314\320\362\241\243";
// verifying the setup program: n%
extern const char kFmtVerifying[] = "\325\375\324\332\320\243\321\351\260\262\327\260\263\314\320\362: %d%%";
// decompressing data: n%
extern const char kFmtDecompressing[] = "\325\375\324\332\275\342\321\271\313\365\312\375\276\335: %d%%";
