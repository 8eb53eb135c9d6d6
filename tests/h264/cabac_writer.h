// The arithmetic encoder of H.264 9.3.4, for hand-made CABAC slices: bins go in with the context
// index that the decoder will use for them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "h264/cabac.h"
#include "support/bit_writer.h"

namespace zorik::test {

class CabacWriter {
 public:
  // Starts the slice data at the writer's position, after cabac_alignment_one_bit.
  CabacWriter(BitWriter& bits, int column, int sliceQp) : bits_(bits) {
    while (bits_.Position() % 8 != 0) bits_.Flag(true);
    h264::H264Cabac_InitContexts(contexts_, column, sliceQp);
  }

  // 9.3.4.2.
  void Decision(int ctxIdx, int bin) {
    h264::CabacContext& context = contexts_[ctxIdx];
    const int state = context >> 1, mps = context & 1;
    const uint32_t lps = kCabacRangeLps[state][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != mps) {
      low_ += range_;
      range_ = lps;
      context =
          static_cast<h264::CabacContext>(kCabacNextLps[state] << 1 | (state == 0 ? 1 - mps : mps));
    } else {
      context = static_cast<h264::CabacContext>(std::min(state + 1, 62) << 1 | mps);
    }
    Renormalise();
  }

  // 9.3.4.4.
  void Bypass(int bin) {
    low_ <<= 1;
    if (bin) low_ += range_;
    if (low_ >= 1024) {
      PutBit(1);
      low_ -= 1024;
    } else if (low_ < 512) {
      PutBit(0);
    } else {
      low_ -= 512;
      ++outstanding_;
    }
  }

  // 9.3.4.5. A 1 flushes the encoder, whose last bit is then the rbsp_stop_one_bit or the bit
  // before an I_PCM macroblock's alignment.
  void Terminate(int bin) {
    range_ -= 2;
    if (!bin) return Renormalise();
    low_ += range_;
    range_ = 2;
    Renormalise();
    PutBit(low_ >> 9 & 1);
    bits_.Put((low_ >> 7 & 3) | 1, 2);
  }

  // The encoder again, behind I_PCM samples.
  void Restart() {
    low_ = 0;
    range_ = 510;
    first_ = true;
    outstanding_ = 0;
  }

 private:
  void Renormalise() {
    while (range_ < 256) {
      if (low_ < 256) {
        PutBit(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        PutBit(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }

  void PutBit(uint32_t bit) {
    if (!first_) bits_.Flag(bit != 0);
    first_ = false;
    for (; outstanding_ > 0; --outstanding_) bits_.Flag(bit == 0);
  }

  BitWriter& bits_;
  h264::CabacContext contexts_[h264::kCabacContexts];
  uint32_t low_ = 0;
  uint32_t range_ = 510;
  bool first_ = true;
  int outstanding_ = 0;
};

}  // namespace zorik::test
