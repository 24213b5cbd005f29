// Block copies for the runtime and the LZMA decoder. The system's msvcrt
// copies are slow under some hosts; string moves are fast on every processor
// the runtime meets for the sizes that matter here.
#include <stddef.h>

extern "C" void *memcpy(void *destination, const void *source, size_t count) {
  void *result = destination;
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
  return result;
}

// Overlapping with the destination above the source: copy from the end
// backwards, so no byte is overwritten before it has been read.
extern "C" void *memmove(void *destination, const void *source, size_t count) {
  char *d = (char *)destination;
  const char *s = (const char *)source;
  if (d <= s || d >= s + count) return memcpy(destination, source, count);
  d += count - 1;
  s += count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return destination;
}
