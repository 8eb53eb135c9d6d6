/*
 * Holds the bit reader's slower paths: the load near the end of the buffer and the search for the
 * stop bit.
 */
#include "common/bit_reader.h"

namespace zorik {

uint64_t LoadBigEndianTail(const uint8_t* data, size_t size, size_t offset) {
  uint64_t word = 0;
  for (size_t i = offset; i < offset + 8; ++i) word = word << 8 | (i < size ? data[i] : 0);
  return word;
}

BitReader BitReader::ForRbsp(const uint8_t* data, size_t size) {
  BitReader bits(data, size);
  size_t end = size;
  while (end > 0 && data[end - 1] == 0) --end;
  // A last non-zero byte of 0x50 has 4 trailing zeros, so the length ends 5 bits before that
  // byte's end.
  if (end > 0) bits.length_ = 8 * end - std::countr_zero(data[end - 1]) - 1;
  return bits;
}

}  // namespace zorik
