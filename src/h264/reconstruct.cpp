// Macroblock reconstruction: intra prediction (8.3), inter prediction (8.4.2) and the residual
// (8.5) into the current picture.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/arithmetic.h"
#include "h264/frame_threads.h"
#include "h264/macroblock.h"

namespace zorik::h264 {

namespace {

constexpr int DecodingIndex(int x, int y) {
  return 4 * (2 * (y >> 1) + (x >> 1)) + 2 * (y & 1) + (x & 1);
}

struct Planes {
  uint8_t* luma;    // the macroblock's top-left sample
  uint8_t* chroma;  // its top-left Cb sample
  int stride;
};

Planes CurrentPlanes(const Context& ctx, const Macroblock& mb) {
  const int stride = ctx.PictureStride();
  return {ctx.LumaOrigin(ctx.current, ctx.structure) + 16 * mb.y * stride + 16 * mb.x,
          ctx.ChromaOrigin(ctx.current, ctx.structure) + 8 * mb.y * stride + 16 * mb.x, stride};
}

// Whether intra prediction may read the neighbouring macroblock.
bool IntraUsable(const Context& ctx, const MbRecord* record) {
  return record && (!ctx.active.pps->constrainedIntraPred || IsIntraKind(record->kind));
}

struct IntraNeighbours {
  bool left, top, topRight, topLeft;
};

// Neighbour availability of the 4x4 block (bx, by) with `size` blocks to a side (6.4.11.4).
int BlockAvailability(const IntraNeighbours& mbs, int bx, int by, int size) {
  int available = 0;
  if (bx > 0 || mbs.left) available |= kLeft;
  if (by > 0 || mbs.top) available |= kTop;
  if (by > 0 && bx > 0) {
    available |= kTopLeft;
  } else if (by > 0) {
    if (mbs.left) available |= kTopLeft;
  } else if (bx > 0) {
    if (mbs.top) available |= kTopLeft;
  } else if (mbs.topLeft) {
    available |= kTopLeft;
  }
  const int rightX = bx + size;
  if (by == 0) {
    if (rightX < 4 ? mbs.top : mbs.topRight) available |= kTopRight;
  } else if (rightX < 4 && DecodingIndex(rightX, by - 1) < DecodingIndex(bx, by)) {
    available |= kTopRight;
  }
  return available;
}

// The residual of a 4x4 block whose only coefficient is its DC: the inverse transform of 8.5.12
// gives (dc + 32) >> 6 in every sample. kStep is 2 for one component of interleaved chroma.
template <int kStep>
void AddDcOnly(uint8_t* dst, int stride, int16_t& dc) {
  const int residual = (dc + 32) >> 6;
  dc = 0;
  for (int y = 0; y < 4; ++y, dst += stride) {
    for (int x = 0; x < 4 * kStep; x += kStep) dst[x] = ClipSample(dst[x] + residual);
  }
}

// Adds a residual block of one interleaved chroma component.
void AddChromaResidual(const H264DspTable& dsp, uint8_t* dst, int stride, int16_t* coefficients) {
  uint8_t block[16];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) block[4 * y + x] = dst[y * stride + 2 * x];
  }
  dsp.idctAdd4x4(block, coefficients, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) dst[y * stride + 2 * x] = block[4 * y + x];
  }
}

