// The two ways of computing CRC-32 behind Crc32Update, exposed so that tests
// can hold each against a reference whatever the processor.
#ifndef SATCHEL_PAYLOAD_CRC32_H
#define SATCHEL_PAYLOAD_CRC32_H

#include "../base/platform.h"

// Slicing-by-16 through tables; any processor.
uint32_t Crc32Portable(uint32_t crc, const void *bytes, uint32_t length);
// Carry-less multiplication folding; only where Crc32FoldingAvailable().
uint32_t Crc32Folding(uint32_t crc, const void *bytes, uint32_t length);
bool Crc32FoldingAvailable();

#endif
