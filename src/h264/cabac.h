// The arithmetic decoding engine of H.264 9.3.1.2 and 9.3.3.2, and context initialisation.
#pragma once

#include <bit>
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

// The engine in the bit-serial form of the standard over a bounded reader: past the end of the
// data it reads zeros.
class CabacDecoder {
 public:
  // At a byte boundary inside the slice data.
  void Start(BitReader& bits) {
    bits_ = &bits;
    range_ = 510;
    offset_ = bits.Read(9);
  }

  // False for the offsets that no encoder can produce (9.3.1.2).
  bool Valid() const { return offset_ < 510; }

  ZORIK_ALWAYS_INLINE int Decision(CabacContext& context) {
    const int state = context >> 1;
    int bin = context & 1;
    const uint32_t lps = kCabacRangeLps[state][(range_ >> 6) & 3];
    range_ -= lps;
    if (offset_ >= range_) {
      offset_ -= range_;
      range_ = lps;
      bin ^= 1;
      context =
          static_cast<CabacContext>(kCabacNextLps[state] << 1 | (state == 0 ? bin : context & 1));
    } else {
      context = static_cast<CabacContext>(std::min(state + 1, 62) << 1 | bin);
    }
    Renormalise();
    return bin;
  }

  ZORIK_ALWAYS_INLINE int Bypass() {
    offset_ = offset_ << 1 | bits_->Read(1);
    if (offset_ >= range_) {
      offset_ -= range_;
      return 1;
    }
    return 0;
  }

  int Terminate() {
    range_ -= 2;
    if (offset_ >= range_) return 1;
    Renormalise();
    return 0;
  }

  // After a terminating bin of 1 the engine has read the encoder's last bit; the data continues
  // at the next byte boundary.
  void SkipToByteAfterTerminate() { bits_->AlignToByte(); }

 private:
  ZORIK_ALWAYS_INLINE void Renormalise() {
    if (range_ >= 256) return;
    const int shift = std::countl_zero(range_) - 23;
    range_ <<= shift;
    offset_ = offset_ << shift | bits_->Read(shift);
  }

  BitReader* bits_ = nullptr;
  uint32_t range_ = 510;
  uint32_t offset_ = 0;
};

}  // namespace zorik::h264
