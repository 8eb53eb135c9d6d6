// The arithmetic decoding engine of H.264 9.3.1.2 and 9.3.3.2, and context initialisation.
#pragma once

#include <bit>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/bit_reader.h"
#include "common/compiler.h"
#include "h264/cabac_tables.h"

namespace zorik::h264 {

namespace cabac_internal {

// Table 9-44: codIRangeLPS by pStateIdx and qCodIRangeIdx.
inline constexpr uint8_t kRangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// Table 9-45: transIdxLPS.
inline constexpr uint8_t kNextLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

}  // namespace cabac_internal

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
    const uint32_t lps = cabac_internal::kRangeLps[state][(range_ >> 6) & 3];
    range_ -= lps;
    if (offset_ >= range_) {
      offset_ -= range_;
      range_ = lps;
      bin ^= 1;
      context = static_cast<CabacContext>(cabac_internal::kNextLps[state] << 1 |
                                          (state == 0 ? bin : context & 1));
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
