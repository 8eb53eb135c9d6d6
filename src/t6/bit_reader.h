// The bit reader of type-6 payloads. Bits are read most significant first; bytes beyond the input
// read as zeros at any distance. The parsers compare the position with the end themselves.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/bit_reader_trace.h"
#include "common/compiler.h"

namespace zorik::t6 {

struct T6BitReader {
  // What an Exp-Golomb code of 16 or more leading zeros reads as.
  static constexpr uint32_t kOverlong = UINT32_MAX;

  const uint8_t* data = nullptr;
  size_t size = 0;     // readable bytes from `data` on: to the end of the input
  int64_t bitPos = 0;  // next bit
  int64_t bitEnd = 0;  // where the payload ends, before its stop bit

  int64_t BitsLeft() const { return bitEnd - bitPos; }
  bool Overrun() const { return bitPos > bitEnd; }

  // The 32 bits at the position.
  ZORIK_ALWAYS_INLINE uint32_t Peek32() const {
    const uint64_t byte = static_cast<uint64_t>(bitPos) >> 3;
    uint64_t window;
    if (byte + 8 <= size) [[likely]] {
      window = LoadBigEndian64(data + byte);
    } else {
      window = 0;
      for (int i = 0; i < 8; ++i) {
        window = window << 8 | (byte + i < size ? data[byte + i] : 0);
      }
    }
    return static_cast<uint32_t>(window << (bitPos & 7) >> 32);
  }
};

// The bits from the end of an n-bit range back to and including its last one bit; for a range
// without one bits, n mod 8.
int64_t T6Bits_CountTrailingBits(const uint8_t* data, int64_t bits);

// Opens `payloadBytes` bytes of which `readable` may be read.
void T6Bits_Init(T6BitReader& bits, const uint8_t* payload, size_t payloadBytes, size_t readable);

// u(n), n from 1 to 32.
ZORIK_ALWAYS_INLINE uint32_t T6Bits_ReadBits(T6BitReader& bits, int count) {
  const auto value = static_cast<uint32_t>(uint64_t{bits.Peek32()} >> (32 - count));
#ifdef ZORIK_SYNTAX_TRACE
  SyntaxTrace_Read(bits.data, bits.size, bits.bitPos, count, SyntaxKind::kBits, value);
#endif
  bits.bitPos += count;
  return value;
}

ZORIK_ALWAYS_INLINE bool T6Bits_ReadFlag(T6BitReader& bits) {
  return T6Bits_ReadBits(bits, 1) != 0;
}

// ue(v): exact up to 65534; longer codes are consumed and read as kOverlong.
ZORIK_ALWAYS_INLINE uint32_t T6Bits_ReadUe(T6BitReader& bits) {
  const uint32_t window = bits.Peek32();
  const int zeros = std::countl_zero(window);
  if (zeros >= 16) [[unlikely]] {
    bits.bitPos += zeros == 32 ? 63 : 2 * zeros + 1;
    return T6BitReader::kOverlong;
  }
  const int length = 2 * zeros + 1;
#ifdef ZORIK_SYNTAX_TRACE
  SyntaxTrace_Read(bits.data, bits.size, bits.bitPos, length, SyntaxKind::kUe,
                   (window >> (32 - length)) - 1);
#endif
  bits.bitPos += length;
  return (window >> (32 - length)) - 1;
}

// se(v); a code that is too long reads as 0.
ZORIK_ALWAYS_INLINE int32_t T6Bits_ReadSe(T6BitReader& bits) {
  const uint32_t code = T6Bits_ReadUe(bits);
  if (code == T6BitReader::kOverlong) return 0;
  const auto magnitude = static_cast<int32_t>((code + 1) >> 1);
  return code & 1 ? magnitude : -magnitude;
}

// The k-th order Exp-Golomb code, wrapping; `overlong` is set when its prefix is too long.
ZORIK_ALWAYS_INLINE uint32_t T6Bits_ReadExpGolombK(T6BitReader& bits, int order, bool& overlong) {
  const uint32_t prefix = T6Bits_ReadUe(bits);
  overlong |= prefix == T6BitReader::kOverlong;
  if (order == 0) return prefix;
  return (prefix << order) + T6Bits_ReadBits(bits, order);
}

ZORIK_TRACED_INLINE void T6Bits_ByteAlign(T6BitReader& bits) {
#ifdef ZORIK_SYNTAX_TRACE
  SyntaxTrace_Read(bits.data, bits.size, bits.bitPos, -bits.bitPos & 7, SyntaxKind::kAlign, 0);
#endif
  bits.bitPos = (bits.bitPos + 7) & ~int64_t{7};
}

}  // namespace zorik::t6
