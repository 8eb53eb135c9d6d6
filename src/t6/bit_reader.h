// The bit reader of type-6 payloads. Bits are read most significant first; bytes beyond the input
// read as zeros at any distance. The parsers compare the position with the end themselves.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/compiler.h"

namespace zorik::t6 {

struct T6BitReader {
  // What an Exp-Golomb code of 16 or more leading zeros reads as.
  static constexpr uint32_t kOverlong = UINT32_MAX;

  const uint8_t* data = nullptr;
  size_t size = 0;     // readable bytes from `data` on: to the end of the input
  int64_t bitPos = 0;  // next bit
  int64_t bitEnd = 0;  // where the payload ends, before its stop bit

  // Opens `payloadBytes` bytes of which `readable` may be read.
  void Init(const uint8_t* payload, size_t payloadBytes, size_t readable);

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

  // u(n), n from 1 to 32.
  ZORIK_ALWAYS_INLINE uint32_t Read(int count) {
    const auto value = static_cast<uint32_t>(uint64_t{Peek32()} >> (32 - count));
    bitPos += count;
    return value;
  }

  ZORIK_ALWAYS_INLINE bool ReadFlag() { return Read(1) != 0; }

  // ue(v): exact up to 65534; longer codes are consumed and read as kOverlong.
  ZORIK_ALWAYS_INLINE uint32_t ReadUe() {
    const uint32_t window = Peek32();
    const int zeros = std::countl_zero(window);
    if (zeros >= 16) [[unlikely]] {
      bitPos += zeros == 32 ? 63 : 2 * zeros + 1;
      return kOverlong;
    }
    const int length = 2 * zeros + 1;
    bitPos += length;
    return (window >> (32 - length)) - 1;
  }

  // se(v); a code that is too long reads as 0.
  ZORIK_ALWAYS_INLINE int32_t ReadSe() {
    const uint32_t code = ReadUe();
    if (code == kOverlong) return 0;
    const auto magnitude = static_cast<int32_t>((code + 1) >> 1);
    return code & 1 ? magnitude : -magnitude;
  }

  // The k-th order Exp-Golomb code, wrapping; `overlong` is set when its prefix is too long.
  ZORIK_ALWAYS_INLINE uint32_t ReadExpGolomb(int order, bool& overlong) {
    const uint32_t prefix = ReadUe();
    overlong |= prefix == kOverlong;
    if (order == 0) return prefix;
    return (prefix << order) + Read(order);
  }

  void AlignToByte() { bitPos = (bitPos + 7) & ~int64_t{7}; }
};

// The bits from the end of an n-bit range back to and including its last one bit; for a range
// without one bits, n mod 8.
int64_t T6Bits_CountTrailingBits(const uint8_t* data, int64_t bits);

}  // namespace zorik::t6
