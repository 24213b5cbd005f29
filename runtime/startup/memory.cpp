// Block copies for the runtime and liblzma. The decoder copies every byte it
// produces at least once (dictionary to output), and the system's msvcrt
// copy is slow under some hosts; string moves are fast on every processor
// the runtime meets for the sizes that matter here.
#include "../rt.h"

extern "C" void *memcpy(void *destination, const void *source, size_t count) {
  void *result = destination;
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
  return result;
}
