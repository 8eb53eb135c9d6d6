// Prints the library's own version as Zorik_GetVersion gives it, 1.0.0.2 for 0x01000002, so that
// a host's build can compare it with the version of the package it was built against.
#include <zorik/zorik.h>

#include <cstdio>

int main() {
  ZorikVersion version{};
  if (Zorik_GetVersion(&version) != ZORIK_OK) return 1;
  const uint32_t word = version.words[0];
  std::printf("%u.%u.%u.%u\n", word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
  return 0;
}
