// The state that macroblocks of one slice hand on, and the motion stage that reads and uses it.
#pragma once

#include <cstdint>

#include "mpeg2/context.h"

namespace zorik::mpeg2 {

// Cleared at every slice start.
struct Mpeg2MbState {
  int32_t x = 0, y = 0;  // luma position in the picture; field lines in a field picture
  uint32_t mbType = 0;   // MbTypeFlag
  uint32_t motionType = 0;
  uint32_t dctType = 0;  // 1: field DCT
  int32_t dmvector[2] = {};
  int32_t pmv[2][2][2] = {};  // [vector][forward, backward][horizontal, vertical], half samples
  int32_t dcPred[3] = {};     // relative to the reset value
  uint32_t fieldSelect[2][2] = {};  // [vector][forward, backward]
  uint32_t mvCount = 0;
  bool frameFormat = false;
  bool dualPrime = false;
  bool fieldInFrame = false;  // field vectors of a frame picture: stored doubled vertically
  uint32_t cbp = 0;           // block 0 in bit 5 down to block 5 in bit 0
};

// The vectors of direction `s` (0 forward, 1 backward), ISO/IEC 13818-2 6.2.5.2 and 7.6.3.
void Mpeg2Dec_ReadMotionVectors(BitReader& bits, int s, Mpeg2MbState& state,
                                const uint32_t (&fCode)[2]);

// The prediction of a coded non-intra macroblock and of a skipped one, into ctx.target.
void Mpeg2Dec_PredictMacroblock(const Mpeg2DecContext& ctx, const Mpeg2MbState& state);
void Mpeg2Dec_PredictSkippedMb(const Mpeg2DecContext& ctx, const Mpeg2MbState& state);

}  // namespace zorik::mpeg2
