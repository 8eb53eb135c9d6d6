// B-VOPs (ISO/IEC 14496-2 6.2.6 and 7.6.9): direct, interpolated, backward and forward
// macroblocks. The forward reference is the older one; B-VOPs always round up.
#include <algorithm>

#include "mpeg4/context.h"
#include "mpeg4/tables.h"

namespace zorik::mpeg4 {
namespace {

enum BMode { kDirect, kInterpolated, kBackward, kForward, kDirectNoDelta };

constexpr int kBRounding = 0;

bool UsesForward(BMode mode) { return mode != kBackward; }
bool UsesBackward(BMode mode) { return mode != kForward; }

// Predictors of the forward and backward vectors, zero at every row and packet.
struct VectorPredictors {
  MotionVector forward, backward;
};

// 7.6.9.5: the direct-mode vectors of block k from the co-located vector c.
void ScaleDirect(const Mpeg4DecContext& ctx, MotionVector c, MotionVector delta,
                 MotionVector& forward, MotionVector& backward) {
  const int64_t trb = ctx.times.trb, trd = ctx.times.trd;
  const auto scale = [&](int component, int d, int16_t& f, int16_t& b) {
    f = static_cast<int16_t>(trb * component / trd + d);
    b = static_cast<int16_t>(d == 0 ? (trb - trd) * component / trd : f - component);
  };
  scale(c.x, delta.x, forward.x, backward.x);
  scale(c.y, delta.y, forward.y, backward.y);
}

// A one-vector or field prediction's vectors, read against its predictor.
MbMotion ReadVectors(BitReader& bits, int fcode, bool field, const uint8_t fieldSelect[2],
                     MotionVector& predictor) {
  MbMotion motion = {.shape = MbShape::kOneVector, .vectors = {}, .fieldSelect = {}};
  if (!field) {
    const MotionVector d = ReadMotionDelta(bits, fcode);
    predictor = {WrapVector(predictor.x + d.x, fcode), WrapVector(predictor.y + d.y, fcode)};
    for (MotionVector& block : motion.vectors.block) block = predictor;
    return motion;
  }
  motion.shape = MbShape::kField;
  motion.fieldSelect[0] = fieldSelect[0];
  motion.fieldSelect[1] = fieldSelect[1];
  MotionVector fields[2];
  for (MotionVector& v : fields) {
    const MotionVector d = ReadMotionDelta(bits, fcode);
    v = {WrapVector(predictor.x + d.x, fcode), WrapVector(predictor.y / 2 + d.y, fcode)};
  }
  for (int f = 0; f < 2; ++f) {
    const MotionVector frameUnits = {fields[f].x, static_cast<int16_t>(2 * fields[f].y)};
    motion.vectors.block[2 * f] = motion.vectors.block[2 * f + 1] = frameUnits;
  }
  predictor = {fields[1].x, static_cast<int16_t>(2 * fields[1].y)};
  return motion;
}

CodecResult DecodeMacroblock(Mpeg4DecContext& ctx, int index, int& q,
                             VectorPredictors& predictors) {
  BitReader& bits = ctx.bits;
  const int mbX = index % ctx.size.mbWidth, mbY = index / ctx.size.mbWidth;
  MbMotion forward = {.shape = MbShape::kOneVector, .vectors = {}, .fieldSelect = {}};
  if (ctx.mbInfoReference[index].type == kMbNotCoded) {
    PredictMacroblock(ctx, ctx.refOlder, forward, mbX, mbY, kBRounding, Store::kPut);
    return CODEC_OK;
  }
  BMode mode = kDirectNoDelta;
  int cbp = 0;
  if (!bits.ReadFlag()) {
    const bool noCbp = bits.ReadFlag();
    int zeros = 0;
    while (!bits.ReadFlag()) {
      if (++zeros > kForward) return CODEC_E_DAMAGED;
    }
    mode = static_cast<BMode>(zeros);
    if (!noCbp) cbp = bits.Read(6);
    if (mode != kDirect && cbp != 0 && bits.ReadFlag()) q += bits.ReadFlag() ? 2 : -2;
  }
  q = std::clamp(q, 1, 31);
  bool fieldDct = false, fieldPredicted = false;
  uint8_t forwardSelect[2] = {}, backwardSelect[2] = {};
  if (ctx.vol.interlaced) {
    if (cbp != 0) fieldDct = bits.ReadFlag();
    if (mode != kDirect && mode != kDirectNoDelta) {
      fieldPredicted = bits.ReadFlag();
      if (fieldPredicted && UsesForward(mode)) {
        forwardSelect[0] = bits.ReadFlag();
        forwardSelect[1] = bits.ReadFlag();
      }
      if (fieldPredicted && UsesBackward(mode)) {
        backwardSelect[0] = bits.ReadFlag();
        backwardSelect[1] = bits.ReadFlag();
      }
    }
  }
  const MbInfo info = {0, static_cast<uint8_t>(q), static_cast<uint8_t>(cbp), fieldDct};

  MbMotion backward = forward;
  if (mode == kDirect || mode == kDirectNoDelta) {
    MotionVector delta = {};
    if (mode == kDirect) {
      const MotionVector d = ReadMotionDelta(bits, 1);
      delta = {WrapVector(d.x, 1), WrapVector(d.y, 1)};
    }
    if (ctx.times.trd == 0) return CODEC_E_DAMAGED;
    forward.shape = backward.shape = MbShape::kFourVectors;
    const MbVectors& colocated = ctx.mvReference[index];
    for (int b = 0; b < 4; ++b) {
      ScaleDirect(ctx, colocated.block[b], delta, forward.vectors.block[b],
                  backward.vectors.block[b]);
    }
  } else {
    if (UsesForward(mode)) {
      forward = ReadVectors(bits, ctx.vop.fcodeForward, fieldPredicted, forwardSelect,
                            predictors.forward);
    }
    if (UsesBackward(mode)) {
      backward = ReadVectors(bits, ctx.vop.fcodeBackward, fieldPredicted, backwardSelect,
                             predictors.backward);
    }
  }

  if (mode == kBackward) {
    PredictMacroblock(ctx, ctx.refNewest, backward, mbX, mbY, kBRounding, Store::kPut);
  } else {
    PredictMacroblock(ctx, ctx.refOlder, forward, mbX, mbY, kBRounding, Store::kPut);
    if (mode != kForward) {
      PredictMacroblock(ctx, ctx.refNewest, backward, mbX, mbY, kBRounding, Store::kAverage);
    }
  }
  if (cbp != 0) DecodeInterResidual(ctx, info, mbX, mbY);
  return CODEC_OK;
}

}  // namespace

CodecResult DecodeBVop(Mpeg4DecContext& ctx) {
  const Geometry& size = ctx.size;
  Packet packet = {.start = 0, .quant = ctx.vop.quant};
  int q = ctx.vop.quant;
  VectorPredictors predictors = {};
  for (int index = 0; index < size.mbCount; ++index) {
    const int start = ParseVideoPacketHeader(ctx, packet);
    if (start < 0) return CODEC_E_DAMAGED;
    if (start > 0) {
      // Macroblocks passed over that read no bits are still predicted.
      for (; index < start; ++index) {
        if (ctx.mbInfoReference[index].type != kMbNotCoded) continue;
        const MbMotion zero = {.shape = MbShape::kOneVector, .vectors = {}, .fieldSelect = {}};
        PredictMacroblock(ctx, ctx.refOlder, zero, index % size.mbWidth, index / size.mbWidth,
                          kBRounding, Store::kPut);
      }
      index = start;
      q = packet.quant;
      predictors = {};
    }
    if (index % size.mbWidth == 0) predictors = {};
    if (const CodecResult result = DecodeMacroblock(ctx, index, q, predictors);
        result != CODEC_OK) {
      return result;
    }
    if (ctx.bits.Overrun()) return CODEC_E_DAMAGED;
  }
  return CODEC_OK;
}

}  // namespace zorik::mpeg4
