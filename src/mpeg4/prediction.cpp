// Motion-compensated prediction of one macroblock from one reference (ISO/IEC 14496-2 7.6.2
// and 7.6.4). Vectors are not limited: a block that reads outside the replicated border is
// fetched with its sample coordinates clamped to the macroblock-aligned picture.
#include <algorithm>

#include "common/arithmetic.h"
#include "mpeg4/context.h"

namespace zorik::mpeg4 {
namespace {

// Chroma vectors from one luma vector and from the sum of four (7.6.2, Tables 7-9 and 7-10).
constexpr int kRoundOne[4] = {0, 1, 0, 0};
constexpr int kRoundFour[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};

constexpr int ChromaFromOne(int v) { return (v >> 1) + kRoundOne[v & 3]; }
constexpr int ChromaFromSum(int s) { return (s >> 3) + kRoundFour[s & 15]; }

// A plane of a reference as a kernel walks it: every row, or the rows of one field.
struct SourcePlane {
  const uint8_t* origin;
  ptrdiff_t stride;  // of the frame
  int width, height, border;
  int rowStep, parity;
};

// The first sample of a block at the integer position (x, y), in rows of the plane or of the
// field, that reads (w + 1) x (h + 1) samples at a stride of rowStep frame rows.
const uint8_t* Source(const SourcePlane& p, int x, int y, int w, int h, uint8_t* edge) {
  // Positions are sums of 16-bit vectors and picture coordinates below 2^14: no overflow.
  const ptrdiff_t kernelStride = p.stride * p.rowStep;
  const int firstRow = p.rowStep * y + p.parity;
  const int lastRow = firstRow + p.rowStep * h;
  if (x >= -p.border && x + w < p.width + p.border && firstRow >= -p.border &&
      lastRow < p.height + p.border) [[likely]] {
    return p.origin + firstRow * p.stride + x;
  }
  for (int r = 0; r <= h; ++r) {
    const uint8_t* src =
        p.origin + std::clamp(firstRow + p.rowStep * r, 0, p.height - 1) * p.stride;
    uint8_t* dst = edge + r * kernelStride;
    for (int c = 0; c <= w; ++c) dst[c] = src[std::clamp(x + c, 0, p.width - 1)];
  }
  return edge;
}

template <Store kStore>
struct Predictor {
  Mpeg4DecContext& ctx;
  const Frame& ref;
  int mbX, mbY, rounding;
  int outputParity = 0;  // the field of the current picture that a field prediction writes

  HalfpelFn Halfpel(BlockSize size) const {
    return kStore == Store::kPut ? ctx.kernels.mcHalfpel[size] : ctx.kernels.mcHalfpelAvg[size];
  }

  SourcePlane Plane(int c, int rowStep = 1, int parity = 0) const {
    const bool luma = c == kPlaneY;
    const ptrdiff_t stride = luma ? ctx.size.lumaStride : ctx.size.lumaStride / 2;
    return {ref.plane[c],
            stride,
            luma ? ctx.size.codedWidth : ctx.size.codedWidth / 2,
            luma ? ctx.size.codedHeight : ctx.size.codedHeight / 2,
            luma ? kLumaBorder : kChromaBorder,
            rowStep,
            parity};
  }

  uint8_t* Destination(int c, int x, int y) const {
    const ptrdiff_t stride = c == kPlaneY ? ctx.size.lumaStride : ctx.size.lumaStride / 2;
    return ctx.current.plane[c] + y * stride + x;
  }

  // A luma block of kWidth x kHeight at (x, y) of the frame, or of a field.
  template <int kWidth, int kHeight>
  void Luma(int x, int y, MotionVector v, int rowStep = 1, int parity = 0) const {
    const ptrdiff_t stride = ctx.size.lumaStride * rowStep;
    uint8_t* out = ctx.current.plane[kPlaneY] + int64_t{y} * stride + x;
    if (rowStep == 2) out += outputParity * ctx.size.lumaStride;
    const SourcePlane plane = Plane(kPlaneY, rowStep, parity);
    if (ctx.vol.quarterSample) {
      const uint8_t* src = Source(plane, x + (v.x >> 2), y + (v.y >> 2), kWidth, kHeight, ctx.edge);
      // A field's 16x8 block is filtered as two 8x8 blocks, each mirrored at its own edges.
      for (int x0 = 0; x0 < kWidth; x0 += kHeight) {
        McQpel<kHeight, kHeight, kStore>(ctx.kernels, out + x0, src + x0, ctx.scratch, stride, v.x,
                                         v.y, rounding);
      }
      return;
    }
    const uint8_t* src = Source(plane, x + (v.x >> 1), y + (v.y >> 1), kWidth, kHeight, ctx.edge);
    if constexpr (kWidth == kHeight) {
      Halfpel(kWidth == 16 ? kBlock16x16 : kBlock8x8)(out, src, stride, v.x, v.y, rounding);
    } else {
      Halfpel(kBlock8x8)(out, src, stride, v.x, v.y, rounding);
      Halfpel(kBlock8x8)(out + 8, src + 8, stride, v.x, v.y, rounding);
    }
  }

