// SIMD forms of the residual kernels. The transforms run in 16-bit lanes, which hold every
// intermediate of a conforming stream; the rounding saturates and the sum with the prediction is
// taken in its own lane, so that a bright residual on a bright sample still gives 255. The
// four-lane instances of the 4x4 template are the SSE forms, the eight-lane ones, two blocks side
// by side, the SSE2 forms. Scaling with matrices and every DC transform stay scalar, in 32 bits.
#include "h264/dsp/transform.h"

#include "common/h264_idct_sse2.h"
#include "h264/simd/lanes.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

using namespace simd_lanes;

// Transposes the 4x4 blocks of kUnit-byte elements that each half of four vectors holds (kUnit
// 2: two blocks side by side; 4: the interleaved Cb and Cr values of one chroma block).
template <int kUnit>
ZORIK_ALWAYS_INLINE void Transpose(__m128i (&v)[4]) {
  if constexpr (kUnit == 4) {
    Transpose4x4Dwords(v[0], v[1], v[2], v[3]);
  } else {
    const __m128i t0 = _mm_unpacklo_epi16(v[0], v[1]), t1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i t2 = _mm_unpacklo_epi16(v[2], v[3]), t3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i w0 = _mm_unpacklo_epi32(t1, t3), w1 = _mm_unpackhi_epi32(t1, t3);
    v[0] = _mm_unpacklo_epi64(u0, w0);
    v[1] = _mm_unpackhi_epi64(u0, w0);
    v[2] = _mm_unpacklo_epi64(u1, w1);
    v[3] = _mm_unpackhi_epi64(u1, w1);
  }
}

// Adds (residual + 32) >> 6 to kLanes samples at `dst`.
template <int kLanes>
ZORIK_ALWAYS_INLINE void AddResidual(uint8_t* dst, __m128i residual) {
  const __m128i scaled = _mm_srai_epi16(_mm_adds_epi16(residual, Splat16(32)), 6);
  Put<kLanes>(dst, Pack(_mm_add_epi16(Row<kLanes>(dst), scaled)));
}

// The transform of the scaled rows `v` (kLanes 4: one block; 8: two side by side, or one chroma
// block of both components with kUnit 4) and its addition at `dst`.
template <int kLanes, int kUnit = 2>
ZORIK_ALWAYS_INLINE void TransformAdd(uint8_t* dst, int stride, __m128i (&v)[4]) {
  Transpose<kUnit>(v);
  simd::H264InverseTransform4(v);
  Transpose<kUnit>(v);
  simd::H264InverseTransform4(v);
  for (int y = 0; y < 4; ++y) AddResidual<kLanes>(dst + y * stride, v[y]);
}

// Row r of one block, or of two blocks side by side.
template <int kLanes>
ZORIK_ALWAYS_INLINE __m128i LoadRow(const int16_t* first, const int16_t* second, int r) {
  const __m128i row = Load<8>(first + 4 * r);
  if constexpr (kLanes == 4) return row;
  return _mm_unpacklo_epi64(row, Load<8>(second + 4 * r));
}

ZORIK_ALWAYS_INLINE void Clear16(int16_t* coefficients) {
  Put<16>(coefficients, _mm_setzero_si128());
  Put<16>(coefficients + 8, _mm_setzero_si128());
}

// The flat factors of rows 0 and 1 (and so 2 and 3) of a block, in both halves.
ZORIK_ALWAYS_INLINE void FlatRows(const uint16_t* scale, __m128i (&rows)[2]) {
  rows[0] = _mm_unpacklo_epi64(Load<8>(scale), Load<8>(scale));
  rows[1] = _mm_unpacklo_epi64(Load<8>(scale + 4), Load<8>(scale + 4));
}

// A DC of `dc` over the kLanes samples of four rows.
template <int kLanes>
ZORIK_ALWAYS_INLINE void AddDc(uint8_t* dst, int stride, __m128i dc) {
  for (int y = 0; y < 4; ++y) AddResidual<kLanes>(dst + y * stride, dc);
}

// Whether the fifteen AC levels of the 4x4 block at `block` are all 0.
ZORIK_ALWAYS_INLINE bool NoAc(const int16_t* block) {
  const __m128i notDc = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
  const __m128i any = _mm_or_si128(_mm_and_si128(Load<16>(block), notDc), Load<16>(block + 8));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
}

