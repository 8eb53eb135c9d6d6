// The slice header: parameter sets, region maps, picture structure, QP and loop-filter offsets;
// the first slice of a frame or field sets up the references and the border extension they need.
#include <cstring>

#include "t6/context.h"

namespace zorik::t6 {
namespace {

// Where each region grid starts in roiMap, for n macroblocks of the base frame.
struct RoiGrids {
  int64_t baseFrame, enhFrame, baseField, enhField;
};

RoiGrids GridsOf(int64_t n, bool twoLayer) {
  return {0, n, twoLayer ? 5 * n : 5 * n / 4, 5 * n + n / 2};
}

bool BuildRegions(T6DecContext& ctx) {
  const T6Pps& pps = *ctx.activePps;
  const int64_t w = ctx.spsMbWidth, h = ctx.spsMbHeight, n = w * h;
  const RoiGrids grids = GridsOf(n, ctx.twoLayer);
  const int64_t total = ctx.twoLayer ? 4 * n : n;
  std::memset(ctx.roiMap, 0, sizeof(int32_t) * (15 * total / 8));
  if (pps.roiCount == 0) return true;
  ctx.uncodedBackgroundEnh =
      pps.uncodedBgBase || !ctx.twoLayer ? pps.uncodedBgBase : pps.uncodedBgEnh;
  ctx.roiQp = static_cast<int32_t>(pps.roiQp);
  int32_t* baseFrame = ctx.roiMap + grids.baseFrame;
  int32_t* enhFrame = ctx.roiMap + grids.enhFrame;
  for (int32_t i = 0; i < ctx.roiCount; ++i) {
    const int64_t first = static_cast<int32_t>(pps.roiFirstMb[i]);
    const int64_t last = static_cast<int32_t>(pps.roiLastMb[i]);
    if (first < 0 || first > last || last >= n) return false;
    ctx.roiCumMbs[i] = i == 0 ? 0 : ctx.roiCumMbs[i - 1];
    const int64_t c0 = first % w, c1 = last % w;
    if (c0 > c1) continue;
    for (int64_t r = first / w; r <= last / w; ++r) {
      ctx.roiCumMbs[i] += static_cast<int32_t>(c1 - c0 + 1);
      for (int64_t c = c0; c <= c1; ++c) {
        baseFrame[r * w + c] = i + 1;
        if (ctx.twoLayer) {
          for (int64_t k = 0; k < 4; ++k) enhFrame[(2 * r + k / 2) * 2 * w + 2 * c + k % 2] = i + 1;
        }
      }
    }
  }
  ctx.roiCumMbs[ctx.roiCount] = static_cast<int32_t>(n);
  if (!ctx.frameOnly) {
    for (int64_t r = 0; r < h / 2; ++r) {
      std::memcpy(ctx.roiMap + grids.baseField + r * w, baseFrame + 2 * r * w, sizeof(int32_t) * w);
    }
    if (ctx.twoLayer) {
      for (int64_t r = 0; r < h; ++r) {
        std::memcpy(ctx.roiMap + grids.enhField + r * 2 * w, enhFrame + 2 * r * 2 * w,
                    sizeof(int32_t) * 2 * w);
      }
    }
  }
  return true;
}

void SelectLabels(T6DecContext& ctx) {
  if (!ctx.roiEnabled) {
    ctx.sliceLabels = nullptr;
    return;
  }
  const RoiGrids grids = GridsOf(int64_t{ctx.spsMbWidth} * ctx.spsMbHeight, ctx.twoLayer);
  const int64_t start = ctx.fieldPicture
                            ? (ctx.enhancementSlice ? grids.enhField : grids.baseField)
                            : (ctx.enhancementSlice ? grids.enhFrame : grids.baseFrame);
  ctx.sliceLabels = ctx.roiMap + start;
}

// Finds the slice's picture and sequence parameter sets, puts them in force and takes the
// values that the slice layers use, with the macroblock grid of the slice's layer.
bool UseParameterSets(T6DecContext& ctx) {
  T6BitReader& bits = ctx.bits;
  const uint32_t ppsId = T6Bits_ReadUe(bits);
  const T6Pps* pps = nullptr;
  for (uint32_t i = 0; i < ctx.ppsCount && !pps; ++i) {
    if (ctx.ppsTable[i].ppsId == ppsId) pps = &ctx.ppsTable[i];
  }
  if (ppsId == T6BitReader::kOverlong || !pps) return false;
  const T6Sps* sps = nullptr;
  for (uint32_t i = 0; i < ctx.spsCount && !sps; ++i) {
    if (ctx.spsTable[i].spsId == pps->spsId) sps = &ctx.spsTable[i];
  }
  if (!sps || sps->chromaFormat == 2) return false;
  ctx.activePps = pps;
  ctx.activeSps = sps;

  ctx.bitDepthLuma = static_cast<int32_t>(8 + sps->bitDepthLumaMinus8);
  ctx.bitDepthChroma = static_cast<int32_t>(8 + sps->bitDepthChromaMinus8);
  ctx.qpOffsetLuma = static_cast<int32_t>(7 * sps->bitDepthLumaMinus8);
  ctx.qpOffsetChroma = static_cast<int32_t>(7 * sps->bitDepthChromaMinus8);
  ctx.spsMbWidth = ctx.mbWidth = static_cast<int32_t>(sps->widthInMbs);
  ctx.spsMbHeight = ctx.mbHeight = static_cast<int32_t>(sps->heightInMbs);
  ctx.frameOnly = sps->frameOnly;
  ctx.roiEnabled = sps->roiEnabled;
  ctx.twoLayer = sps->twoLayer;
  ctx.chromaFormat = sps->chromaFormat;
  ctx.aecEnabled = pps->aecEnabled;
  ctx.initQp = static_cast<int32_t>(pps->picInitQp);
  ctx.roiCount = static_cast<int32_t>(pps->roiCount);
  ctx.uncodedBackgroundBase = pps->uncodedBgBase;
  for (int32_t& count : ctx.roiCumMbs) count = -1;
  if (ctx.roiEnabled && !BuildRegions(ctx)) return false;

  ctx.fixedPicQp = pps->fixedPicQp;
  ctx.weightedPred = pps->weightedPred;
  ctx.loopFilterOff = pps->loopFilterOff;
  const int layer = ctx.enhancementSlice ? 1 : 0;
  ctx.mbWidth <<= layer;
  ctx.mbHeight <<= layer;
  ctx.codedWidth = ctx.baseWidth << layer;
  ctx.codedHeight = ctx.baseHeight << layer;
  ctx.lumaStride = ctx.codedWidth + 2 * kT6LumaBorder;

  return true;
}

// Frame number, the IDR picture's identifier and the picture structure; a field slice halves the
// region counts, which must then be even.
bool ReadPictureStructure(T6DecContext& ctx, int layer) {
  T6BitReader& bits = ctx.bits;
  const uint32_t frameNumber = T6Bits_ReadBits(bits, 8);
  ctx.curPicture->pictureOrder = 2 * frameNumber;
  const auto type = static_cast<T6NalType>(ctx.nalHeader >> 2 & 15);
  if (type == T6_NAL_IDR_SLICE || type == T6_NAL_ENH_IDR_SLICE) T6Bits_ReadUe(bits);

  ctx.fieldPicture = 0;
  ctx.bottomField = 0;
  if (!ctx.frameOnly) {
    ctx.fieldPicture = T6Bits_ReadBits(bits, 1);
    if (ctx.fieldPicture) {
      const uint32_t half = (ctx.mbHeight >> 1) * ctx.mbWidth;
      ctx.bottomField = T6Bits_ReadBits(bits, 1) || ctx.layerProgress[layer] >= half;
      if (ctx.roiEnabled) {
        for (int32_t i = 0; i <= ctx.roiCount; ++i) {
          if (ctx.roiCumMbs[i] % 2 == 1) return false;
          ctx.roiCumMbs[i] >>= 1;
        }
      }
    }
  }
  SelectLabels(ctx);
  ctx.curPicture->structure[layer] = ctx.fieldPicture ? T6Structure::kField : T6Structure::kFrame;
  return true;
}

// The first macroblock, which must lie in the grid of the slice's layer and structure.
bool ReadFirstMb(T6DecContext& ctx) {
  const uint32_t firstMb = T6Bits_ReadUe(ctx.bits);
  const uint32_t gridMbs = ctx.mbWidth * (ctx.mbHeight >> ctx.fieldPicture);
  if (firstMb >= gridMbs) return false;
  ctx.mbAddr = static_cast<int32_t>(firstMb);
  ctx.mbX = ctx.sliceStartX = ctx.mbAddr % ctx.mbWidth;
  ctx.mbY = ctx.sliceStartY = ctx.mbAddr / ctx.mbWidth;
  ctx.curOrder = ctx.curPicture->pictureOrder + ctx.bottomField;
  ctx.sliceRoiLabel = RegionLabel(ctx, ctx.mbAddr);
  return true;
}

// I and P slices are decoded; every other type is refused.
bool ReadSliceType(T6DecContext& ctx) {
  const uint32_t sliceType = T6Bits_ReadUe(ctx.bits);
  if (sliceType == 2 || sliceType == 5) {
    ctx.sliceKind = kT6SliceI;
    if (ctx.fieldPicture && !ctx.bottomField) ctx.roiIndex = -1;
  } else if (sliceType == 0 || sliceType == 3) {
    ctx.sliceKind = kT6SliceP;
    ctx.singleReference = T6Bits_ReadBits(ctx.bits, 1);
  } else {
    ctx.sliceKind = kT6SliceRefused;
    return false;
  }
  return true;
}

// The slice QP, from the region's or the picture's initial QP, and the loop filter's offsets.
bool ReadQpAndFilter(T6DecContext& ctx) {
  T6BitReader& bits = ctx.bits;
  int32_t delta = 0;
  ctx.fixedSliceQp = 1;
  if (!ctx.fixedPicQp) {
    ctx.fixedSliceQp = T6Bits_ReadBits(bits, 1);
    delta = T6Bits_ReadSe(bits);
  }
  const int32_t base = ctx.roiEnabled && ctx.sliceRoiLabel != 0 ? ctx.roiQp : ctx.initQp;
  const int64_t qp = int64_t{base} + delta;
  if (qp < 0 || qp > kT6MaxQp) return false;
  ctx.sliceQp = ctx.qpPrev = static_cast<int32_t>(qp);

  ctx.refIdxBits = ctx.sliceKind == kT6SliceP && ctx.fieldPicture ? 2 : 1;
  ctx.alphaOffset = ctx.betaOffset = 0;
  if (!ctx.loopFilterOff && T6Bits_ReadFlag(bits)) {
    ctx.alphaOffset = T6Bits_ReadSe(bits);
    ctx.betaOffset = T6Bits_ReadSe(bits);
  }
  if (ctx.fixedSliceQp) ComputeFixedThresholds(ctx);
  return true;
}

// The first slice of a frame or field builds the reference list and pads the references; later
// slices use the list of the first, which must have been built for their layer and field.
bool PrepareReferences(T6DecContext& ctx, int layer) {
  const bool usesReferences = ctx.sliceKind == kT6SliceP || ctx.bottomField;
  const bool firstOfPicture =
      ctx.mbDecoded == 0 ||
      (ctx.fieldPicture && ctx.mbDecoded == static_cast<uint32_t>(ctx.mbWidth * ctx.mbHeight / 2));
  if (!firstOfPicture) {
    return !usesReferences ||
           (ctx.refListLayer == static_cast<uint32_t>(layer) &&
            ctx.refListField == ctx.fieldPicture && ctx.refListBottom == ctx.bottomField);
  }
  SetupReferenceList(ctx, layer);
  T6Dec_PadReferencePictures(ctx);
  return true;
}

}  // namespace

bool T6Dec_ParseSliceHeader(T6DecContext& ctx) {
  if (!UseParameterSets(ctx)) return false;
  const int layer = ctx.enhancementSlice ? 1 : 0;
  return ReadPictureStructure(ctx, layer) && ReadFirstMb(ctx) && ReadSliceType(ctx) &&
         ReadQpAndFilter(ctx) && PrepareReferences(ctx, layer);
}

}  // namespace zorik::t6