void ReconstructChromaResidual(const Context& ctx, Macroblock& mb, const Planes& planes,
                               bool intra) {
  if ((mb.cbp >> 4) == 0) return;
  const Pps& pps = *ctx.active.pps;
  for (int c = 0; c < 2; ++c) {
    const int qpc = ChromaQp(mb.qp, pps.chromaQpOffset[c]);
    const int16_t* dc = mb.chromaDc[c];
    // 8.5.11: the 2x2 transform, then the scaling, in 32 bits.
    const int f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3],
                      dc[0] + dc[1] - dc[2] - dc[3], dc[0] - dc[1] - dc[2] + dc[3]};
    const int32_t scale = ctx.dequant.scale4x4[(intra ? 1 : 4) + c][qpc % 6][0];
    for (int k = 0; k < 4; ++k) {
      const int32_t product = WrappingMultiply(f[k], scale);
      mb.chroma[c][16 * k] = static_cast<int16_t>(
          static_cast<int32_t>(static_cast<uint32_t>(product) << (qpc / 6)) >> 5);
    }
    for (int k = 0; k < 4; ++k) {
      uint8_t* dst = planes.chroma + c + 4 * planes.stride * (k >> 1) + 8 * (k & 1);
      int16_t* coefficients = mb.chroma[c] + 16 * k;
      if (mb.totalCoeff[16 + 4 * c + k] != 0) {
        AddChromaResidual(ctx.dsp, dst, planes.stride, coefficients);
      } else if (coefficients[0] != 0) {
        AddDcOnly<2>(dst, planes.stride, coefficients[0]);
      }
    }
    std::fill(std::begin(mb.chromaDc[c]), std::end(mb.chromaDc[c]), 0);
  }
}

// Blocks without coefficients are left alone: their coefficients are zero already.
void ReconstructLumaResidual(const Context& ctx, Macroblock& mb, const Planes& planes) {
  for (int q = 0; q < 4; ++q) {
    if (!(mb.cbp >> q & 1)) continue;
    const int bx = 2 * (q & 1), by = 2 * (q >> 1);
    const uint8_t* counts = mb.totalCoeff + 4 * by + bx;
    if (mb.transform8x8) {
      if ((counts[0] | counts[1] | counts[4] | counts[5]) == 0) continue;
      ctx.dsp.idctAdd8x8(planes.luma + 4 * bx + 4 * by * planes.stride, mb.luma + 64 * q,
                         planes.stride);
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int x = bx + (k & 1), y = by + (k >> 1);
      if (mb.totalCoeff[4 * y + x] == 0) continue;
      ctx.dsp.idctAdd4x4(planes.luma + 4 * x + 4 * y * planes.stride, mb.luma + 16 * (4 * y + x),
                         planes.stride);
    }
  }
}

void ReconstructIntra16x16Residual(const Context& ctx, Macroblock& mb, const Planes& planes) {
  // 8.5.10: the 4x4 Hadamard transform of the DC levels, then their scaling.
  const int16_t* c = mb.lumaDc;
  int rows[16], f[16];
  for (int i = 0; i < 4; ++i) {
    const int a = c[4 * i], b = c[4 * i + 1], d = c[4 * i + 2], e = c[4 * i + 3];
    rows[4 * i] = a + b + d + e;
    rows[4 * i + 1] = a + b - d - e;
    rows[4 * i + 2] = a - b - d + e;
    rows[4 * i + 3] = a - b + d - e;
  }
  for (int j = 0; j < 4; ++j) {
    const int a = rows[j], b = rows[4 + j], d = rows[8 + j], e = rows[12 + j];
    f[j] = a + b + d + e;
    f[4 + j] = a + b - d - e;
    f[8 + j] = a - b - d + e;
    f[12 + j] = a - b + d - e;
  }
  const int qp = mb.qp;
  const int32_t scale = ctx.dequant.scale4x4[0][qp % 6][0];
  for (int i = 0; i < 16; ++i) {
    const int32_t product = WrappingMultiply(f[i], scale);
    int32_t value;
    if (qp >= 36) {
      value = static_cast<int32_t>(static_cast<uint32_t>(product) << (qp / 6 - 6));
    } else {
      value = WrappingAdd(product, 1 << (5 - qp / 6)) >> (6 - qp / 6);
    }
    mb.luma[16 * i] = static_cast<int16_t>(value);
  }
  std::fill(std::begin(mb.lumaDc), std::end(mb.lumaDc), 0);
  for (int block = 0; block < 16; ++block) {
    const int bx = block & 3, by = block >> 2;
    uint8_t* dst = planes.luma + 4 * bx + 4 * by * planes.stride;
    int16_t* coefficients = mb.luma + 16 * block;
    if (mb.totalCoeff[block] != 0) {
      ctx.dsp.idctAdd4x4(dst, coefficients, planes.stride);
    } else if (coefficients[0] != 0) {
      AddDcOnly<1>(dst, planes.stride, coefficients[0]);
    }
  }
}