  // Both chroma blocks with a chroma vector in half samples.
  void Chroma(MotionVector c) const {
    for (int plane = kPlaneCb; plane <= kPlaneCr; ++plane) {
      const uint8_t* src =
          Source(Plane(plane), 8 * mbX + (c.x >> 1), 8 * mbY + (c.y >> 1), 8, 8, ctx.edge);
      Halfpel(kBlock8x8)(Destination(plane, 8 * mbX, 8 * mbY), src, ctx.size.lumaStride / 2, c.x,
                         c.y, rounding);
    }
  }

  // Both chroma fields of 8x4 samples.
  void ChromaField(MotionVector c, int parity) const {
    const HalfpelFn predict =
        kStore == Store::kPut ? ctx.kernels.mcHalfpel8x4 : ctx.kernels.mcHalfpelAvg8x4;
    const ptrdiff_t chromaStride = ctx.size.lumaStride / 2;
    for (int plane = kPlaneCb; plane <= kPlaneCr; ++plane) {
      const uint8_t* src = Source(Plane(plane, 2, parity), 8 * mbX + (c.x >> 1),
                                  4 * mbY + (c.y >> 1), 8, 4, ctx.edge);
      uint8_t* dst = Destination(plane, 8 * mbX, 8 * mbY) + outputParity * chromaStride;
      predict(dst, src, 2 * chromaStride, c.x, c.y, rounding);
    }
  }
};

// A quarter-sample luma vector as the half-sample vector of its chroma derivation.
int ToHalfSample(int v, bool quarterSample) { return quarterSample ? v / 2 : v; }

}  // namespace

template <Store kStore>
void PredictMacroblock(Mpeg4DecContext& ctx, const Frame& ref, const MbMotion& motion, int mbX,
                       int mbY, int rounding) {
  Predictor<kStore> p{ctx, ref, mbX, mbY, rounding};
  const bool qpel = ctx.vol.quarterSample;
  const MotionVector* v = motion.vectors.block;
  switch (motion.shape) {
    case MbShape::kOneVector: {
      p.template Luma<16, 16>(16 * mbX, 16 * mbY, v[0]);
      p.Chroma({static_cast<int16_t>(ChromaFromOne(ToHalfSample(v[0].x, qpel))),
                static_cast<int16_t>(ChromaFromOne(ToHalfSample(v[0].y, qpel)))});
      break;
    }
    case MbShape::kFourVectors: {
      int sumX = 0, sumY = 0;
      for (int b = 0; b < 4; ++b) {
        p.template Luma<8, 8>(16 * mbX + 8 * (b & 1), 16 * mbY + 8 * (b >> 1), v[b]);
        sumX += ToHalfSample(v[b].x, qpel);
        sumY += ToHalfSample(v[b].y, qpel);
      }
      p.Chroma(
          {static_cast<int16_t>(ChromaFromSum(sumX)), static_cast<int16_t>(ChromaFromSum(sumY))});
      break;
    }
    case MbShape::kField: {
      for (int field = 0; field < 2; ++field) {
        const MotionVector frameUnits = v[2 * field];
        const MotionVector fieldVector = {frameUnits.x, static_cast<int16_t>(frameUnits.y >> 1)};
        p.outputParity = field;
        p.template Luma<16, 8>(16 * mbX, 8 * mbY, fieldVector, 2, motion.fieldSelect[field]);
        // Quarter samples of a field become half samples rounded down vertically.
        const int halfY = qpel ? fieldVector.y >> 1 : fieldVector.y;
        p.ChromaField({static_cast<int16_t>(ChromaFromOne(ToHalfSample(fieldVector.x, qpel))),
                       static_cast<int16_t>(ChromaFromOne(halfY))},
                      motion.fieldSelect[field]);
      }
      break;
    }
  }
}

template void PredictMacroblock<Store::kPut>(Mpeg4DecContext&, const Frame&, const MbMotion&, int,
                                             int, int);
template void PredictMacroblock<Store::kAverage>(Mpeg4DecContext&, const Frame&, const MbMotion&,
                                                 int, int, int);

}  // namespace zorik::mpeg4
