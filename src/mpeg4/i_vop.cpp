// I-VOPs and intra macroblocks: intra DC, DC/AC prediction (ISO/IEC 14496-2 7.4.3), intra
// TCOEF, and the data hidden in the chroma DC levels of intra pictures.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/hidden_data.h"
#include "mpeg4/context.h"
#include "mpeg4/tables.h"
#include "mpeg4/tcoef.h"

namespace zorik::mpeg4 {
namespace {

// Pairs a stored record with the quantiser its AC levels were coded at, since those levels must be
// rescaled before this block can use them. For a missing neighbour quant is the current one, so
// the zeros that stand in for it pass through ScaleAc unchanged.
struct Neighbour {
  const DcAcRecord* record;  // null when unavailable
  int quant;
};

// Stands in for a missing neighbour: 1024 is the dequantised DC of a flat block of value 128 (8 *
// 128), and zero AC levels make AC prediction add nothing.
constexpr DcAcRecord kUnavailable = {.dc = 1024, .row = {}, .column = {}};

// Reads a size code, then that many bits. A leading 0 bit marks a negative value: with size 3, 101
// gives 5 and 010 gives 2 - 7 = -5.
int ReadDcDifferential(BitReader& bits, bool luma) {
  const int size = ReadCode(bits, luma ? kDcSizeLumaVlc : kDcSizeChromaVlc);
  if (size <= 0) return 0;  // also a code outside the table
  int value = bits.Read(size);
  if (!(value >> (size - 1))) value -= (1 << size) - 1;
  if (size > 8) bits.Skip(1);  // marker
  return value;
}

// Fills a block from run/level events, with position counting along the scan rather than in raster
// order. Coefficients that are skipped are not written, so the block must hold zeros on entry. A
// failed read ends the block without an error; DecodeIVop notices exhausted input through Overrun.
void Mpeg4Dec_DecodeIntraAc(BitReader& bits, int16_t* block, const uint8_t* scan, int position) {
  TcoefEvent event;
  for (;; ++position) {
    if (!ReadTcoef<true>(bits, event)) return;
    position += event.run;
    // A run from damaged data can lead past the last coefficient; stopping here keeps the scan
    // lookup and the write inside the block.
    if (position > 63) return;
    block[scan[position]] = static_cast<int16_t>(event.level);
    if (event.last) return;
  }
}

// The neighbours A (left), B (above left) and C (above) of block b, as in 7.4.3.1.
struct BlockNeighbours {
  Neighbour a, b, c;
};

// The records cover two macroblock rows, chosen by the parity of mbY, so the row above is still
// there while the current one is written over the row before it.
BlockNeighbours FindNeighbours(const Mpeg4DecContext& ctx, int mbX, int mbY, int block, int q,
                               const Packet& packet) {
  const int index = mbY * ctx.size.mbWidth + mbX;
  DcAcRecord(*own)[6] = &ctx.dcAc[mbY & 1][mbX];
  const auto macroblock = [&](int dx, int dy, int b) -> Neighbour {
    const int x = mbX + dx, neighbour = index + dy * ctx.size.mbWidth + dx;
    // In the top row the index above is negative and so below packet.start; the same test cuts off
    // prediction across a packet boundary. The x test stops column 0 from taking the end of the
    // previous row as its left neighbour.
    if (x < 0 || neighbour < packet.start || !IsIntra(ctx.mbInfoCurrent[neighbour].type)) {
      return {nullptr, q};
    }
    return {&ctx.dcAc[(mbY + dy) & 1][x][b], ctx.mbInfoCurrent[neighbour].quant};
  };
  // Blocks of the same macroblock share its quantiser and were stored by KeepDcAc earlier in the
  // block loop, so they need no availability test.
  const auto self = [&](int b) -> Neighbour { return {&(*own)[b], q}; };
  switch (block) {
    case 0:
      return {macroblock(-1, 0, 1), macroblock(-1, -1, 3), macroblock(0, -1, 2)};
    case 1:
      return {self(0), macroblock(0, -1, 2), macroblock(0, -1, 3)};
    case 2:
      return {macroblock(-1, 0, 3), macroblock(-1, 0, 1), self(0)};
    case 3:
      return {self(2), self(0), self(1)};
    default:
      return {macroblock(-1, 0, block), macroblock(-1, -1, block), macroblock(0, -1, block)};
  }
}

// An AC predictor scaled from the neighbour's quantiser to this one, rounded to nearest.
int16_t ScaleAc(int value, int neighbourQuant, int q) {
  if (value == 0 || neighbourQuant == q) return static_cast<int16_t>(value);
  // Works on the magnitude so that both signs round alike: -5 from quantiser 8 to 6 gives (40 + 3)
  // / 6 = 7, hence -7.
  const int magnitude = (std::abs(value) * neighbourQuant + q / 2) / q;
  return static_cast<int16_t>(value < 0 ? -magnitude : magnitude);
}

// Takes one bit each from the parity of the Cb and Cr DC levels, lowest bit first, so four
// macroblocks make a byte. Parities (1,0), (0,1), (1,1), (0,0) give 0x39. The levels must not be
// dequantised yet.
void CollectHidden(HiddenData& hidden, const int16_t* coef) {
  if (hidden.collected >= hidden.total) return;
  hidden.partial |= (coef[4 * 64] & 1) << hidden.bitPos | (coef[5 * 64] & 1) << (hidden.bitPos + 1);
  hidden.bitPos += 2;
  if (hidden.bitPos < 8) return;
  hidden.buffer[hidden.collected++] = hidden.partial;
  hidden.partial = 0;
  hidden.bitPos = 0;
  // Once the head is complete, its own length replaces the provisional total. A missing tag or a
  // length beyond the buffer's capacity sets the total to 0, which makes the first test above
  // refuse further bits for this picture.
  if (hidden.collected != HiddenDataBlock::kHeadSize) return;
  const HiddenDataBlock block(hidden.buffer);
  hidden.total =
      block.HasPrimaryTag() && block.TotalLength() <= hidden.capacity ? block.TotalLength() : 0;
}

// 7.4.3.3: the first column of the left neighbour or the first row of the one above, scaled to
// this block's quantiser.
void Mpeg4Dec_AddAcPrediction(int16_t* block, const Neighbour& from, const DcAcRecord& record,
                              bool fromLeft, int q) {
  const int16_t* values = fromLeft ? record.column : record.row;
  for (int i = 0; i < 7; ++i) {
    const int16_t predictor = ScaleAc(values[i], from.quant, q);
    int16_t& coefficient = block[fromLeft ? 8 * (i + 1) : i + 1];
    coefficient = static_cast<int16_t>(coefficient + predictor);
  }
}

// What the blocks to the right and below predict from.
void KeepDcAc(DcAcRecord& record, const int16_t* block, int scaler) {
  // The DC is kept dequantised, so a neighbour with another scaler can divide it by its own; the
  // AC values stay as levels and need ScaleAc instead. The clamp matches the one the dequantiser
  // applies to DC.
  record.dc = static_cast<int16_t>(std::clamp(scaler * block[0], -2048, 2047));
  for (int i = 0; i < 7; ++i) {
    record.row[i] = block[i + 1];
    record.column[i] = block[8 * (i + 1)];
  }
}

// Dequantises the six blocks and puts them into the picture.
void PutIntraMacroblock(Mpeg4DecContext& ctx, const Mpeg4MbInfo& info, int mbX, int mbY,
                        const int (&scalers)[2]) {
  const DequantIntraFn dequant =
      ctx.vol.mpegQuantisation ? ctx.kernels.dequantIntraMpeg : ctx.kernels.dequantIntraH263;
  dequant(ctx.coef, info.quant, scalers, ctx.vol.intraMatrix);
  const ptrdiff_t stride = ctx.size.lumaStride;
  uint8_t* luma = ctx.current.plane[kPlaneY] + 16 * mbY * stride + 16 * mbX;
  const bool fieldDct = info.fieldDct && ctx.vol.interlaced;
  const ptrdiff_t lumaStride = fieldDct ? 2 * stride : stride;
  // With field DCT, blocks 0 and 1 hold the even lines and blocks 2 and 3 the odd ones, so the
  // lower pair starts one line down and every block steps two lines. Chroma is always laid out by
  // frame.
  uint8_t* lower = luma + (fieldDct ? stride : 8 * stride);
  ctx.kernels.idctPut(ctx.coef, luma, lumaStride);
  ctx.kernels.idctPut(ctx.coef + 64, luma + 8, lumaStride);
  ctx.kernels.idctPut(ctx.coef + 128, lower, lumaStride);
  ctx.kernels.idctPut(ctx.coef + 192, lower + 8, lumaStride);
  const ptrdiff_t chromaOffset = 8 * mbY * (stride / 2) + 8 * mbX;
  ctx.kernels.idctPut(ctx.coef + 256, ctx.current.plane[kPlaneCb] + chromaOffset, stride / 2);
  ctx.kernels.idctPut(ctx.coef + 320, ctx.current.plane[kPlaneCr] + chromaOffset, stride / 2);
}

}  // namespace

// Decodes and predicts the six blocks in order, because later blocks predict from the records of
// earlier ones, then reconstructs them together. ctx.coef must be zero on entry: a block without
// coded data still reads block[0] when the prediction is added.
void DecodeIntraBlocks(Mpeg4DecContext& ctx, const Mpeg4MbInfo& info, int mbX, int mbY, bool acPred,
                       const Packet& packet, bool collectHidden) {
  BitReader& bits = ctx.bits;
  const int q = info.quant;
  const int scalers[2] = {DcScalerLuma(q), DcScalerChroma(q)};
  // From the threshold upwards the DC has no code of its own and arrives as the first coefficient
  // of the scan, so first stays 0.
  const bool dcOwnCode = q < ctx.vop.intraDcThreshold;
  for (int b = 0; b < 6; ++b) {
    int16_t* block = ctx.coef + 64 * b;
    const int scaler = scalers[b < 4 ? 0 : 1];
    const BlockNeighbours n = FindNeighbours(ctx, mbX, mbY, b, q, packet);
    const DcAcRecord& recordA = n.a.record ? *n.a.record : kUnavailable;
    const DcAcRecord& recordB = n.b.record ? *n.b.record : kUnavailable;
    const DcAcRecord& recordC = n.c.record ? *n.c.record : kUnavailable;
    // Predicts along the direction of least change. With A = B = 1024 and C = 800 the test is 0 >=
    // 224, so the prediction comes from above; a tie goes to the left. It uses only stored DCs, so
    // the scan is known before the AC data is read.
    const bool fromLeft = std::abs(recordA.dc - recordB.dc) >= std::abs(recordB.dc - recordC.dc);
    // Brings the neighbour's dequantised DC to this block's level scale: 1000 with scaler 16 gives
    // 1008 / 16 = 63.
    const int dcPredictor = ((fromLeft ? recordA.dc : recordC.dc) + scaler / 2) / scaler;

    int first = 0;
    if (dcOwnCode) {
      block[0] = static_cast<int16_t>(ReadDcDifferential(bits, b < 4));
      first = 1;
    }
    // Bit 5 belongs to block 0 and bit 0 to block 5. A block with its bit clear still receives the
    // predictions below.
    if (info.cbp >> (5 - b) & 1) {
      // Predicted from above, the first row holds the energy: alternate horizontal.
      int scan = acPred ? (fromLeft ? kAlternateVertical : kAlternateHorizontal) : kZigzag;
      if (ctx.vop.alternateScan) scan = kAlternateVertical;
      Mpeg4Dec_DecodeIntraAc(bits, block, kScans[scan], first);
    }

    block[0] = static_cast<int16_t>(block[0] + dcPredictor);
    if (acPred) {
      Mpeg4Dec_AddAcPrediction(block, fromLeft ? n.a : n.c, fromLeft ? recordA : recordC, fromLeft,
                               q);
    }
    // Must follow both predictions, since the next blocks predict from the complete levels, not
    // from the coded differences. Done even without acPred, as a later macroblock may use it.
    KeepDcAc(ctx.dcAc[mbY & 1][mbX][b], block, scaler);
  }
  // Has to precede PutIntraMacroblock, which multiplies the DC levels in place and so destroys
  // their parity.
  if (collectHidden && ctx.hidden.enable) CollectHidden(ctx.hidden, ctx.coef);
  PutIntraMacroblock(ctx, info, mbX, mbY, scalers);
}

// Inter macroblocks use the same codes with the pattern inverted: value 3 means 12. An invalid
// code counts as value 0.
int Mpeg4Dec_ReadCbpy(BitReader& bits, bool intra) {
  const int value = std::max(0, ReadCode(bits, kCbpyVlc));
  return intra ? value : 15 - value;
}

CodecResult Mpeg4Dec_DecodeIVop(Mpeg4DecContext& ctx) {
  BitReader& bits = ctx.bits;
  const Geometry& size = ctx.size;
  std::memset(ctx.mvCurrent, 0, sizeof(MbVectors) * size.mbCount);
  std::memset(ctx.fieldPrediction, 0, size.mbCount);
  HiddenData& hidden = ctx.hidden;
  // Collection starts afresh with each I-VOP, aiming first for the head alone; CollectHidden
  // learns the full length from it.
  if (hidden.enable) {
    hidden.collected = 0;
    hidden.bitPos = 0;
    hidden.partial = 0;
    hidden.total = HiddenDataBlock::kHeadSize;
  }
  Packet packet = {.start = 0, .quant = ctx.vop.quant};
  int q = ctx.vop.quant;
  for (int index = 0; index < size.mbCount; ++index) {
    const int start = Mpeg4Dec_ParseVideoPacketHeader(ctx, packet);
    if (start < 0) return CODEC_E_DAMAGED;
    // Zero means the current packet goes on. A positive value is the macroblock at which decoding
    // resumes, with the packet's quantiser instead of the running one.
    if (start > 0) {
      index = start;
      q = packet.quant;
    }
    const int mcbpc = ReadCode(bits, kIntraMcbpcVlc);
    const int type = mcbpc >> 2;
    if (mcbpc < 0 || !IsIntra(type)) return CODEC_E_DAMAGED;
    const bool acPred = bits.ReadFlag();
    // Luma bits go above the two chroma bits: luma 9 and chroma 2 give 38, so blocks 0, 3 and 4
    // are coded.
    const int cbp = Mpeg4Dec_ReadCbpy(bits, true) << 2 | (mcbpc & 3);
    // The change is relative and lasts for the following macroblocks too, until another change or
    // a new packet.
    if (type == kMbIntraQ) q = std::clamp(q + kDquant[bits.Read(2)], 1, 31);
    const bool fieldDct = ctx.vol.interlaced && bits.ReadFlag();
    const Mpeg4MbInfo info = {static_cast<uint8_t>(type), static_cast<uint8_t>(q),
                              static_cast<uint8_t>(cbp), fieldDct};
    // Later macroblocks look up the type and quantiser here when they test this one as a
    // neighbour.
    ctx.mbInfoCurrent[index] = info;
    DecodeIntraBlocks(ctx, info, index % size.mbWidth, index / size.mbWidth, acPred, packet,
                      /*collectHidden=*/true);
    if (bits.Overrun()) return CODEC_E_DAMAGED;
  }
  return CODEC_OK;
}

}  // namespace zorik::mpeg4