void ReconstructIntra(const Context& ctx, Macroblock& mb, const Neighbours& n,
                      const Planes& planes) {
  const IntraNeighbours usable{IntraUsable(ctx, n.left), IntraUsable(ctx, n.top),
                               IntraUsable(ctx, n.topRight), IntraUsable(ctx, n.topLeft)};
  const H264DspTable& dsp = ctx.dsp;
  if (mb.kind == kMbI4x4) {
    for (int index = 0; index < 16; ++index) {
      const int q = index >> 2, k = index & 3;
      const int bx = 2 * (q & 1) + (k & 1), by = 2 * (q >> 1) + (k >> 1);
      uint8_t* dst = planes.luma + 4 * bx + 4 * by * planes.stride;
      dsp.intra4x4[mb.intraModes[4 * by + bx]](dst, planes.stride,
                                               BlockAvailability(usable, bx, by, 1));
      if (mb.totalCoeff[4 * by + bx] != 0)
        dsp.idctAdd4x4(dst, mb.luma + 16 * (4 * by + bx), planes.stride);
    }
  } else if (mb.kind == kMbI8x8) {
    for (int q = 0; q < 4; ++q) {
      const int bx = 2 * (q & 1), by = 2 * (q >> 1);
      uint8_t* dst = planes.luma + 4 * bx + 4 * by * planes.stride;
      dsp.intra8x8[mb.intraModes[4 * by + bx]](dst, planes.stride,
                                               BlockAvailability(usable, bx, by, 2));
      if (mb.cbp >> q & 1) dsp.idctAdd8x8(dst, mb.luma + 64 * q, planes.stride);
    }
  } else {
    int available =
        (usable.left ? kLeft : 0) | (usable.top ? kTop : 0) | (usable.topLeft ? kTopLeft : 0);
    dsp.intra16x16[mb.intra16x16Mode](planes.luma, planes.stride, available);
    ReconstructIntra16x16Residual(ctx, mb, planes);
  }
  const int available =
      (usable.left ? kLeft : 0) | (usable.top ? kTop : 0) | (usable.topLeft ? kTopLeft : 0);
  dsp.intraChroma[mb.chromaMode](planes.chroma, planes.stride, available);
  ReconstructChromaResidual(ctx, mb, planes, true);
}

void ReconstructPcm(const Macroblock& mb, const Planes& planes) {
  for (int y = 0; y < 16; ++y) std::memcpy(planes.luma + y * planes.stride, mb.pcm + 16 * y, 16);
  for (int c = 0; c < 2; ++c) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x)
        planes.chroma[y * planes.stride + 2 * x + c] = mb.pcm[256 + 64 * c + 8 * y + x];
    }
  }
}

// The reference of an index, or the list's first real reference when the entry is missing or
// a frame of a frame_num gap.
const RefPicture* ReferenceOf(Context& ctx, int list, int refIdx) {
  const RefPicture* entry = &ctx.lists[list][refIdx & 31];
  if (entry->Real()) return entry;
  ctx.damaged = true;
  for (const RefPicture& candidate : ctx.lists[list]) {
    if (candidate.Real()) return &candidate;
  }
  return nullptr;
}

