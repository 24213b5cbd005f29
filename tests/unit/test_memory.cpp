// The runtime's own block copies: every size and overlap against a plain
// byte-by-byte reference.
#include <cstdlib>
#include <vector>

#include "support.h"

namespace {

void ReferenceMove(unsigned char *d, const unsigned char *s, size_t n) {
  std::vector<unsigned char> copy(s, s + n);
  for (size_t i = 0; i < n; i++) d[i] = copy[i];
}

TEST(Memory, MoveAndCopyMatchTheReference) {
  std::srand(7);
  const size_t kSize = 4096;
  std::vector<unsigned char> a(kSize), b(kSize);
  for (int round = 0; round < 3000; round++) {
    for (size_t i = 0; i < kSize; i++) a[i] = b[i] = (unsigned char)std::rand();
    volatile size_t n = (size_t)std::rand() % 1500;
    size_t from = (size_t)std::rand() % (kSize - n), to = (size_t)std::rand() % (kSize - n);
    // memmove within one buffer, overlapping either way (or not at all).
    void *r = memmove(&a[to], &a[from], n);
    ReferenceMove(&b[to], &b[from], n);
    ASSERT_EQ(r, (void *)&a[to]);
    ASSERT_EQ(a, b) << "memmove round " << round << " n=" << n << " from=" << from << " to=" << to;
    // memcpy between two buffers.
    std::vector<unsigned char> c(kSize, 0xEE), expected(kSize, 0xEE);
    r = memcpy(&c[to], &a[from], n);
    for (size_t i = 0; i < n; i++) expected[to + i] = a[from + i];
    ASSERT_EQ(r, (void *)&c[to]);
    ASSERT_EQ(c, expected) << "memcpy round " << round;
  }
}

}  // namespace