// One flat block, or two side by side; the low 16 bits of each product. Blocks of a DC alone
// transform to that DC at every position and skip the transform.
template <int kLanes>
ZORIK_ALWAYS_INLINE void FlatBlocks(uint8_t* dst, int16_t* first, int16_t* second,
                                    const uint16_t* scale, int stride) {
  if (NoAc(first) && (kLanes == 4 || NoAc(second))) {
    const auto dc = static_cast<int16_t>(first[0] * scale[0]);
    first[0] = 0;
    if constexpr (kLanes == 4) return AddDc<4>(dst, stride, Splat16(dc));
    const auto dc1 = static_cast<int16_t>(second[0] * scale[0]);
    second[0] = 0;
    return AddDc<8>(dst, stride, _mm_unpacklo_epi64(Splat16(dc), Splat16(dc1)));
  }
  __m128i rows[2], v[4];
  FlatRows(scale, rows);
  for (int r = 0; r < 4; ++r)
    v[r] = _mm_mullo_epi16(LoadRow<kLanes>(first, second, r), rows[r & 1]);
  Clear16(first);
  if constexpr (kLanes == 8) Clear16(second);
  TransformAdd<kLanes>(dst, stride, v);
}

// The 4x4 rule with matrices into `out`, kept to 16 bits.
ZORIK_ALWAYS_INLINE void ScaleBlock(const int16_t* coefficients, const int32_t* levelScale,
                                    LevelScaling scaling, int first, int16_t* out) {
  for (int p = first; p < 16; ++p)
    out[p] = static_cast<int16_t>(scaling(coefficients[p], levelScale[p]));
}

void ScaledBlock(uint8_t* dst, int16_t* coefficients, int stride, const int32_t* levelScale,
                 int qp) {
  alignas(16) int16_t scaled[16];
  ScaleBlock(coefficients, levelScale, LevelScaling::For(qp, 4), 0, scaled);
  __m128i v[4];
  for (int r = 0; r < 4; ++r) v[r] = LoadRow<4>(scaled, nullptr, r);
  Clear16(coefficients);
  TransformAdd<4>(dst, stride, v);
}

void IdctAdd4x4Sse(uint8_t* dst, const int16_t*, int16_t* coefficients, const uint16_t* scale,
                   int stride) {
  FlatBlocks<4>(dst, coefficients, nullptr, scale, stride);
}

void IdctAdd4x4QuadSse(uint8_t* dst, const int16_t*, int16_t* coefficients, const uint16_t* scale,
                       int stride) {
  FlatBlocks<4>(dst, coefficients, nullptr, scale, stride);
  FlatBlocks<4>(dst + 4, coefficients + 16, nullptr, scale, stride);
  FlatBlocks<4>(dst + 4 * stride, coefficients + 64, nullptr, scale, stride);
  FlatBlocks<4>(dst + 4 * stride + 4, coefficients + 80, nullptr, scale, stride);
}

void IdctAdd4x4QuadSse2(uint8_t* dst, const int16_t*, int16_t* coefficients, const uint16_t* scale,
                        int stride) {
  FlatBlocks<8>(dst, coefficients, coefficients + 16, scale, stride);
  FlatBlocks<8>(dst + 4 * stride, coefficients + 64, coefficients + 80, scale, stride);
}

void IdctAdd4x4ScaledSse(uint8_t* dst, const int16_t*, int16_t* coefficients, int stride,
                         const int32_t* levelScale, int qp) {
  ScaledBlock(dst, coefficients, stride, levelScale, qp);
}

void IdctAdd4x4QuadScaledSse(uint8_t* dst, const int16_t*, int16_t* coefficients, int stride,
                             const int32_t* levelScale, int qp) {
  ScaledBlock(dst, coefficients, stride, levelScale, qp);
  ScaledBlock(dst + 4, coefficients + 16, stride, levelScale, qp);
  ScaledBlock(dst + 4 * stride, coefficients + 64, stride, levelScale, qp);
  ScaledBlock(dst + 4 * stride + 4, coefficients + 80, stride, levelScale, qp);
}

void IdctAdd4x4NoDequantSse(uint8_t* dst, int16_t* coefficients, int stride, int acPresent) {
  if (!acPresent) {
    const __m128i dc = Splat16(coefficients[0]);
    Clear16(coefficients);
    return AddDc<4>(dst, stride, dc);
  }
  __m128i v[4];
  for (int r = 0; r < 4; ++r) v[r] = LoadRow<4>(coefficients, nullptr, r);
  Clear16(coefficients);
  TransformAdd<4>(dst, stride, v);
}

