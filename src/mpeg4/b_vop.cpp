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
  MotionVector forward[2], backward[2];
};

// 7.6.9.5: a direct-mode vector from the co-located vector c, over the distances trb and trd.
void ScaleDirect(int64_t trb, int64_t trd, MotionVector c, MotionVector delta,
                 MotionVector& forward, MotionVector& backward) {
  const auto scale = [&](int component, int d, int16_t& f, int16_t& b) {
    f = static_cast<int16_t>(trb * component / trd + d);
    b = static_cast<int16_t>(d == 0 ? (trb - trd) * component / trd : f - component);
  };
  scale(c.x, delta.x, forward.x, backward.x);
  scale(c.y, delta.y, forward.y, backward.y);
}

// Direct mode over a field-predicted co-located macroblock: each field scales its own vector
// over the distances between fields, forward from the field that the co-located one referenced
// and backward from the field of its own parity.
bool ScaleFieldDirect(const Mpeg4DecContext& ctx, int index, MotionVector delta, MbMotion& forward,
                      MbMotion& backward) {
  const uint8_t flags = ctx.fieldPrediction[index];
  const MbVectors& colocated = ctx.mvReference[index];
  forward.shape = backward.shape = MbShape::kField;
  for (int f = 0; f < 2; ++f) {
    const int select = flags & (f == 0 ? kTopFromBottom : kBottomFromBottom) ? 1 : 0;
    // The time of a field within its frame: 0 for the first, 1 for the second.
    const auto offset = [&](int field) { return ctx.vop.topFieldFirst ? field : 1 - field; };
    const int64_t correction = offset(f) - offset(select);
    const int64_t trd = 2 * int64_t{ctx.times.trd} + correction;
    const int64_t trb = 2 * int64_t{ctx.times.trb} + correction;
    if (trd == 0) return false;
    const MotionVector c = colocated.block[2 * f];
    const MotionVector fieldVector = {c.x, static_cast<int16_t>(c.y / 2)};
    MotionVector f0, b0;
    ScaleDirect(trb, trd, fieldVector, delta, f0, b0);
    forward.vectors.block[2 * f] =
        forward.vectors.block[2 * f + 1] = {f0.x, static_cast<int16_t>(2 * f0.y)};
    backward.vectors.block[2 * f] =
        backward.vectors.block[2 * f + 1] = {b0.x, static_cast<int16_t>(2 * b0.y)};
    forward.fieldSelect[f] = static_cast<uint8_t>(select);
    backward.fieldSelect[f] = static_cast<uint8_t>(f);
  }
  return true;
}

// A one-vector or field prediction's vectors. A field macroblock predicts its top field from the
// first predictor and its bottom field from the second; a frame macroblock uses the first and
// sets both.
MbMotion ReadVectors(BitReader& bits, int fcode, bool field, const uint8_t fieldSelect[2],
                     MotionVector (&predictors)[2]) {
  MbMotion motion = {.shape = MbShape::kOneVector, .vectors = {}, .fieldSelect = {}};
  if (!field) {
    const MotionVector d = Mpeg4Dec_ReadMotionDelta(bits, fcode);
    const MotionVector p = predictors[0];
    const MotionVector v = {WrapVector(p.x + d.x, fcode), WrapVector(p.y + d.y, fcode)};
    for (MotionVector& block : motion.vectors.block) block = v;
    predictors[0] = predictors[1] = v;
    return motion;
  }
  motion.shape = MbShape::kField;
  for (int f = 0; f < 2; ++f) {
    motion.fieldSelect[f] = fieldSelect[f];
    const MotionVector d = Mpeg4Dec_ReadMotionDelta(bits, fcode);
    const MotionVector p = predictors[f];
    const MotionVector v = {WrapVector(p.x + d.x, fcode),
                            static_cast<int16_t>(2 * WrapVector(p.y / 2 + d.y, fcode))};
    motion.vectors.block[2 * f] = motion.vectors.block[2 * f + 1] = v;
    predictors[f] = v;
  }
  return motion;
}

// What a coded B macroblock says before its vectors (6.2.6.2 and, for interlaced VOPs, 6.2.6.3).
struct BMacroblockHeader {
  BMode mode = kDirectNoDelta;
  int cbp = 0;
  bool fieldDct = false;
  bool fieldPredicted = false;
  uint8_t forwardSelect[2] = {}, backwardSelect[2] = {};
};