void PredictBlock(Context& ctx, const Macroblock& mb, const Planes& planes, const MbMotion& motion,
                  int bx, int by, Shape shape) {
  const int s = static_cast<int>(shape);
  const int width = kShapeWidth[s], height = kShapeHeight[s];
  const int px = 16 * static_cast<int>(mb.x) + 4 * bx, py = 16 * static_cast<int>(mb.y) + 4 * by;
  const int stride = planes.stride;
  uint8_t* luma = planes.luma + 4 * bx + 4 * by * stride;
  uint8_t* chroma = planes.chroma + 4 * bx + 2 * by * stride;
  const int picWidth = static_cast<int>(ctx.width);
  const int picHeight = static_cast<int>(16 * ctx.MbRows());
  const int quadrant = 2 * (by >> 1) + (bx >> 1);
  const int refIdx[2] = {motion.refIdx[0][quadrant], motion.refIdx[1][quadrant]};
  const bool weighted =
      ctx.weights.mode == WeightMode::kExplicit ||
      (ctx.weights.mode == WeightMode::kImplicit && refIdx[0] >= 0 && refIdx[1] >= 0);
  // Weighted predictions go through one temporary a list, at row stride 16.
  alignas(16) uint8_t lumaTemp[2][16 * 16];
  alignas(16) uint8_t chromaTemp[2][16 * 8];
  bool first = true;
  for (int list = 0; list < 2; ++list) {
    if (refIdx[list] < 0) continue;
    uint8_t* lumaDst = weighted ? lumaTemp[list] : luma;
    uint8_t* chromaDst = weighted ? chromaTemp[list] : chroma;
    const int dstStride = weighted ? 16 : stride;
    const bool put = first || weighted;
    first = false;
    const RefPicture* ref = ReferenceOf(ctx, list, refIdx[list]);
    if (!ref) {
      // No picture to predict from: flat grey.
      for (int y = 0; y < height; ++y) std::memset(lumaDst + y * dstStride, 128, width);
      for (int y = 0; y < height / 2; ++y) std::memset(chromaDst + y * dstStride, 128, width);
      continue;
    }
    const int16_t* raw = motion.mv[list][4 * by + bx];
    // Vectors beyond the borders read only replicated samples; clamped, they read the same.
    const int16_t mv[2] = {
        static_cast<int16_t>(Clip3(4 * (-29 - px), 4 * (picWidth + 29 - width - px), raw[0])),
        static_cast<int16_t>(Clip3(4 * (-17 - py), 4 * (picHeight + 17 - height - py), raw[1]))};
    // Between fields of opposite parity the chroma rows lie a quarter sample apart (8.4.1.4).
    const int16_t chromaMv[2] = {
        mv[0], Saturate16(mv[1] + (ctx.Field() ? 2 * (ctx.structure - ref->structure) : 0))};
    // The block and the filter taps end within the next two rows and three lines.
    if (ctx.link) WaitForRows(ctx, *ref, mb.y + (std::max<int>(mv[1], 0) >> 6) + 3);
    const uint8_t* refLuma = ctx.LumaOrigin(ref->store, ref->structure) + py * stride + px;
    const uint8_t* refChroma = ctx.ChromaOrigin(ref->store, ref->structure) + py / 2 * stride + px;
    (put ? ctx.dsp.putLuma[s] : ctx.dsp.averageLuma[s])(refLuma, lumaDst, stride, dstStride, mv);
    (put ? ctx.dsp.putChroma[s] : ctx.dsp.averageChroma[s])(refChroma, chromaDst, stride, dstStride,
                                                            chromaMv);
  }
  if (!weighted) return;
  const SliceWeights& w = ctx.weights;
  if (refIdx[0] >= 0 && refIdx[1] >= 0) {
    const int i = refIdx[0] & 31, j = refIdx[1] & 31;
    const int* w0 = w.pair[i][j][0];
    const int* w1 = w.pair[i][j][1];
    const int lumaOffset[1] = {(w.offset[0][i][0] + w.offset[1][j][0] + 1) >> 1};
    const int chromaOffset[2] = {(w.offset[0][i][1] + w.offset[1][j][1] + 1) >> 1,
                                 (w.offset[0][i][2] + w.offset[1][j][2] + 1) >> 1};
    ctx.dsp.biWeightLuma[s](luma, stride, lumaTemp[0], lumaTemp[1], w.lumaLog2Denom + 1, w0, w1,
                            lumaOffset);
    const int chromaW0[2] = {w0[1], w0[2]}, chromaW1[2] = {w1[1], w1[2]};
    ctx.dsp.biWeightChroma[s](chroma, stride, chromaTemp[0], chromaTemp[1], w.chromaLog2Denom + 1,
                              chromaW0, chromaW1, chromaOffset);
    return;
  }
  const int list = refIdx[0] >= 0 ? 0 : 1;
  const int i = refIdx[list] & 31;
  ctx.dsp.weightLuma[s](luma, stride, lumaTemp[list], w.lumaLog2Denom, &w.weight[list][i][0],
                        &w.offset[list][i][0]);
  ctx.dsp.weightChroma[s](chroma, stride, chromaTemp[list], w.chromaLog2Denom,
                          &w.weight[list][i][1], &w.offset[list][i][1]);
}