// The 8x8 transform of 16-bit scaled coefficients in `v` and its addition.
ZORIK_ALWAYS_INLINE void TransformAdd8x8(uint8_t* dst, int stride, __m128i (&v)[8]) {
  Transpose8x8Words(v);
  simd::H264InverseTransform8(v);
  Transpose8x8Words(v);
  simd::H264InverseTransform8(v);
  for (int y = 0; y < 8; ++y) AddResidual<8>(dst + y * stride, v[y]);
}

// The same for a block whose levels all lie in columns and rows 0 to 3, `v` holding the scaled
// columns 0 to 3 (rows 4 to 7 zero): half the inputs of each pass are 0, and only the quarter
// that carries values needs transposing.
ZORIK_ALWAYS_INLINE void TransformAdd8x8Corner(uint8_t* dst, int stride, const __m128i (&v)[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pairs01 = _mm_unpacklo_epi16(v[0], v[1]), pairs23 = _mm_unpacklo_epi16(v[2], v[3]);
  const __m128i quads01 = _mm_unpacklo_epi32(pairs01, pairs23);
  const __m128i quads23 = _mm_unpackhi_epi32(pairs01, pairs23);
  __m128i first[8] = {_mm_unpacklo_epi64(quads01, zero),
                      _mm_unpackhi_epi64(quads01, zero),
                      _mm_unpacklo_epi64(quads23, zero),
                      _mm_unpackhi_epi64(quads23, zero),
                      zero,
                      zero,
                      zero,
                      zero};
  simd::H264InverseTransform8(first);
  // Lanes 4 to 7 of every vector are still 0.
  __m128i pairs[4];
  for (int i = 0; i < 4; ++i) pairs[i] = _mm_unpacklo_epi16(first[2 * i], first[2 * i + 1]);
  const __m128i low01 = _mm_unpacklo_epi32(pairs[0], pairs[1]);
  const __m128i high01 = _mm_unpackhi_epi32(pairs[0], pairs[1]);
  const __m128i low23 = _mm_unpacklo_epi32(pairs[2], pairs[3]);
  const __m128i high23 = _mm_unpackhi_epi32(pairs[2], pairs[3]);
  __m128i second[8] = {_mm_unpacklo_epi64(low01, low23),
                       _mm_unpackhi_epi64(low01, low23),
                       _mm_unpacklo_epi64(high01, high23),
                       _mm_unpackhi_epi64(high01, high23),
                       zero,
                       zero,
                       zero,
                       zero};
  simd::H264InverseTransform8(second);
  for (int y = 0; y < 8; ++y) AddResidual<8>(dst + y * stride, second[y]);
}

// (c * s + 2) >> 2. From qP 12 on every factor is a multiple of 4, so that this is c * (s / 4)
// exactly and one 16-bit product gives its low 16 bits; below, the factors are below 2^15 and the
// sum is formed in 32-bit lanes.
//
// A block of a DC alone transforms to that DC at every position; it skips the transform.
void IdctAdd8x8Sse2(uint8_t* dst, int16_t* coefficients, const uint16_t* scale, int stride) {
  __m128i v[8], factors[4];
  for (int i = 0; i < 4; ++i) factors[i] = Load<16>(scale + 8 * i);
  const __m128i lowBits = _mm_and_si128(
      _mm_or_si128(_mm_or_si128(factors[0], factors[1]), _mm_or_si128(factors[2], factors[3])),
      Splat16(3));
  const bool quarters = _mm_movemask_epi8(_mm_cmpeq_epi16(lowBits, _mm_setzero_si128())) == 0xFFFF;
  __m128i c[8];
  for (int i = 0; i < 8; ++i) c[i] = Load<16>(coefficients + 8 * i);
  const __m128i outer = _mm_or_si128(_mm_or_si128(c[4], c[5]), _mm_or_si128(c[6], c[7]));
  const __m128i innerAc =
      _mm_or_si128(_mm_and_si128(c[0], _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0)),
                   _mm_or_si128(c[1], _mm_or_si128(c[2], c[3])));
  const auto allZero = [](__m128i x) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16(x, _mm_setzero_si128())) == 0xFFFF;
  };
  if (allZero(_mm_or_si128(outer, innerAc))) {
    const int32_t product = int32_t{coefficients[0]} * scale[0];
    const int dc = quarters ? static_cast<int16_t>(coefficients[0] * (scale[0] >> 2))
                            : Saturate16((product + 2) >> 2);
    coefficients[0] = 0;
    for (int y = 0; y < 8; ++y) AddResidual<8>(dst + y * stride, Splat16(dc));
    return;
  }
  // Most coded blocks keep their levels in the first four rows and columns.
  const bool corner = allZero(
      _mm_or_si128(outer, _mm_and_si128(innerAc, _mm_set_epi16(-1, -1, -1, -1, 0, 0, 0, 0))));
  const auto scaleAndAdd = [&]<int kColumns>() {
    if (quarters) {
      for (int i = 0; i < kColumns; ++i)
        v[i] = _mm_mullo_epi16(c[i], _mm_srli_epi16(factors[i & 3], 2));
    } else {
      const __m128i two = _mm_set1_epi32(2);
      for (int i = 0; i < kColumns; ++i) {
        const __m128i s = factors[i & 3];
        const __m128i low = _mm_mullo_epi16(c[i], s), high = _mm_mulhi_epi16(c[i], s);
        const __m128i first = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), two), 2);
        const __m128i second = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(low, high), two), 2);
        v[i] = _mm_packs_epi32(first, second);
      }
    }
    for (int i = 0; i < kColumns; ++i) Put<16>(coefficients + 8 * i, _mm_setzero_si128());
    if constexpr (kColumns == 4) {
      TransformAdd8x8Corner(dst, stride, {v[0], v[1], v[2], v[3]});
    } else {
      TransformAdd8x8(dst, stride, v);
    }
  };
  if (corner) return scaleAndAdd.template operator()<4>();
  scaleAndAdd.template operator()<8>();
}

