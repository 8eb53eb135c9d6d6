// The pixel kernels of the H.264 core, reached only through H264DspTable so that the decoding code
// never names a kernel form.
//
// Conventions: strides count bytes. Chroma lives in one plane of interleaved Cb/Cr pairs (Cb at
// even bytes) with the luma plane's stride. Luma vectors are in quarter samples, chroma vectors in
// eighth samples; a motion-compensation kernel adds the vector's integer part to `src` itself.
// Coefficient blocks are in raster order, and the kernels clear what they consume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/cpu.h"
#include "common/plane.h"

namespace zorik::h264 {

// Partition shapes, largest first. The chroma kernel of a shape serves the luma partition of the
// same index: 8x8 for 16x16 down to 2x2 for 4x4.
enum class Shape { k16x16, k16x8, k8x16, k8x8, k4x4, kCount };
inline constexpr int kShapes = static_cast<int>(Shape::kCount);
inline constexpr int kShapeWidth[kShapes] = {16, 16, 8, 8, 4};
inline constexpr int kShapeHeight[kShapes] = {16, 8, 16, 8, 4};

// Puts `kernels` into the slots of a family of shapes, largest first; a set without forms for the
// smallest shapes leaves their slots as they are.
template <typename Kernel, size_t kCount>
void SetShapes(Kernel (&slots)[kShapes], const Kernel (&kernels)[kCount]) {
  static_assert(kCount <= kShapes);
  for (size_t i = 0; i < kCount; ++i) slots[i] = kernels[i];
}

using MotionKernel = void (*)(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride,
                              const int16_t* mv);

// One list's explicit or implicit weighting (H.264 8.4.2.3.2) of a prediction held at row stride
// 16, into the picture. Luma kernels take one weight and offset, chroma kernels {Cb, Cr} pairs.
using WeightLumaKernel = void (*)(uint8_t* dst, const uint8_t* prediction, int stride, int weight,
                                  int offset, int logWd);
using WeightChromaKernel = void (*)(uint8_t* dst, const uint8_t* prediction, int stride,
                                    const int* weight, const int* offset, int logWd);
// Two lists' weighting of two predictions at row stride 16; `shift` is logWD + 1 and `offset`
// already (o0 + o1 + 1) >> 1.
using BiWeightLumaKernel = void (*)(uint8_t* dst, const uint8_t* prediction0,
                                    const uint8_t* prediction1, int stride, int weight0,
                                    int weight1, int offset, int shift);
using BiWeightChromaKernel = void (*)(uint8_t* dst, const uint8_t* prediction0,
                                      const uint8_t* prediction1, int stride, const int* weight0,
                                      const int* weight1, const int* offset, int shift);
// A weighting kernel's weight or offset: one for luma, a {Cb, Cr} pair for chroma.
template <int kComponents>
using WeightArgument = std::conditional_t<kComponents == 1, int, const int*>;
constexpr int ComponentOf(int value, int) { return value; }
constexpr int ComponentOf(const int* pair, int c) { return pair[c]; }

// The residual kernels that scale as well (H.264 8.5.9 to 8.5.14), with coefficients in raster
// order inside each block. The flat ones take rows of H264FlatScale4x4 or H264FlatScale8x8 for qP,
// the scaled ones LevelScale values for qP % 6 and qP itself. The chroma kernels take the 128
// chroma coefficients, Cb blocks 0-3 then Cr, each block's DC level in its entry 0. `ignored` is
// never read.
using ChromaResidualScaledKernel = void (*)(uint8_t* dst, int16_t* coefficients, int stride,
                                            const int32_t* const* levelScale, const int* qp);
using ChromaResidualKernel = void (*)(uint8_t* dst, int16_t* coefficients, const uint16_t* scaleCb,
                                      const uint16_t* scaleCr, int stride);
using Intra16x16ResidualScaledKernel = void (*)(uint8_t* dst, int16_t* dc, int16_t* coefficients,
                                                int qp, const int32_t* levelScale, int stride,
                                                int cbp);
using Intra16x16ResidualKernel = void (*)(uint8_t* dst, int16_t* dc, int16_t* coefficients,
                                          const uint16_t* scale, int stride, int cbp);
using Idct8x8ScaledKernel = void (*)(uint8_t* dst, int16_t* coefficients, int stride,
                                     const int32_t* levelScale, int qp);
using Idct8x8Kernel = void (*)(uint8_t* dst, int16_t* coefficients, const uint16_t* scale,
                               int stride);
using Idct4x4ScaledKernel = void (*)(uint8_t* dst, const int16_t* ignored, int16_t* coefficients,
                                     int stride, const int32_t* levelScale, int qp);
using Idct4x4Kernel = void (*)(uint8_t* dst, const int16_t* ignored, int16_t* coefficients,
                               const uint16_t* scale, int stride);
// Coefficients already scaled; with `acPresent` 0 only the DC counts.
using Idct4x4NoDequantKernel = void (*)(uint8_t* dst, int16_t* coefficients, int stride,
                                        int acPresent);

struct H264ResidualKernels {
  ChromaResidualScaledKernel chromaResidualAddScaled;
  ChromaResidualKernel chromaResidualAdd;
  Intra16x16ResidualScaledKernel intra16x16ResidualAddScaled;
  Idct8x8ScaledKernel idctAdd8x8Scaled;
  Idct4x4ScaledKernel idctAdd4x4QuadScaled;  // the four blocks of an 8x8 quadrant
  Idct4x4ScaledKernel idctAdd4x4Scaled;
  Intra16x16ResidualKernel intra16x16ResidualAdd;
  Idct8x8Kernel idctAdd8x8;
  Idct4x4Kernel idctAdd4x4Quad;
  Idct4x4Kernel idctAdd4x4;
  Idct4x4NoDequantKernel idctAdd4x4NoDequant;
};

// Availability of neighbouring samples for intra prediction.
enum Neighbour : int { kLeft = 1, kTop = 2, kTopRight = 4, kTopLeft = 8 };
using IntraKernel = void (*)(uint8_t* dst, int stride, int available);

inline constexpr int kIntra4x4Modes = 9;
inline constexpr int kIntra16x16Modes = 4;
// The 16x16 table shares the chroma table's order, DC, horizontal, vertical, plane: the entry of
// Intra16x16PredMode (8.3.3) is 2 - mode for vertical, horizontal and DC, and 3 for plane.
constexpr uint8_t Intra16x16Entry(int predMode) {
  return static_cast<uint8_t>(predMode == 3 ? 3 : 2 - predMode);
}
inline constexpr int kChromaModes = 4;

// The intra kernels by mode; the Intra 4x4 and plane kernels have their portable form on every
// processor, the others SSE2 forms.
struct H264IntraPredTables {
  IntraKernel pred16x16[kIntra16x16Modes];  // by Intra16x16Entry
  IntraKernel chroma[kChromaModes];         // by intra_chroma_pred_mode, both components
  IntraKernel pred4x4[kIntra4x4Modes];      // by Intra4x4PredMode
  IntraKernel pred8x8[kIntra4x4Modes];      // by Intra8x8PredMode
};

// The boundary strengths (0 to 4) of one macroblock's 4-sample edge segments, H.264 8.7.2.1.
// Bytes 4e to 4e + 3 are vertical edge e (x = 4e), segment k covering rows 4k to 4k + 3; bytes
// 16 + 4e to 19 + 4e are horizontal edge e (y = 4e), segment k covering columns 4k to 4k + 3.
// Chroma uses edges 0 and 2 of each direction. Strength 4 fills a whole macroblock edge.
struct alignas(32) H264BsRecord {
  uint8_t bs[32];
};
inline constexpr int kBsLeftEdge = 0;  // byte offsets of the macroblock edges
inline constexpr int kBsTopEdge = 16;
inline constexpr uint32_t kBsStrongEdge = 0x04040404;  // an edge word of four 4s

// Non-zero coefficient flags of 4x4 luma blocks in rows 8 bytes apart, passed at block (0, 0) of
// the macroblock: column -1 holds the left neighbour's blocks, the row before row 0 the upper
// neighbour's bottom blocks. Any value but 0 counts as coefficients.
inline constexpr int kNnzGridStride = 8;

// Raise the segments where either block has coefficients to at least 2: the left macroblock edge
// (bs at byte 0), the top one (bs at byte 16) or the six inner edges (bs at byte 4, writing bytes
// 4-15 and 20-31).
using CoefBsKernel = void (*)(uint8_t* bs, const uint8_t* nnz);

// The thresholds of 8.7.2.2 for one plane and one kind of edge; tc0 is {0, tC0 of bS 1, 2, 3}.
struct DeblockThresholds {
  uint8_t alpha;
  uint8_t beta;
  const uint8_t* tc0;
};
// Thresholds in the sixteen byte lanes of an edge, one a line across it: alpha and beta by lane,
// and in bytes 4k to 4k + 3 the tC0 of strength k of lanes 4j to 4j + 3 (bytes 0 to 3 are 0).
// Luma lanes are all alike; chroma lanes alternate Cb and Cr.
struct alignas(16) DeblockLanes {
  uint8_t alpha[16];
  uint8_t beta[16];
  uint8_t tc0[16];
  bool filters;  // some lane has alpha and beta above 0
};
// Lanes of `even` thresholds in the even lanes and `odd` ones in the odd lanes.
void MakeDeblockLanes(const DeblockThresholds& even, const DeblockThresholds& odd,
                      DeblockLanes& lanes);
enum DeblockEdgeKind : int { kDeblockLeft, kDeblockTop, kDeblockInner, kDeblockEdgeKinds };
// [plane: luma, chroma][kind]. The left and top kinds hold the thresholds of the average QP
// across those macroblock edges, the inner kind those of the macroblock's own QP. `mixed` holds
// the chroma kinds whose Cb and Cr thresholds differ, so the parameters are not to be copied.
struct H264DeblockSliceParams {
  H264DeblockSliceParams() = default;
  H264DeblockSliceParams(const H264DeblockSliceParams&) = delete;
  H264DeblockSliceParams& operator=(const H264DeblockSliceParams&) = delete;
  const DeblockLanes* edge[2][kDeblockEdgeKinds];
  DeblockLanes mixed[kDeblockEdgeKinds];
};

// Filters one macroblock's edges in place, H.264 8.7.2.3 and 8.7.2.4: luma vertical edges left to
// right, luma horizontal edges top to bottom, then chroma likewise. Edges with all strengths 0 are
// not touched. The left and upper neighbours change in up to three luma and one chroma line.
using DeblockMbKernel = void (*)(uint8_t* luma, uint8_t* chroma, int stride, const H264BsRecord& bs,
                                 const H264DeblockSliceParams& params);

// Copies the samples of a decoded macroblock that intra prediction of its right and lower
// neighbours reads (H.264 8.3.1.2, 8.3.3, 8.3.4): its bottom luma row into `lumaLine` (16 bytes),
// its bottom row of Cb/Cr pairs into `chromaLine` (16 bytes) and its right column into
// `leftColumn`: 16 luma samples, then the last Cb/Cr pair of each of the 8 chroma rows.
using SaveIntraNeighboursKernel = void (*)(const uint8_t* luma, const uint8_t* chroma, int stride,
                                           uint8_t* lumaLine, uint8_t* chromaLine,
                                           uint8_t* leftColumn);

// Replicates a picture's edge row, `bytes` long with its side borders, over the border rows beyond
// it, `step` apart.
using PadEdgeKernel = void (*)(uint8_t* row, ptrdiff_t step, int bytes);
// Replicates the edge samples of `lines` lines into the side borders; `line` is the first sample
// of the first and `width` the picture's width in bytes.
using PadSidesKernel = void (*)(uint8_t* line, ptrdiff_t stride, int width, int lines);
// Read hints for rows `stride` apart; no effect on memory.
using PrefetchKernel = void (*)(const uint8_t* address, ptrdiff_t stride);

struct H264DspTable {
  MotionKernel putLuma[kShapes];
  MotionKernel averageLuma[kShapes];
  MotionKernel putChroma[kShapes];
  MotionKernel averageChroma[kShapes];
  WeightLumaKernel weightLuma[kShapes];
  WeightChromaKernel weightChroma[kShapes];
  BiWeightLumaKernel biWeightLuma[kShapes];
  BiWeightChromaKernel biWeightChroma[kShapes];

  H264ResidualKernels residual;

  H264IntraPredTables intra;

  SaveIntraNeighboursKernel saveIntraNeighbours;
  DeblockMbKernel deblockMb;
  CoefBsKernel coefBsLeftEdge;
  CoefBsKernel coefBsTopEdge;
  CoefBsKernel coefBsInnerEdges;

  PadEdgeKernel padTopLuma;
  PadEdgeKernel padTopChroma;
  PadEdgeKernel padBottomLuma;
  PadEdgeKernel padBottomChroma;
  PadSidesKernel padSidesLuma;
  PadSidesKernel padSidesChroma;
  PrefetchKernel prefetchLuma;    // four rows
  PrefetchKernel prefetchChroma;  // two rows
  SplitCbCrFn splitCbCr;          // the output copy of the interleaved chroma
};

// The table for a processor with `features`. Portable forms wherever no faster one exists.
H264DspTable H264Dec_MakeDspTable(CpuFeatures features);

}  // namespace zorik::h264