// With one reference a list, the next macroblocks read that picture to the right of this one:
// four luma rows and two chroma rows a macroblock, so that four macroblocks hint the whole area.
void PrefetchReferences(const Context& ctx, const Macroblock& mb) {
  const int lists = ctx.header.type == SliceType::kB ? 2 : 1;
  const int stride = ctx.PictureStride();
  const int quarter = static_cast<int>(mb.x & 3);
  for (int list = 0; list < lists; ++list) {
    const RefPicture& ref = ctx.lists[list][0];
    if (ctx.header.numRefIdxActive[list] != 1 || !ref.Real()) continue;
    const int column = 16 * static_cast<int>(mb.x) + 64;
    const int lumaRow = 16 * static_cast<int>(mb.y) + 4 * quarter;
    ctx.dsp.prefetchLuma(ctx.LumaOrigin(ref.store, ref.structure) + lumaRow * stride + column,
                         stride);
    ctx.dsp.prefetchChroma(
        ctx.ChromaOrigin(ref.store, ref.structure) + lumaRow / 2 * stride + column, stride);
  }
}

void ReconstructInter(Context& ctx, Macroblock& mb, const Planes& planes, const MbMotion& motion) {
  PrefetchReferences(ctx, mb);
  switch (mb.partition) {
    case Partition::k16x16:
      PredictBlock(ctx, mb, planes, motion, 0, 0, Shape::k16x16);
      break;
    case Partition::k16x8:
      PredictBlock(ctx, mb, planes, motion, 0, 0, Shape::k16x8);
      PredictBlock(ctx, mb, planes, motion, 0, 2, Shape::k16x8);
      break;
    case Partition::k8x16:
      PredictBlock(ctx, mb, planes, motion, 0, 0, Shape::k8x16);
      PredictBlock(ctx, mb, planes, motion, 2, 0, Shape::k8x16);
      break;
    case Partition::k8x8:
      for (int q = 0; q < 4; ++q) {
        const int bx = 2 * (q & 1), by = 2 * (q >> 1);
        if (!mb.sub4x4[q]) {
          PredictBlock(ctx, mb, planes, motion, bx, by, Shape::k8x8);
        } else {
          for (int k = 0; k < 4; ++k)
            PredictBlock(ctx, mb, planes, motion, bx + (k & 1), by + (k >> 1), Shape::k4x4);
        }
      }
      break;
  }
  ReconstructLumaResidual(ctx, mb, planes);
  ReconstructChromaResidual(ctx, mb, planes, false);
}

}  // namespace

int ChromaQp(int qp, int offset) {
  static constexpr uint8_t kTable[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                         13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                         26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35,
                                         35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
  return kTable[Clip3(0, 51, qp + offset)];
}

void ReconstructMacroblock(Context& ctx, Macroblock& mb, const Neighbours& n,
                           const MbMotion& motion) {
  const Planes planes = CurrentPlanes(ctx, mb);
  if (mb.kind == kMbPcm) {
    ReconstructPcm(mb, planes);
  } else if (IsIntraKind(mb.kind)) {
    ReconstructIntra(ctx, mb, n, planes);
  } else {
    ReconstructInter(ctx, mb, planes, motion);
  }
}

}  // namespace zorik::h264