void IdctAdd8x8ScaledSse2(uint8_t* dst, int16_t* coefficients, int stride,
                          const int32_t* levelScale, int qp) {
  const LevelScaling scaling = LevelScaling::For(qp, 6);
  alignas(16) int16_t scaled[64];
  for (int p = 0; p < 64; ++p)
    scaled[p] = static_cast<int16_t>(scaling(coefficients[p], levelScale[p]));
  __m128i v[8];
  for (int i = 0; i < 8; ++i) {
    v[i] = Load<16>(scaled + 8 * i);
    Put<16>(coefficients + 8 * i, _mm_setzero_si128());
  }
  TransformAdd8x8(dst, stride, v);
}

// The Intra_16x16 residual by pairs of blocks: `scaleAc` scales the AC levels of a pair into
// rows, a pair of an uncoded quadrant adds its two DCs.
template <typename ScaleAc>
ZORIK_ALWAYS_INLINE void Intra16x16Pairs(uint8_t* dst, const int16_t (&scaledDc)[16],
                                         int16_t* coefficients, int stride, int cbp,
                                         ScaleAc&& scaleAc) {
  for (int pair = 0; pair < 8; ++pair) {
    const int by = pair >> 1, bx = 2 * (pair & 1), block = 4 * by + bx;
    const int16_t dc0 = scaledDc[block], dc1 = scaledDc[block + 1];
    uint8_t* origin = dst + 4 * bx + 4 * by * stride;
    int16_t* first = coefficients + 16 * block;
    if (cbp >> (2 * (by >> 1) + (bx >> 1)) & 1) {
      __m128i v[4];
      scaleAc(first, first + 16, v);
      v[0] = _mm_insert_epi16(_mm_insert_epi16(v[0], dc0, 0), dc1, 4);
      Clear16(first);
      Clear16(first + 16);
      TransformAdd<8>(origin, stride, v);
    } else if (dc0 != 0 || dc1 != 0) {
      AddDc<8>(origin, stride, _mm_unpacklo_epi64(Splat16(dc0), Splat16(dc1)));
    }
  }
}

void Intra16x16ResidualAddSse2(uint8_t* dst, int16_t* dc, int16_t* coefficients,
                               const uint16_t* scale, int stride, int cbp) {
  const uint32_t factor = scale[0];
  int16_t scaledDc[16];
  TransformLumaDc(
      dc, [factor](uint32_t f) { return static_cast<int32_t>(f * factor + 2) >> 2; }, scaledDc);
  __m128i rows[2];
  FlatRows(scale, rows);
  Intra16x16Pairs(dst, scaledDc, coefficients, stride, cbp,
                  [&](const int16_t* first, const int16_t* second, __m128i(&v)[4]) {
                    for (int r = 0; r < 4; ++r)
                      v[r] = _mm_mullo_epi16(LoadRow<8>(first, second, r), rows[r & 1]);
                  });
}

