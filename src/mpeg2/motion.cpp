// Motion vectors (ISO/IEC 13818-2 7.6.3) and motion-compensated prediction (7.6.4 to 7.6.7).
#include <cstddef>

#include "common/arithmetic.h"
#include "common/compiler.h"
#include "mpeg2/macroblock.h"
#include "mpeg2/tables.h"

namespace zorik::mpeg2 {
namespace {

// Indexed by 11 bits, the length of the longest motion code including its sign.
constexpr Vlc kMotionVlc = MakeVlc<kMotionCodes, 11>();

// In half samples: the low bit asks for the half position, the rest is the whole offset. Whether y
// counts frame or field lines depends on the prediction that uses it.
struct Vector {
  int32_t x = 0, y = 0;
};

// The readers below take their bits from `window` behind the `used` bits already taken, and add
// what they take to `used`.

// motion_code, Table B.10. Codes that the table lacks read as 0 and take no bits.
ZORIK_ALWAYS_INLINE int Mpeg2Dec_ReadMotionCode(uint64_t window, int& used) {
  // Shifting out the used bits brings the next code to the top of the window, where the lookup
  // expects it.
  const VlcEntry entry = kMotionVlc.Lookup(window << used);
  // The component then keeps its predicted value, and reading goes on at the same bit.
  if (entry.value == VlcEntry::kInvalid) return 0;
  used += entry.length;
  return entry.value;
}

// dmvector, Table B.11: '0' is 0, '10' is 1, '11' is -1.
ZORIK_ALWAYS_INLINE int32_t Mpeg2Dec_ReadDmvector(uint64_t window, int& used) {
  const uint64_t top = window << used;
  if (!(top >> 63)) {
    used += 1;
    return 0;
  }
  used += 2;
  // The first bit is known to be 1 here, so only the second one decides the sign.
  return top >> 62 & 1 ? -1 : 1;
}

// Both components come from one window: each is at most an 11-bit code, 14 bits of residual and
// a 2-bit dmvector.
void Mpeg2Dec_ReadMotionVector(BitReader& bits, int32_t (&pmv)[2], Mpeg2MbState& state,
                               const int (&rSize)[2]) {
  // Two components need at most 2 * (11 + 14 + 2) = 54 bits, so a single window and one skip at
  // the end serve both.
  const uint64_t window = bits.Window();
  int used = 0;
  for (int t = 0; t < 2; ++t) {
    const int r = rSize[t], f = 1 << r;
    const int code = Mpeg2Dec_ReadMotionCode(window, used);
    int residual = 0;
    // A zero motion code has no residual in the stream. The test of r also avoids a shift by 64,
    // which is undefined.
    if (r > 0 && code != 0) {
      residual = static_cast<int>(window << used >> (64 - r));
      used += r;
    }
    const bool halved = t == 1 && state.fieldInFrame;
    // Predictors of field vectors in a frame picture are kept in frame lines, so the vertical one
    // is halved before the field-line difference is added.
    const int32_t prediction = halved ? pmv[1] >> 1 : pmv[t];
    int32_t v = prediction;
    if (code > 0) {
      // The result wraps into [-16f, 16f - 1]. With r = 2, f is 4; code 3 and residual 1 add 2 * 4
      // + 1 + 1 = 10, and a prediction of 60 becomes 70, which wraps to 70 - 128 = -58.
      v = prediction + (code - 1) * f + residual + 1;
      if (v >= 16 * f) v -= 32 * f;
    } else if (code < 0) {
      v = prediction - ((-code - 1) * f + residual + 1);
      if (v < -16 * f) v += 32 * f;
    }
    // The slot is both this vector and the predictor of the next one. A vertical 10 is halved to
    // 5, a difference of 3 makes it 8, and 16 is stored.
    pmv[t] = halved ? v * 2 : v;
    // The stream puts each dmvector directly behind its own component, so it has to be read inside
    // the loop.
    if (state.dualPrime) state.dmvector[t] = Mpeg2Dec_ReadDmvector(window, used);
  }
  bits.Skip(used);
}

// 7.6.3.6: (m x v) / 2, rounded away from zero.
constexpr int32_t ScaleDual(int32_t v, int m) {
  const int32_t product = m * v;
  // A product of 5 gives 3 and -5 gives -3, because the arithmetic shift already rounds negative
  // values down.
  return product > 0 ? (product + 1) >> 1 : product >> 1;
}

// The vectors of the opposite-parity predictions: predicting the top field (or the field of a
// field picture), then predicting the bottom field of a frame picture.
void Mpeg2Dec_DualPrimeVectors(const Mpeg2DecContext& ctx, const Mpeg2MbState& state, Vector v,
                               Vector (&out)[2]) {
  // `v` must be in field lines, so a frame picture passes it through FieldVector first.
  const int32_t dx = state.dmvector[0], dy = state.dmvector[1];
  const auto scaled = [&](int m, int correction) {
    return Vector{ScaleDual(v.x, m) + dx, ScaleDual(v.y, m) + dy + correction};
  };
  if (ctx.picture.structure == kFramePicture) {
    const bool topFirst = ctx.picture.topFieldFirst;
    // The factor is the distance in fields to the opposite-parity reference. With the top field
    // first, the top field lies 1 field from the reference's bottom field, and the bottom field 3
    // from its top field. The corrections of -1 and 1 make up for the vertical offset between
    // lines of the two parities.
    out[0] = scaled(topFirst ? 1 : 3, -1);
    out[1] = scaled(topFirst ? 3 : 1, 1);
  } else {
    // A field picture needs one such vector; out[1] keeps its zeros.
    out[0] = scaled(1, ctx.picture.structure == kTopField ? -1 : 1);
  }
}

// One luma and chroma prediction. A block whose source or destination leaves the plane is left
// out (for chroma alone, only chroma).
void Mpeg2Dec_PredictFromRef(const Mpeg2DecContext& ctx, const Mpeg2FramePlanes& ref, int refField,
                             int dstField, ptrdiff_t stride, int rows, int x, int y, Vector v,
                             bool average) {
  // Fields are addressed by passing twice the line width as stride, with y and rows in field
  // lines. Half of that stride is then one frame line, which is what refField and dstField add to
  // reach the bottom field.
  const Mpeg2KernelTable& kernels = *ctx.kernels;
  const Mpeg2FramePlanes& dst = ctx.target;
  const ptrdiff_t planeSize = ptrdiff_t{ctx.alignedWidth} * ctx.pictureHeight;
  const auto inside = [&](ptrdiff_t offset, ptrdiff_t pitch, int height, int width,
                          ptrdiff_t bytes) {
    return offset >= 0 && (height - 1) * pitch + offset + width - 1 <= bytes;
  };

  // The shift rounds down and the low bit adds the half back: -3 becomes -2 plus a half, that is
  // -1.5 samples.
  const ptrdiff_t src = (v.x >> 1) + x + ptrdiff_t{(v.y >> 1) + y} * stride + refField * stride / 2;
  const ptrdiff_t to = ptrdiff_t{y} * stride + x + dstField * stride / 2;
  // This return skips chroma as well, so the macroblock keeps whatever the target already held
  // there.
  if (!inside(src, stride, rows, 16, planeSize) || !inside(to, stride, rows, 16, planeSize)) return;
  (average ? kernels.mcAvg16 : kernels.mcPut16)(ref.plane[kLuma] + src, dst.plane[kLuma] + to,
                                                static_cast<int>(stride), rows, v.x & 1, v.y & 1);

  // Chroma vectors are divided toward zero, as the standard asks, and only then split by shift and
  // low bit. A luma -3 gives -1, a chroma offset of -0.5; a shift here would give -2 and move the
  // block a whole sample.
  const int32_t cx = v.x / 2, cy = v.y / 2;
  const ptrdiff_t chromaStride = stride / 2;
  const int chromaRows = rows / 2;
  // The field offset is half the chroma stride, hence stride / 4.
  const ptrdiff_t chromaSrc =
      (cx >> 1) + x / 2 + ptrdiff_t{(cy >> 1) + y / 2} * chromaStride + refField * stride / 4;
  const ptrdiff_t chromaTo = ptrdiff_t{y / 2} * chromaStride + x / 2 + dstField * stride / 4;
  if (!inside(chromaSrc, chromaStride, chromaRows, 8, planeSize / 4) ||
      !inside(chromaTo, chromaStride, chromaRows, 8, planeSize / 4)) {
    return;
  }
  const Mpeg2Mc mc = average ? kernels.mcAvg8 : kernels.mcPut8;
  for (const int plane : {kCb, kCr}) {
    mc(ref.plane[plane] + chromaSrc, dst.plane[plane] + chromaTo, static_cast<int>(chromaStride),
       chromaRows, cx & 1, cy & 1);
  }
}

// The vectors of a macroblock, kept inside the picture: each block may start at most a block's
// extent beyond the edges.
struct ClampedVectors {
  Vector v[2][2];  // [vector][forward, backward]
};

// Works on a copy: state.pmv also predicts the next macroblock's vectors, and clamping it in place
// would make every later vector of the slice drift from the stream.
ClampedVectors Clamp(const Mpeg2DecContext& ctx, const Mpeg2MbState& state) {
  const int32_t wa = ctx.alignedWidth, ha = ctx.pictureHeight;
  const int32_t x = state.x, y = state.y;
  const bool frame = ctx.picture.structure == kFramePicture;
  // The motion type that means frame prediction in a frame picture means two 16x8 halves in a
  // field picture.
  const bool halves = !frame && state.motionType == kMotionFrame;  // 16x8
  ClampedVectors clamped;
  for (int r = 0; r < 2; ++r) {
    // Each half of a 16x8 macroblock by its own position and 8 rows.
    const int32_t top = halves ? y + 8 * r : y;
    const int32_t low = -2 * top;
    const int32_t high = frame ? 2 * ha - 2 * y : ha - (halves ? 16 : 32) - 2 * top;
    for (int s = 0; s < 2; ++s) {
      // A block at x = 704 in a width of 720 may move from -1408, which is column 0, up to 0.
      clamped.v[r][s] = {Clip3(-2 * x, 2 * wa - 32 - 2 * x, state.pmv[r][s][0]),
                         Clip3(low, high, state.pmv[r][s][1])};
    }
  }
  return clamped;
}

// Turns the stored frame-line height back into field lines, after Clamp has worked in frame lines.
// The horizontal part has no such scaling.
constexpr Vector FieldVector(Vector v) { return {v.x, v.y >> 1}; }

// Forward prediction in a frame picture. A P macroblock without a forward vector predicts the
// frame way.
void PredictForwardInFrame(const Mpeg2DecContext& ctx, const Mpeg2MbState& state,
                           const ClampedVectors& mv, bool hasForward) {
  const Mpeg2FramePlanes& older = ctx.olderRef;
  const ptrdiff_t w = ctx.alignedWidth;
  const int x = state.x, y = state.y;
  if (state.motionType == kMotionFrame || !hasForward) {
    Mpeg2Dec_PredictFromRef(ctx, older, 0, 0, w, 16, x, y, mv.v[0][0], false);
  } else if (state.motionType == kMotionField) {
    for (int r = 0; r < 2; ++r) {
      Mpeg2Dec_PredictFromRef(ctx, older, state.fieldSelect[r][0], r, 2 * w, 8, x, y / 2,
                              FieldVector(mv.v[r][0]), false);
    }
  } else if (state.motionType == kMotionDualPrime) {
    const Vector v = FieldVector(mv.v[0][0]);
    Vector dmv[2];
    Mpeg2Dec_DualPrimeVectors(ctx, state, v, dmv);
    // For each field the same-parity prediction is put first and the opposite-parity one averaged
    // over it. The order matters, since averaging reads what the put has stored.
    Mpeg2Dec_PredictFromRef(ctx, older, 0, 0, 2 * w, 8, x, y / 2, v, false);
    Mpeg2Dec_PredictFromRef(ctx, older, 1, 0, 2 * w, 8, x, y / 2, dmv[0], true);
    Mpeg2Dec_PredictFromRef(ctx, older, 1, 1, 2 * w, 8, x, y / 2, v, false);
    Mpeg2Dec_PredictFromRef(ctx, older, 0, 1, 2 * w, 8, x, y / 2, dmv[1], true);
  }
}

// Forward prediction in a field picture. The second field of a P frame may predict from the
// first, just decoded into newerRef.
void PredictForwardInField(const Mpeg2DecContext& ctx, const Mpeg2MbState& state,
                           const ClampedVectors& mv, bool hasForward) {
  const Mpeg2FramePlanes& older = ctx.olderRef;
  const ptrdiff_t w = ctx.alignedWidth;
  const int x = state.x, y = state.y;
  const int parity = ctx.picture.structure == kBottomField ? 1 : 0;
  const bool secondP = ctx.picture.type == PictureType::kP && ctx.secondField;
  // In the second field of a P frame, the field of the other parity is the first field of the same
  // frame. The field of the same parity still comes from the older reference.
  const auto reference = [&](uint32_t field) -> const Mpeg2FramePlanes& {
    return secondP && static_cast<int>(field) != parity ? ctx.newerRef : older;
  };
  if (state.motionType == kMotionField || !hasForward) {
    const uint32_t field = state.fieldSelect[0][0];
    // The destination field is 0 for a bottom field too, so ctx.target has to point at the first
    // line of the field being decoded.
    Mpeg2Dec_PredictFromRef(ctx, reference(field), field, 0, 2 * w, 16, x, y, mv.v[0][0], false);
  } else if (state.motionType == kMotionFrame) {
    // The halves lie 8 field lines apart, each with its own vector and reference field.
    for (int r = 0; r < 2; ++r) {
      const uint32_t field = state.fieldSelect[r][0];
      Mpeg2Dec_PredictFromRef(ctx, reference(field), field, 0, 2 * w, 8, x, y + 8 * r, mv.v[r][0],
                              false);
    }
  } else if (state.motionType == kMotionDualPrime) {
    Vector dmv[2];
    Mpeg2Dec_DualPrimeVectors(ctx, state, mv.v[0][0], dmv);
    // The same parity always comes from the older frame; the opposite one comes from the frame
    // being decoded once its first field is there. Only dmv[0] applies here.
    Mpeg2Dec_PredictFromRef(ctx, older, parity, 0, 2 * w, 16, x, y, mv.v[0][0], false);
    Mpeg2Dec_PredictFromRef(ctx, ctx.secondField ? ctx.newerRef : older, 1 - parity, 0, 2 * w, 16,
                            x, y, dmv[0], true);
  }
}

// Backward prediction, averaged with the forward one where there is one.
void PredictBackward(const Mpeg2DecContext& ctx, const Mpeg2MbState& state,
                     const ClampedVectors& mv, bool average) {
  const Mpeg2FramePlanes& newer = ctx.newerRef;
  const ptrdiff_t w = ctx.alignedWidth;
  const int x = state.x, y = state.y;
  if (ctx.picture.structure == kFramePicture) {
    if (state.motionType == kMotionFrame) {
      Mpeg2Dec_PredictFromRef(ctx, newer, 0, 0, w, 16, x, y, mv.v[0][1], average);
    } else {
      // Any motion type other than frame prediction is handled as two field predictions here.
      for (int r = 0; r < 2; ++r) {
        Mpeg2Dec_PredictFromRef(ctx, newer, state.fieldSelect[r][1], r, 2 * w, 8, x, y / 2,
                                FieldVector(mv.v[r][1]), average);
      }
    }
  } else if (state.motionType == kMotionField) {
    Mpeg2Dec_PredictFromRef(ctx, newer, state.fieldSelect[0][1], 0, 2 * w, 16, x, y, mv.v[0][1],
                            average);
  } else if (state.motionType == kMotionFrame) {
    for (int r = 0; r < 2; ++r) {
      Mpeg2Dec_PredictFromRef(ctx, newer, state.fieldSelect[r][1], 0, 2 * w, 8, x, y + 8 * r,
                              mv.v[r][1], average);
    }
  }
}

}  // namespace

void Mpeg2Dec_ReadMotionVectors(BitReader& bits, int s, Mpeg2MbState& state,
                                const uint32_t (&fCode)[2]) {
  // A code of 1 means no residual bits. Codes of 0 are kept out by Mpeg2Dec_PictureIsDecodable
  // before any slice is read.
  const int rSize[2] = {static_cast<int>(fCode[0]) - 1, static_cast<int>(fCode[1]) - 1};
  // With two vectors, each is preceded by its own field select bit.
  if (state.mvCount == 2) {
    for (int r = 0; r < 2; ++r) {
      state.fieldSelect[r][s] = bits.Read(1);
      Mpeg2Dec_ReadMotionVector(bits, state.pmv[r][s], state, rSize);
    }
    return;
  }
  // Frame vectors have no field to select, and dual prime derives its fields from parity, so
  // neither has this bit in the stream.
  if (!state.frameFormat && !state.dualPrime) {
    state.fieldSelect[0][s] = state.fieldSelect[1][s] = bits.Read(1);
  }
  Mpeg2Dec_ReadMotionVector(bits, state.pmv[0][s], state, rSize);
  // The second predictor follows the single vector, so a later macroblock with two vectors
  // predicts both from it.
  state.pmv[1][s][0] = state.pmv[0][s][0];
  state.pmv[1][s][1] = state.pmv[0][s][1];
}

// Forward has to run before backward, which averages into the block that forward put there. In a P
// picture a macroblock without the forward flag is still predicted forward, but hasForward then
// makes its motion type irrelevant.
void Mpeg2Dec_PredictMacroblock(const Mpeg2DecContext& ctx, const Mpeg2MbState& state) {
  const ClampedVectors mv = Clamp(ctx, state);
  const bool hasForward = state.mbType & kMbForward;
  const bool forward = hasForward || ctx.picture.type == PictureType::kP;
  if (forward) {
    if (ctx.picture.structure == kFramePicture) {
      PredictForwardInFrame(ctx, state, mv, hasForward);
    } else {
      PredictForwardInField(ctx, state, mv, hasForward);
    }
  }
  if (state.mbType & kMbBackward) PredictBackward(ctx, state, mv, forward);
}

// A skipped macroblock has no motion type of its own: it is one 16x16 block using the first vector
// of each direction, taken from the frame or from a single field.
void Mpeg2Dec_PredictSkippedMb(const Mpeg2DecContext& ctx, const Mpeg2MbState& state) {
  const bool frame = ctx.picture.structure == kFramePicture;
  const ptrdiff_t stride = frame ? ctx.alignedWidth : 2 * ptrdiff_t{ctx.alignedWidth};
  const bool pPicture = ctx.picture.type == PictureType::kP;
  const int parity = ctx.picture.structure == kBottomField ? 1 : 0;
  const bool forward = (state.mbType & kMbForward) || pPicture;
  const auto vector = [&](int s) { return Vector{state.pmv[0][s][0], state.pmv[0][s][1]}; };
  if (forward) {
    const uint32_t field = frame ? 0 : state.fieldSelect[0][0];
    // The same choice as in PredictForwardInField; the two have to be kept in step.
    const bool fromNewer =
        !frame && pPicture && ctx.secondField && static_cast<int>(field) != parity;
    Mpeg2Dec_PredictFromRef(ctx, fromNewer ? ctx.newerRef : ctx.olderRef, field, 0, stride, 16,
                            state.x, state.y, vector(0), false);
  }
  if (state.mbType & kMbBackward) {
    // Without a forward prediction the backward one is put, not averaged, so old target samples do
    // not mix in.
    Mpeg2Dec_PredictFromRef(ctx, ctx.newerRef, frame ? 0 : state.fieldSelect[0][1], 0, stride, 16,
                            state.x, state.y, vector(1), forward);
  }
}

}  // namespace zorik::mpeg2
