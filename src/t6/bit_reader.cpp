/*
 * Finds where a payload's data ends by scanning back to its last one bit, the stop bit, so parsers
 * can compare bitPos with bitEnd.
 */
#include "t6/bit_reader.h"

#include <bit>

namespace zorik::t6 {

int64_t T6Bits_CountTrailingBits(const uint8_t* data, int64_t bits) {
  const int64_t partial = bits % 8;
  for (int64_t byte = (bits + 7) / 8 - 1; byte >= 0; --byte) {
    // Bits of the last, partial byte beyond the range do not count.
    const int unused = byte == bits / 8 ? static_cast<int>(8 - partial) : 0;
    const uint32_t value = data[byte] >> unused << unused;
    // For bytes 0x12 0x80, bits = 16 and byte = 1 give 16 - (8 + 7 - 7) = 8.
    if (value != 0) return bits - (8 * byte + 7 - std::countr_zero(value));
  }
  return partial;
}

void T6Bits_Init(T6BitReader& bits, const uint8_t* payload, size_t payloadBytes, size_t readable) {
  bits.data = payload;
  bits.size = readable;
  bits.bitPos = 0;
  const int64_t length = int64_t{8} * static_cast<int64_t>(payloadBytes);
  bits.bitEnd = length - T6Bits_CountTrailingBits(payload, length);
}

}  // namespace zorik::t6