void Intra16x16ResidualAddScaledSse2(uint8_t* dst, int16_t* dc, int16_t* coefficients, int qp,
                                     const int32_t* levelScale, int stride, int cbp) {
  const LevelScaling dcScaling = LevelScaling::For(qp, 6), acScaling = LevelScaling::For(qp, 4);
  int16_t scaledDc[16];
  TransformLumaDc(
      dc, [&](uint32_t f) { return dcScaling(static_cast<int32_t>(f), levelScale[0]); }, scaledDc);
  Intra16x16Pairs(dst, scaledDc, coefficients, stride, cbp,
                  [&](const int16_t* first, const int16_t* second, __m128i(&v)[4]) {
                    alignas(16) int16_t scaled[2][16];
                    ScaleBlock(first, levelScale, acScaling, 0, scaled[0]);
                    ScaleBlock(second, levelScale, acScaling, 0, scaled[1]);
                    for (int r = 0; r < 4; ++r) v[r] = LoadRow<8>(scaled[0], scaled[1], r);
                  });
}

// Both chroma components block by block, Cb and Cr in alternate lanes as in the plane: `scaleAc`
// gives the scaled AC rows of block k of a component.
// Whether the fifteen AC levels of the 4x4 blocks at `cb` and `cr` are all 0.
ZORIK_ALWAYS_INLINE bool NoChromaAc(const int16_t* cb, const int16_t* cr) {
  const __m128i notDc = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
  const __m128i any = _mm_or_si128(_mm_and_si128(_mm_or_si128(Load<16>(cb), Load<16>(cr)), notDc),
                                   _mm_or_si128(Load<16>(cb + 8), Load<16>(cr + 8)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
}

// A block pair of DCs alone transforms to those DCs at every position.
template <typename ScaleAc>
ZORIK_ALWAYS_INLINE void ChromaBlocks(uint8_t* dst, int16_t* coefficients, int stride,
                                      const int16_t (&scaledDc)[2][4], ScaleAc&& scaleAc) {
  for (int k = 0; k < 4; ++k) {
    int16_t* cb = coefficients + 16 * k;
    int16_t* cr = cb + 64;
    uint8_t* origin = dst + 8 * (k & 1) + 4 * (k >> 1) * stride;
    if (NoChromaAc(cb, cr)) {
      cb[0] = cr[0] = 0;
      const auto pair = static_cast<uint16_t>(scaledDc[0][k]) |
                        static_cast<uint32_t>(static_cast<uint16_t>(scaledDc[1][k])) << 16;
      if (pair != 0) AddDc<8>(origin, stride, _mm_set1_epi32(static_cast<int32_t>(pair)));
      continue;
    }
    __m128i cbRows[4], crRows[4], v[4];
    scaleAc(0, cb, cbRows);
    scaleAc(1, cr, crRows);
    for (int r = 0; r < 4; ++r) v[r] = _mm_unpacklo_epi16(cbRows[r], crRows[r]);
    v[0] = _mm_insert_epi16(_mm_insert_epi16(v[0], scaledDc[0][k], 0), scaledDc[1][k], 1);
    Clear16(cb);
    Clear16(cr);
    TransformAdd<8, 4>(origin, stride, v);
  }
}

void ChromaDcLevels(const int16_t* coefficients, int c, int16_t (&levels)[4]) {
  for (int k = 0; k < 4; ++k) levels[k] = coefficients[64 * c + 16 * k];
}

void ChromaResidualAddSse2(uint8_t* dst, int16_t* coefficients, const uint16_t* scaleCb,
                           const uint16_t* scaleCr, int stride) {
  const uint16_t* scales[2] = {scaleCb, scaleCr};
  int16_t scaledDc[2][4];
  for (int c = 0; c < 2; ++c) {
    int16_t levels[4];
    ChromaDcLevels(coefficients, c, levels);
    TransformChromaDc(
        levels, [&](int32_t f) { return FlatChromaDc(f, scales[c][0]); }, scaledDc[c]);
  }
  ChromaBlocks(dst, coefficients, stride, scaledDc,
               [&](int c, const int16_t* block, __m128i(&rows)[4]) {
                 for (int r = 0; r < 4; ++r) {
                   const __m128i s = Load<8>(scales[c] + 4 * (r & 1));
                   rows[r] = _mm_mullo_epi16(LoadRow<4>(block, nullptr, r), s);
                 }
               });
}

void ChromaResidualAddScaledSse2(uint8_t* dst, int16_t* coefficients, int stride,
                                 const int32_t* const* levelScale, const int* qp) {
  int16_t scaledDc[2][4];
  for (int c = 0; c < 2; ++c) {
    int16_t levels[4];
    ChromaDcLevels(coefficients, c, levels);
    TransformChromaDc(
        levels, [&](int32_t f) { return ScaledChromaDc(f, levelScale[c][0], qp[c]); }, scaledDc[c]);
  }
  const LevelScaling scalings[2] = {LevelScaling::For(qp[0], 4), LevelScaling::For(qp[1], 4)};
  ChromaBlocks(dst, coefficients, stride, scaledDc,
               [&](int c, const int16_t* block, __m128i(&rows)[4]) {
                 alignas(16) int16_t scaled[16];
                 ScaleBlock(block, levelScale[c], scalings[c], 0, scaled);
                 for (int r = 0; r < 4; ++r) rows[r] = LoadRow<4>(scaled, nullptr, r);
               });
}

}  // namespace

inline constexpr Idct4x4Kernel H264Dsp_IdctAdd4x4_Sse = IdctAdd4x4Sse;
inline constexpr Idct4x4Kernel H264Dsp_IdctAdd4x4Quad_Sse = IdctAdd4x4QuadSse;
inline constexpr Idct4x4ScaledKernel H264Dsp_IdctAdd4x4Scaled_Sse = IdctAdd4x4ScaledSse;
inline constexpr Idct4x4ScaledKernel H264Dsp_IdctAdd4x4QuadScaled_Sse = IdctAdd4x4QuadScaledSse;
inline constexpr Idct4x4NoDequantKernel H264Dsp_IdctAdd4x4NoDequant_Sse = IdctAdd4x4NoDequantSse;
inline constexpr Idct4x4Kernel H264Dsp_IdctAdd4x4Quad_Sse2 = IdctAdd4x4QuadSse2;
inline constexpr Idct8x8Kernel H264Dsp_IdctAdd8x8_Sse2 = IdctAdd8x8Sse2;
inline constexpr Idct8x8ScaledKernel H264Dsp_IdctAdd8x8Scaled_Sse2 = IdctAdd8x8ScaledSse2;
inline constexpr Intra16x16ResidualKernel H264Dsp_Intra16x16ResidualAdd_Sse2 =
    Intra16x16ResidualAddSse2;
inline constexpr Intra16x16ResidualScaledKernel H264Dsp_Intra16x16ResidualAddScaled_Sse2 =
    Intra16x16ResidualAddScaledSse2;
inline constexpr ChromaResidualKernel H264Dsp_ChromaResidualAdd_Sse2 = ChromaResidualAddSse2;
inline constexpr ChromaResidualScaledKernel H264Dsp_ChromaResidualAddScaled_Sse2 =
    ChromaResidualAddScaledSse2;

void H264Dsp_FillTransformSse(H264DspTable& table) {
  H264ResidualKernels& r = table.residual;
  r.idctAdd4x4 = H264Dsp_IdctAdd4x4_Sse;
  r.idctAdd4x4Quad = H264Dsp_IdctAdd4x4Quad_Sse;
  r.idctAdd4x4Scaled = H264Dsp_IdctAdd4x4Scaled_Sse;
  r.idctAdd4x4QuadScaled = H264Dsp_IdctAdd4x4QuadScaled_Sse;
  r.idctAdd4x4NoDequant = H264Dsp_IdctAdd4x4NoDequant_Sse;
}

void H264Dsp_FillTransformSse2(H264DspTable& table) {
  H264ResidualKernels& r = table.residual;
  r.idctAdd4x4Quad = H264Dsp_IdctAdd4x4Quad_Sse2;
  r.idctAdd8x8 = H264Dsp_IdctAdd8x8_Sse2;
  r.idctAdd8x8Scaled = H264Dsp_IdctAdd8x8Scaled_Sse2;
  r.intra16x16ResidualAdd = H264Dsp_Intra16x16ResidualAdd_Sse2;
  r.intra16x16ResidualAddScaled = H264Dsp_Intra16x16ResidualAddScaled_Sse2;
  r.chromaResidualAdd = H264Dsp_ChromaResidualAdd_Sse2;
  r.chromaResidualAddScaled = H264Dsp_ChromaResidualAddScaled_Sse2;
}

}  // namespace zorik::h264
