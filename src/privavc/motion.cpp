// Motion vectors, and the reconstruction of inter and skipped macroblocks.
#include <cstring>

#include "common/plane.h"
#include "privavc/context.h"
#include "privavc/tables.h"

namespace zorik::privavc {
namespace {

int16_t Saturate(int64_t value) {
  return static_cast<int16_t>(std::min<int64_t>(INT16_MAX, std::max<int64_t>(INT16_MIN, value)));
}

// H.264 8.4.1.3 for one 16x16 partition and one reference.
void PrivAvcDec_PredictMv(const PrivAvcDecContext& c, const uint8_t* marks, MotionVector* vectors) {
  const int index = c.MbIndex(), columns = c.mbColumns;
  int neighbours[3] = {-1, -1, -1};
  if (c.mbCol > 0) neighbours[0] = index - 1;
  if (c.mbRow > 0) {
    neighbours[1] = index - columns;
    if (c.mbCol + 1 < columns) {
      neighbours[2] = index - columns + 1;
    } else if (c.mbCol > 0) {
      neighbours[2] = index - columns - 1;
    }
  }
  MotionVector v[3] = {};
  int usable = 0, last = 0;
  for (int i = 0; i < 3; ++i) {
    if (neighbours[i] < 0 || marks[neighbours[i]] != kHasVector) continue;
    v[i] = vectors[neighbours[i]];
    ++usable;
    last = i;
  }
  MotionVector& prediction = vectors[index];
  if (usable == 0) {
    prediction = {};
  } else if (usable == 1) {
    prediction = v[last];
  } else {
    prediction = {static_cast<int16_t>(Median(v[0].x, v[1].x, v[2].x)),
                  static_cast<int16_t>(Median(v[0].y, v[1].y, v[2].y))};
  }
}

// Keeps the half-sample position inside the bilinear footprint of the padded reference.
int16_t ClampComponent(int64_t vector, int position, int size) {
  const int64_t padded = vector + 4 * static_cast<int64_t>(position) + 4 * kLumaBorder;
  int64_t clamped = padded;
  if (padded < 2) clamped = 2;
  if (padded > 4 * static_cast<int64_t>(size) + 189) clamped = 4 * static_cast<int64_t>(size) + 190;
  return Saturate(clamped - 4 * static_cast<int64_t>(position) - 4 * kLumaBorder);
}

bool ReadVector(PrivAvcDecContext& c, uint8_t* marks, MotionVector* vectors) {
  PrivAvcDec_PredictMv(c, marks, vectors);
  int32_t dx, dy;
  if (!c.bits.ReadSe(dx, BitReader::kMinSe, BitReader::kMaxSe) ||
      !c.bits.ReadSe(dy, BitReader::kMinSe, BitReader::kMaxSe)) {
    return false;
  }
  MotionVector& v = vectors[c.MbIndex()];
  marks[c.MbIndex()] = kHasVector;
  v.x = ClampComponent(static_cast<int64_t>(v.x) + dx, c.mbX, c.codedWidth);
  v.y = ClampComponent(static_cast<int64_t>(v.y) + dy, c.mbY, c.codedHeight);
  return true;
}

// H.264 8.4.1.1.
void PrivAvcDec_PSkipVector(PrivAvcDecContext& c) {
  PrivAvcPictureSet& set = *c.curPictureSet;
  const int index = c.MbIndex();
  const auto zeroNeighbour = [&](int n) {
    return set.mvMarks[n] == kHasVector && set.mv[n].x == 0 && set.mv[n].y == 0;
  };
  if (c.mbCol == 0 || c.mbRow == 0 || zeroNeighbour(index - 1) ||
      zeroNeighbour(index - c.mbColumns)) {
    set.mv[index] = {};
  } else {
    PrivAvcDec_PredictMv(c, set.mvMarks, set.mv);
  }
  set.mvMarks[index] = kHasVector;
}

// Holds the components of an edge macroblock's vectors inside the picture's border.
void BoundEdgeVectors(const PrivAvcDecContext& c, MotionVector& v, int low, int high) {
  if (c.mbCol == 0) v.x = std::max<int16_t>(v.x, static_cast<int16_t>(low));
  if (c.mbCol == c.mbColumns - 1) v.x = std::min<int16_t>(v.x, static_cast<int16_t>(high));
  if (c.mbRow == 0) v.y = std::max<int16_t>(v.y, static_cast<int16_t>(low));
  if (c.mbRow == c.mbRows - 1) v.y = std::min<int16_t>(v.y, static_cast<int16_t>(high));
}

// Temporal direct, H.264 8.4.1.2.3, from the scale of the slice header.
void PrivAvcDec_DirectVectors(PrivAvcDecContext& c) {
  const int index = c.MbIndex();
  const MotionVector co = c.curPictureSet->mv[index];
  const int s = c.directScale;
  MotionVector& l0 = c.mvL0[index];
  MotionVector& l1 = c.mvL1[index];
  l0 = {Saturate((s * co.x + 128) >> 8), Saturate((s * co.y + 128) >> 8)};
  l1 = {Saturate(((s - 256) * co.x + 128) >> 8), Saturate(((s - 256) * co.y + 128) >> 8)};
  BoundEdgeVectors(c, l0, -120, 116);
  BoundEdgeVectors(c, l1, -120, 116);
  c.mvL0Marks[index] = kHasVector;
  c.mvL1Marks[index] = kHasVector;
}

// The reference block of a vector: from the padded plane where it lies inside, else fetched with
// its coordinates clamped to the picture.
struct PredictionSource {
  const uint8_t* at;
  int stride;
};

constexpr int kLumaMargin = 3;  // samples the filters read before the block
constexpr int kLumaFetch = 16 + 8;

struct FetchBuffer {
  alignas(16) uint8_t samples[kLumaFetch * 32];
};

PredictionSource LumaSource(const PrivAvcDecContext& c, const uint8_t* padded, int x, int y,
                            FetchBuffer& buffer) {
  const int stride = c.LumaRefStride();
  const uint8_t* origin = padded + kLumaBorder * stride + kLumaBorder;
  const int w = c.codedWidth, h = c.codedHeight;
  if (x - kLumaMargin >= -kLumaBorder && x - kLumaMargin + kLumaFetch <= w + kLumaBorder &&
      y - kLumaMargin >= -kLumaBorder && y - kLumaMargin + kLumaFetch <= h + kLumaBorder) {
    return {origin + static_cast<ptrdiff_t>(y) * stride + x, stride};
  }
  FetchClampedBlock(PlaneView<uint8_t>{origin, stride, w, h}, x - kLumaMargin, y - kLumaMargin,
                    kLumaFetch, kLumaFetch, buffer.samples, 32);
  return {buffer.samples + kLumaMargin * 32 + kLumaMargin, 32};
}

void PredictLuma(const PrivAvcDecContext& c, uint8_t* dst, int dstStride, const uint8_t* padded,
                 MotionVector v) {
  FetchBuffer buffer;
  const PredictionSource source =
      LumaSource(c, padded, c.mbX + (v.x >> 2), c.mbY + (v.y >> 2), buffer);
  c.lumaMc(dst, dstStride, source.at, source.stride, v.x & 3, v.y & 3);
}

void PredictChroma(const PrivAvcDecContext& c, uint8_t* dst, int dstStride, const uint8_t* padded,
                   MotionVector v) {
  constexpr int kFetch = 9;
  const int stride = c.ChromaRefStride(), w = c.codedWidth / 2, h = c.codedHeight / 2;
  const uint8_t* origin = padded + kChromaBorder * stride + kChromaBorder;
  const int x = c.mbX / 2 + (v.x >> 3), y = c.mbY / 2 + (v.y >> 3);
  if (x >= -kChromaBorder && x + kFetch <= w + kChromaBorder && y >= -kChromaBorder &&
      y + kFetch <= h + kChromaBorder) {
    c.kernels.chromaMc8x8(dst, dstStride, origin + static_cast<ptrdiff_t>(y) * stride + x, stride,
                          v.x & 7, v.y & 7);
    return;
  }
  alignas(16) uint8_t buffer[16 * kFetch];
  FetchClampedBlock(PlaneView<uint8_t>{origin, stride, w, h}, x, y, kFetch, kFetch, buffer, 16);
  c.kernels.chromaMc8x8(dst, dstStride, buffer, 16, v.x & 7, v.y & 7);
}

struct Destinations {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
};

Destinations MacroblockDestinations(const PrivAvcDecContext& c) {
  const ptrdiff_t w = c.codedWidth;
  const ptrdiff_t chroma = (c.mbY / 2) * (w / 2) + c.mbX / 2;
  return {c.planeY + c.mbY * w + c.mbX, c.planeCb + chroma, c.planeCr + chroma};
}

void PredictOne(const PrivAvcDecContext& c, const Destinations& d, const PlaneSet& ref,
                MotionVector v, int chromaOffset) {
  const int w = c.codedWidth;
  PredictLuma(c, d.y, w, ref.y, v);
  const MotionVector chroma{v.x, Saturate(static_cast<int64_t>(v.y) + chromaOffset)};
  PredictChroma(c, d.cb, w / 2, ref.cb, chroma);
  PredictChroma(c, d.cr, w / 2, ref.cr, chroma);
}

void PredictBoth(const PrivAvcDecContext& c, const Destinations& d, MotionVector v0,
                 MotionVector v1) {
  const PrivAvcPictureSet& set = *c.curPictureSet;
  const int w = c.codedWidth;
  alignas(16) uint8_t luma0[256], luma1[256], chroma0[64], chroma1[64];
  PredictLuma(c, luma0, 16, set.refOld.y, v0);
  PredictLuma(c, luma1, 16, set.refNew.y, v1);
  c.kernels.average16x16(d.y, luma1, luma0, w);
  PredictChroma(c, chroma0, 8, set.refOld.cb, v0);
  PredictChroma(c, chroma1, 8, set.refNew.cb, v1);
  c.kernels.average8x8(d.cb, chroma0, chroma1, w / 2);
  PredictChroma(c, chroma0, 8, set.refOld.cr, v0);
  PredictChroma(c, chroma1, 8, set.refNew.cr, v1);
  c.kernels.average8x8(d.cr, chroma0, chroma1, w / 2);
}

}  // namespace

bool PrivAvcDec_ReadMvd(PrivAvcDecContext& c) {
  if (c.picType == kPicP) return ReadVector(c, c.curPictureSet->mvMarks, c.curPictureSet->mv);
  if ((c.predDir == 0 || c.predDir == 2) && !ReadVector(c, c.mvL0Marks, c.mvL0)) return false;
  if ((c.predDir == 1 || c.predDir == 2) && !ReadVector(c, c.mvL1Marks, c.mvL1)) return false;
  return true;
}

bool PrivAvcDec_DeriveMotion(PrivAvcDecContext& c) {
  if (c.curMbRecord->kind != kMbSkipOrDirect) return PrivAvcDec_ReadMvd(c);
  if (c.picType == kPicB) {
    PrivAvcDec_DirectVectors(c);
  } else {
    PrivAvcDec_PSkipVector(c);
  }
  return true;
}

void PrivAvcDec_DirectVectorsUvlc(PrivAvcDecContext& c) {
  const int index = c.MbIndex();
  const MotionVector co = c.curPictureSet->mv[index];
  const int64_t tb = c.directTb, td = c.directTd;
  MotionVector l0{Saturate(co.x * tb / td), Saturate(co.y * tb / td)};
  MotionVector l1{Saturate(co.x * (tb - td) / td), Saturate(co.y * (tb - td) / td)};
  if (!(c.frameFlags & (kFlag6Tap | kFlag4Tap))) {
    // The bilinear filter knows half-sample positions only.
    for (int16_t* component : {&l0.x, &l0.y, &l1.x, &l1.y}) {
      *component = static_cast<int16_t>(2 * (*component / 2));
    }
  } else {
    const int b = c.frameFlags & kFlag6Tap ? 1 : 0;
    BoundEdgeVectors(c, l0, -124 + 4 * b, 120 - 4 * b);
    BoundEdgeVectors(c, l1, -124 + 4 * b, 120 - 4 * b);
  }
  c.directMvL0[index] = l0;
  c.directMvL1[index] = l1;
}

bool PrivAvcDec_ReconstructMacroblock(PrivAvcDecContext& c) {
  if (IsIntra(c.curMbRecord->kind)) return PrivAvcDec_ReconstructIntraMacroblock(c);
  const Destinations d = MacroblockDestinations(c);
  const PrivAvcPictureSet& set = *c.curPictureSet;
  const int index = c.MbIndex(), w = c.codedWidth;
  if (c.picType == kPicP) {
    PredictOne(c, d, set.refNew, set.mv[index], c.chromaFieldOffset);
  } else if (c.predDir == 0) {
    PredictOne(c, d, set.refOld, c.mvL0[index], 0);
  } else if (c.predDir == 1) {
    PredictOne(c, d, set.refNew, c.mvL1[index], 0);
  } else if (c.IsRunLevel() && c.curMbRecord->kind == kMbSkipOrDirect) {
    PredictBoth(c, d, c.directMvL0[index], c.directMvL1[index]);
  } else {
    PredictBoth(c, d, c.mvL0[index], c.mvL1[index]);
  }
  int16_t* coefficients = c.coefficients;
  for (int q = 0; q < 4; ++q) {
    if (!(c.cbp >> q & 1)) continue;
    const int qx = q % 2, qy = q / 2;
    uint8_t* block = d.y + 8 * qx + 8 * qy * w;
    if (c.frameFlags & kFlagTransform8x8) {
      c.kernels.idct8x8Add(block, coefficients + 64 * q, c.lumaDequant, w);
    } else {
      c.kernels.idct8x8As4x4Add(block, coefficients + 128 * qy + 32 * qx, c.lumaDequant, w);
    }
  }
  if (c.cbp >= 16) {
    c.kernels.chromaIdctAdd(d.cb, coefficients + 256, c.chromaDequant, w / 2);
    c.kernels.chromaIdctAdd(d.cr, coefficients + 320, c.chromaDequant, w / 2);
  }
  return true;
}

void PrivAvcDec_SkipMacroblockP(PrivAvcDecContext& c) {
  PredictOne(c, MacroblockDestinations(c), c.curPictureSet->refNew,
             c.curPictureSet->mv[c.MbIndex()], c.chromaFieldOffset);
}

void PrivAvcDec_SkipMacroblockOld(PrivAvcDecContext& c) {
  const Destinations d = MacroblockDestinations(c);
  const PlaneSet& ref = c.curPictureSet->refNew;
  const int w = c.codedWidth, lumaStride = c.LumaRefStride(), chromaStride = c.ChromaRefStride();
  CopyPlane(ref.y + (c.mbY + kLumaBorder) * lumaStride + c.mbX + kLumaBorder, lumaStride, d.y, w,
            16, 16);
  const ptrdiff_t chroma = (c.mbY / 2 + kChromaBorder) * chromaStride + c.mbX / 2 + kChromaBorder;
  CopyPlane(ref.cb + chroma, chromaStride, d.cb, w / 2, 8, 8);
  CopyPlane(ref.cr + chroma, chromaStride, d.cr, w / 2, 8, 8);
}

void PrivAvcDec_SkipMacroblockB(PrivAvcDecContext& c) {
  const int index = c.MbIndex();
  if (c.IsRunLevel()) {
    PredictBoth(c, MacroblockDestinations(c), c.directMvL0[index], c.directMvL1[index]);
  } else {
    PredictBoth(c, MacroblockDestinations(c), c.mvL0[index], c.mvL1[index]);
  }
}

}  // namespace zorik::privavc
