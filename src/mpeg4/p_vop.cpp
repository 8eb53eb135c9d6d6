// P-VOPs: the macroblock layer of ISO/IEC 14496-2 6.2.6 with one, four and field vectors.
#include <algorithm>
#include <cstring>

#include "mpeg4/context.h"
#include "mpeg4/tables.h"

namespace zorik::mpeg4 {
namespace {

// The vectors of an inter macroblock (ISO/IEC 14496-2 6.2.6.2, 7.6.3): two field vectors, four
// block vectors or one, each the predictor plus the coded difference, wrapped into range.
void ReadVectors(Mpeg4DecContext& ctx, int index, const Packet& packet, int type,
                 bool fieldPredicted, MbMotion& motion) {
  BitReader& bits = ctx.bits;
  const int mbX = index % ctx.size.mbWidth, mbY = index / ctx.size.mbWidth;
  MbVectors& vectors = ctx.mvCurrent[index];
  const int fcode = ctx.vop.fcodeForward;
  if (fieldPredicted) {
    // One predictor serves both fields; it is not updated by the top field's vector.
    const MotionVector p = Mpeg4Dec_PredictMotionVector(ctx, mbX, mbY, 0, packet);
    for (int field = 0; field < 2; ++field) {
      // The vertical part is predicted and wrapped in field rows, then doubled to frame units for
      // storage. A predictor of 7 halves to 3, a difference of 2 makes 5, and 10 is stored;
      // PredictMacroblock halves it again.
      const MotionVector d = Mpeg4Dec_ReadMotionDelta(bits, fcode);
      const MotionVector v = {WrapVector(p.x + d.x, fcode),
                              static_cast<int16_t>(2 * WrapVector(d.y + p.y / 2, fcode))};
      vectors.block[2 * field] = vectors.block[2 * field + 1] = v;
    }
    motion.shape = MbShape::kField;
    // Tells CandidateVector to average the two field vectors when a later macroblock uses this one
    // as a neighbour.
    ctx.fieldPrediction[index] = kFieldPredicted | motion.fieldSelect[0] * kTopFromBottom |
                                 motion.fieldSelect[1] * kBottomFromBottom;
  } else if (type == kMbInter4V) {
    for (int b = 0; b < 4; ++b) {
      const MotionVector p = Mpeg4Dec_PredictMotionVector(ctx, mbX, mbY, b, packet);
      const MotionVector d = Mpeg4Dec_ReadMotionDelta(bits, fcode);
      // Stored at once, since the next block's prediction reads it.
      vectors.block[b] = {WrapVector(p.x + d.x, fcode), WrapVector(p.y + d.y, fcode)};
    }
    motion.shape = MbShape::kFourVectors;
  } else {
    const MotionVector p = Mpeg4Dec_PredictMotionVector(ctx, mbX, mbY, 0, packet);
    const MotionVector d = Mpeg4Dec_ReadMotionDelta(bits, fcode);
    const MotionVector v = {WrapVector(p.x + d.x, fcode), WrapVector(p.y + d.y, fcode)};
    // All four entries are filled because neighbours pick a candidate by block number.
    for (MotionVector& block : vectors.block) block = v;
  }
  motion.vectors = vectors;
}

CodecResult Mpeg4Dec_ParsePMacroblock(Mpeg4DecContext& ctx, int index, const Packet& packet,
                                      int& q) {
  BitReader& bits = ctx.bits;
  const int mbX = index % ctx.size.mbWidth, mbY = index / ctx.size.mbWidth;
  Mpeg4MbInfo& info = ctx.mbInfoCurrent[index];
  MbVectors& vectors = ctx.mvCurrent[index];
  // Not coded and intra macroblocks leave here with zero vectors, and later predictions use them
  // as available candidates.
  vectors = {};
  MbMotion motion = {.shape = MbShape::kOneVector, .vectors = {}, .fieldSelect = {}};
  if (bits.ReadFlag()) {  // not_coded
    info = {kMbNotCoded, static_cast<uint8_t>(q), 0, 0};
    Mpeg4Dec_McMacroblockP(ctx, ctx.refNewest, motion, mbX, mbY, ctx.vop.rounding);
    return CODEC_OK;
  }
  const int mcbpc = ReadCode(bits, kInterMcbpcVlc);
  const int type = mcbpc >> 2;
  // Stuffing is 28, so its type is 7 and it is rejected here along with codes outside the table.
  if (mcbpc < 0 || type > kMbIntraQ) return CODEC_E_DAMAGED;
  const bool intra = IsIntra(type);
  const bool acPred = intra && bits.ReadFlag();
  // Six bits, block 0 in bit 5 down to block 5 in bit 0: a cbpy of 8 with a cbpc of 1 gives 33,
  // blocks 0 and 5.
  const int cbp = Mpeg4Dec_ReadCbpy(bits, intra) << 2 | (mcbpc & 3);
  // `q` belongs to the caller, so the change carries over to the following macroblocks. The clamp
  // turns 2 - 2 into 1.
  if (type == kMbInterQ || type == kMbIntraQ) q = std::clamp(q + kDquant[bits.Read(2)], 1, 31);
  bool fieldDct = false, fieldPredicted = false;
  if (ctx.vol.interlaced) {
    // Each flag is in the stream only under its condition; reading one too many or too few would
    // shift everything after it.
    if (cbp != 0 || intra) fieldDct = bits.ReadFlag();
    if (type == kMbInter || type == kMbInterQ) fieldPredicted = bits.ReadFlag();
    if (fieldPredicted) {
      motion.fieldSelect[0] = bits.ReadFlag();
      motion.fieldSelect[1] = bits.ReadFlag();
    }
  }
  info = {static_cast<uint8_t>(type), static_cast<uint8_t>(q), static_cast<uint8_t>(cbp), fieldDct};
  if (intra) {
    DecodeIntraBlocks(ctx, info, mbX, mbY, acPred, packet, /*collectHidden=*/false);
    return CODEC_OK;
  }
  ReadVectors(ctx, index, packet, type, fieldPredicted, motion);
  // The prediction has to be in the picture first, because the residual is added onto it.
  Mpeg4Dec_McMacroblockP(ctx, ctx.refNewest, motion, mbX, mbY, ctx.vop.rounding);
  if (cbp != 0) DecodeInterResidual(ctx, info, mbX, mbY);
  return CODEC_OK;
}

}  // namespace

CodecResult Mpeg4Dec_DecodePVop(Mpeg4DecContext& ctx) {
  // ReadVectors only sets these flags for field macroblocks, so values left from an earlier
  // picture would make CandidateVector average wrongly.
  std::memset(ctx.fieldPrediction, 0, ctx.size.mbCount);
  Packet packet = {.start = 0, .quant = ctx.vop.quant};
  int q = ctx.vop.quant;
  for (int index = 0; index < ctx.size.mbCount; ++index) {
    const int start = Mpeg4Dec_ParseVideoPacketHeader(ctx, packet);
    if (start < 0) return CODEC_E_DAMAGED;
    // A positive value is the macroblock at which decoding resumes, with the packet's own
    // quantiser. Zero leaves both the position and `q` as they are.
    if (start > 0) {
      index = start;
      q = packet.quant;
    }
    if (const CodecResult result = Mpeg4Dec_ParsePMacroblock(ctx, index, packet, q);
        result != CODEC_OK) {
      return result;
    }
    // Checked after each macroblock, so that one decoded from bits past the end is reported as
    // damage.
    if (ctx.bits.Overrun()) return CODEC_E_DAMAGED;
  }
  return CODEC_OK;
}

}  // namespace zorik::mpeg4