// False for an mb_type that the table does not have. `q` follows dbquant.
bool ReadHeader(BitReader& bits, bool interlaced, int& q, BMacroblockHeader& header) {
  if (!bits.ReadFlag()) {
    const bool noCbp = bits.ReadFlag();
    int zeros = 0;
    while (!bits.ReadFlag()) {
      if (++zeros > kForward) return false;
    }
    header.mode = static_cast<BMode>(zeros);
    if (!noCbp) header.cbp = static_cast<int>(bits.Read(6));
    if (header.mode != kDirect && header.cbp != 0 && bits.ReadFlag()) {
      q += bits.ReadFlag() ? 2 : -2;
    }
  }
  q = std::clamp(q, 1, 31);
  if (!interlaced) return true;
  if (header.cbp != 0) header.fieldDct = bits.ReadFlag();
  if (header.mode == kDirect || header.mode == kDirectNoDelta) return true;
  header.fieldPredicted = bits.ReadFlag();
  if (header.fieldPredicted && UsesForward(header.mode)) {
    header.forwardSelect[0] = bits.ReadFlag();
    header.forwardSelect[1] = bits.ReadFlag();
  }
  if (header.fieldPredicted && UsesBackward(header.mode)) {
    header.backwardSelect[0] = bits.ReadFlag();
    header.backwardSelect[1] = bits.ReadFlag();
  }
  return true;
}

// Direct mode, 7.6.9.5: the co-located macroblock's vectors scaled, with the delta vector that
// kDirect reads. False when the distances allow no scaling.
bool DirectMotion(Mpeg4DecContext& ctx, int index, BMode mode, MbMotion& forward,
                  MbMotion& backward) {
  MotionVector delta = {};
  if (mode == kDirect) {
    const MotionVector d = Mpeg4Dec_ReadMotionDelta(ctx.bits, 1);
    delta = {WrapVector(d.x, 1), WrapVector(d.y, 1)};
  }
  if (ctx.times.trd == 0) return false;
  if (ctx.fieldPrediction[index] & kFieldPredicted) {
    return ScaleFieldDirect(ctx, index, delta, forward, backward);
  }
  forward.shape = backward.shape = MbShape::kFourVectors;
  const MbVectors& colocated = ctx.mvReference[index];
  for (int b = 0; b < 4; ++b) {
    ScaleDirect(ctx.times.trb, ctx.times.trd, colocated.block[b], delta, forward.vectors.block[b],
                backward.vectors.block[b]);
  }
  return true;
}

CodecResult DecodeMacroblock(Mpeg4DecContext& ctx, int index, int& q,
                             VectorPredictors& predictors) {
  const int mbX = index % ctx.size.mbWidth, mbY = index / ctx.size.mbWidth;
  MbMotion forward = {.shape = MbShape::kOneVector, .vectors = {}, .fieldSelect = {}};
  if (ctx.mbInfoReference[index].type == kMbNotCoded) {
    PredictMacroblock<Store::kPut>(ctx, ctx.refOlder, forward, mbX, mbY, kBRounding);
    return CODEC_OK;
  }
  BMacroblockHeader header;
  if (!ReadHeader(ctx.bits, ctx.vol.interlaced, q, header)) return CODEC_E_DAMAGED;
  const BMode mode = header.mode;

  MbMotion backward = forward;
  if (mode == kDirect || mode == kDirectNoDelta) {
    if (!DirectMotion(ctx, index, mode, forward, backward)) return CODEC_E_DAMAGED;
  } else {
    if (UsesForward(mode)) {
      forward = ReadVectors(ctx.bits, ctx.vop.fcodeForward, header.fieldPredicted,
                            header.forwardSelect, predictors.forward);
    }
    if (UsesBackward(mode)) {
      backward = ReadVectors(ctx.bits, ctx.vop.fcodeBackward, header.fieldPredicted,
                             header.backwardSelect, predictors.backward);
    }
  }

  if (mode == kBackward) {
    PredictMacroblock<Store::kPut>(ctx, ctx.refNewest, backward, mbX, mbY, kBRounding);
  } else {
    PredictMacroblock<Store::kPut>(ctx, ctx.refOlder, forward, mbX, mbY, kBRounding);
    if (mode != kForward) {
      PredictMacroblock<Store::kAverage>(ctx, ctx.refNewest, backward, mbX, mbY, kBRounding);
    }
  }
  if (header.cbp != 0) {
    const Mpeg4MbInfo info = {0, static_cast<uint8_t>(q), static_cast<uint8_t>(header.cbp),
                              header.fieldDct};
    DecodeInterResidual(ctx, info, mbX, mbY);
  }
  return CODEC_OK;
}

}  // namespace

CodecResult Mpeg4Dec_DecodeBVop(Mpeg4DecContext& ctx) {
  const Geometry& size = ctx.size;
  Packet packet = {.start = 0, .quant = ctx.vop.quant};
  int q = ctx.vop.quant;
  VectorPredictors predictors = {};
  for (int index = 0; index < size.mbCount; ++index) {
    const int start = Mpeg4Dec_ParseVideoPacketHeader(ctx, packet);
    if (start < 0) return CODEC_E_DAMAGED;
    if (start > 0) {
      // Macroblocks passed over that read no bits are still predicted.
      for (; index < start; ++index) {
        if (ctx.mbInfoReference[index].type != kMbNotCoded) continue;
        const MbMotion zero = {.shape = MbShape::kOneVector, .vectors = {}, .fieldSelect = {}};
        PredictMacroblock<Store::kPut>(ctx, ctx.refOlder, zero, index % size.mbWidth,
                                       index / size.mbWidth, kBRounding);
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
