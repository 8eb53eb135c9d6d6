// The arithmetic decoding engine of H.264 9.3.1.2 and 9.3.3.2, and context initialisation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/bit_reader.h"
#include "common/cabac_tables.h"
#include "common/compiler.h"
#include "h264/cabac_tables.h"

namespace zorik::h264 {

// A context: pStateIdx << 1 | valMPS.
using CabacContext = uint8_t;

// 9.3.1.1 for all contexts; `column` is 0 for I slices, else cabac_init_idc + 1.
inline void InitCabacContexts(CabacContext* contexts, int column, int sliceQp) {
  const int qp = Clip3(0, 51, sliceQp);
  for (int i = 0; i < kCabacContexts; ++i) {
    const int m = kCabacInit[i][column][0], n = kCabacInit[i][column][1];
    const int state = Clip3(1, 126, ((m * qp) >> 4) + n);
    contexts[i] =
        static_cast<CabacContext>(state <= 63 ? (63 - state) << 1 : (state - 64) << 1 | 1);
  }
}

namespace cabac_detail {

// The next context after a bin: entries 0-127 after the most probable symbol, 128-255 after the
// least probable one (9.3.3.2.1.1, where pStateIdx 0 swaps valMPS).
constexpr std::array<CabacContext, 256> MakeTransitions() {
  std::array<CabacContext, 256> next{};
  for (int context = 0; context < 128; ++context) {
    const int state = context >> 1, mps = context & 1;
    next[context] = static_cast<CabacContext>((state < 62 ? state + 1 : 62) << 1 | mps);
    next[128 + context] =
        static_cast<CabacContext>(kCabacNextLps[state] << 1 | (state == 0 ? 1 - mps : mps));
  }
  return next;
}
inline constexpr std::array<CabacContext, 256> kTransitions = MakeTransitions();

// codIRangeLPS by context (pStateIdx << 1 | valMPS) and codIRange >> 6, which is 4 to 7 for the
// ranges of 256 to 510 that a decision starts from, so that qCodIRangeIdx needs no mask.
constexpr std::array<std::array<uint8_t, 8>, 128> MakeRangeLps() {
  std::array<std::array<uint8_t, 8>, 128> lps{};
  for (int context = 0; context < 128; ++context) {
    for (int q = 0; q < 4; ++q) lps[context][4 + q] = kCabacRangeLps[context >> 1][q];
  }
  return lps;
}
inline constexpr std::array<std::array<uint8_t, 8>, 128> kRangeLps = MakeRangeLps();

// The renormalisation shift of a range of 6 to 510, by range >> 3.
constexpr std::array<uint8_t, 64> MakeShifts() {
  std::array<uint8_t, 64> shifts{};
  shifts[0] = 6;  // ranges 6 and 7
  for (int index = 1; index < 64; ++index) {
    int shift = 0;
    while ((index << 3 << shift) < 256) ++shift;
    shifts[index] = static_cast<uint8_t>(shift);
  }
  return shifts;
}
inline constexpr std::array<uint8_t, 64> kRenormShifts = MakeShifts();

}  // namespace cabac_detail

// The engine reads the slice data two bytes at a time. `value_` holds codIOffset in bits 16-24
// and, below it, the next `bitsLeft_` bits of the data; past the data's end it reads zeros. The end
// is tested only when bits are fetched. A hot loop copies the engine into a local, so that its
// three words live in registers, and copies it back.
class CabacDecoder {
 public:
  // At a byte boundary inside the slice data.
  void Start(const BitReader& bits) {
    data_ = bits.Data();
    size_ = bits.Size();
    next_ = bits.Position() / 8;
    range_ = 510;
    const uint32_t first = Byte() << 16;
    const uint32_t second = Byte() << 8;
    value_ = (first | second | Byte()) << 1;
    bitsLeft_ = 15;
  }

  // False for the offsets that no encoder can produce (9.3.1.2).
  bool Valid() const { return (value_ >> 16) < 510; }

  // Bits of the data consumed, as the standard's bit-serial engine counts them.
  size_t Position() const { return 8 * next_ - static_cast<size_t>(bitsLeft_); }

  ZORIK_ALWAYS_INLINE int Decision(CabacContext& context) {
    const uint32_t state = context;
    const uint32_t lps = cabac_detail::kRangeLps[state][range_ >> 6];
    const uint32_t mpsRange = range_ - lps;
    const uint32_t scaled = mpsRange << 16;
    // All ones when the least probable symbol was coded, by the sign of a difference that fits 26
    // bits: no branch, since which symbol comes is as good as random.
    const auto lpsMask = static_cast<uint32_t>(static_cast<int32_t>(scaled - value_ - 1) >> 31);
    value_ -= scaled & lpsMask;
    range_ = mpsRange ^ ((mpsRange ^ lps) & lpsMask);
    context = cabac_detail::kTransitions[state | (lpsMask & 128)];
    const int shift = cabac_detail::kRenormShifts[range_ >> 3];
    range_ <<= shift;
    value_ <<= shift;
    bitsLeft_ -= shift;
    if (bitsLeft_ < 0) [[unlikely]]
      Refill();
    return static_cast<int>((state ^ lpsMask) & 1);
  }

  ZORIK_ALWAYS_INLINE int Bypass() {
    value_ <<= 1;
    if (--bitsLeft_ < 0) [[unlikely]]
      Refill();
    const uint32_t scaled = range_ << 16;
    const auto oneMask = static_cast<uint32_t>(static_cast<int32_t>(scaled - value_ - 1) >> 31);
    value_ -= scaled & oneMask;
    return static_cast<int>(oneMask & 1);
  }

  int Terminate() {
    range_ -= 2;
    if (value_ >= range_ << 16) return 1;
    if (range_ < 256) {
      range_ <<= 1;
      value_ <<= 1;
      if (--bitsLeft_ < 0) Refill();
    }
    return 0;
  }

 private:
  ZORIK_ALWAYS_INLINE uint32_t Byte() { return next_ < size_ ? data_[next_++] : (++next_, 0u); }

  ZORIK_ALWAYS_INLINE void Refill() {
    uint32_t bits;
    if (next_ + 2 <= size_) [[likely]] {
      bits = static_cast<uint32_t>(data_[next_]) << 8 | data_[next_ + 1];
      next_ += 2;
    } else {
      const uint32_t high = Byte() << 8;
      bits = high | Byte();
    }
    value_ |= bits << -bitsLeft_;
    bitsLeft_ += 16;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t next_ = 0;  // the next byte to fetch, counted from `data_`
  uint32_t range_ = 510;
  uint32_t value_ = 0;
  int bitsLeft_ = 0;
};

}  // namespace zorik::h264
