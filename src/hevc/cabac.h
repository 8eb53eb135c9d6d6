// The arithmetic decoding engine (H.265 9.3.4.3) and its context variables (9.3.2.2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/compiler.h"

namespace zorik::hevc {

// The first context of each syntax element.
enum Ctx : int {
  kCtxSaoMerge = 0,
  kCtxSaoType = kCtxSaoMerge + 1,
  kCtxSplitCu = kCtxSaoType + 1,
  kCtxTransquantBypass = kCtxSplitCu + 3,
  kCtxSkip = kCtxTransquantBypass + 1,
  kCtxPredMode = kCtxSkip + 3,
  kCtxPartMode = kCtxPredMode + 1,
  kCtxPrevIntraLuma = kCtxPartMode + 4,
  kCtxChromaPred = kCtxPrevIntraLuma + 1,
  kCtxRqtRootCbf = kCtxChromaPred + 1,
  kCtxMergeFlag = kCtxRqtRootCbf + 1,
  kCtxMergeIdx = kCtxMergeFlag + 1,
  kCtxInterPredIdc = kCtxMergeIdx + 1,
  kCtxRefIdx = kCtxInterPredIdc + 5,
  kCtxMvpFlag = kCtxRefIdx + 2,
  kCtxSplitTransform = kCtxMvpFlag + 1,
  kCtxCbfLuma = kCtxSplitTransform + 3,
  kCtxCbfChroma = kCtxCbfLuma + 2,
  kCtxMvdGreater0 = kCtxCbfChroma + 4,
  kCtxMvdGreater1 = kCtxMvdGreater0 + 1,
  kCtxCuQpDelta = kCtxMvdGreater1 + 1,
  kCtxTransformSkip = kCtxCuQpDelta + 2,
  kCtxLastX = kCtxTransformSkip + 2,
  kCtxLastY = kCtxLastX + 18,
  kCtxCodedSubBlock = kCtxLastY + 18,
  kCtxSigCoeff = kCtxCodedSubBlock + 4,
  kCtxGreater1 = kCtxSigCoeff + 42,
  kCtxGreater2 = kCtxGreater1 + 24,
  kCtxCount = kCtxGreater2 + 6,
};

// Each state is pStateIdx << 1 | valMps.
struct ContextSet {
  uint8_t state[kCtxCount];
};

void InitContexts(ContextSet& contexts, int initType, int sliceQpY);

// Indexed by state (pStateIdx << 1 | valMps), so that a decision needs no shift of it.
struct CabacTables {
  // By (range >> 6) & 3, then state: row q starts at 2 x (range & 0xC0).
  uint8_t rangeLps[4 * 128];
  // The state after a bin: at the state for the more probable symbol, at 255 minus the state
  // (the state's complement in a byte) for the less probable one.
  uint8_t nextState[256];
  // The renormalisation shift of a range: 9 minus its bit length.
  uint8_t renormShift[512];
};
extern const CabacTables kCabacTables;

class HevcCabac {
 public:
  // Starts at `data`; bytes beyond `size` read as zeros and are counted.
  void HevcDec_CabacStart(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    position_ = 0;
    range_ = 510;
    value_ = (static_cast<uint32_t>(Byte()) << 16 | Byte() << 8 | Byte()) << 1;
    bitsLeft_ = 15;
  }

  // Without branches on the decoded bin, which is hard to predict: the two outcomes are chosen
  // by a mask, which also complements the state for the less probable symbol's transition and
  // bin; the renormalisation shift comes from the new range.
  ZORIK_ALWAYS_INLINE int HevcCabac_DecodeDecision(uint8_t& state) {
    const uint32_t current = state;
    const uint32_t lps = kCabacTables.rangeLps[2 * (range_ & 0xC0) + current];
    const uint32_t mpsRange = range_ - lps;
    const uint32_t scaledRange = mpsRange << 16;
    // All ones when value_ >= scaledRange, the less probable symbol; both lie below 2^25.
    const auto lpsMask =
        static_cast<uint32_t>(static_cast<int32_t>(scaledRange - value_ - 1) >> 31);
    value_ -= scaledRange & lpsMask;
    range_ = mpsRange ^ ((lps ^ mpsRange) & lpsMask);
    const uint32_t flipped = (current ^ lpsMask) & 0xFF;
    state = kCabacTables.nextState[flipped];
    const int shift = kCabacTables.renormShift[range_];
    range_ <<= shift;
    value_ <<= shift;
    bitsLeft_ -= shift;
    if (bitsLeft_ < 0) Refill();
    return static_cast<int>(flipped & 1);
  }

  // Bypass bins are as likely 0 as 1, so they too are decoded without a branch on the bin.
  ZORIK_ALWAYS_INLINE int HevcDec_ReadBypassBit() {
    value_ <<= 1;
    if (--bitsLeft_ < 0) Refill();
    const uint32_t scaledRange = range_ << 16;
    const uint32_t bin = value_ >= scaledRange;
    value_ -= scaledRange & (0u - bin);
    return static_cast<int>(bin);
  }

  // Up to 16 bins, most significant first.
  ZORIK_ALWAYS_INLINE uint32_t DecodeBypassBits(int count) {
    uint32_t result = 0;
    for (int i = 0; i < count; ++i) result = result << 1 | HevcDec_ReadBypassBit();
    return result;
  }
  // sao_band_position and rem_intra_luma_pred_mode.
  ZORIK_ALWAYS_INLINE uint32_t HevcDec_ReadBypass5() { return DecodeBypassBits(5); }

  int HevcDec_ReadTerminateBin() {
    range_ -= 2;
    if (value_ >= range_ << 16) return 1;
    if (range_ < 256) Renormalise(1);
    return 0;
  }

  // After a terminating bin of 1: the byte offset where the next data start. The last bit that
  // the engine has read is the final one bit of the arithmetic code (H.265 9.3.4.3.5).
  size_t AlignedEnd() const {
    const size_t consumed = 8 * position_ - static_cast<size_t>(bitsLeft_);
    return (consumed + 7) / 8;
  }

  // How many bytes were read beyond the end.
  size_t Overread() const { return position_ > size_ ? position_ - size_ : 0; }

 private:
  ZORIK_ALWAYS_INLINE uint32_t Byte() {
    const uint32_t byte = position_ < size_ ? data_[position_] : 0;
    ++position_;
    return byte;
  }

  ZORIK_ALWAYS_INLINE void Renormalise(int shift) {
    range_ <<= shift;
    value_ <<= shift;
    bitsLeft_ -= shift;
    if (bitsLeft_ < 0) Refill();
  }

  ZORIK_ALWAYS_INLINE void Refill() {
    const uint32_t next = Byte() << 8 | Byte();
    value_ |= next << -bitsLeft_;
    bitsLeft_ += 16;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  uint32_t range_ = 0;
  uint32_t value_ = 0;
  int bitsLeft_ = 0;
};

}  // namespace zorik::hevc
