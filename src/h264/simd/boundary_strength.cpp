// SSE2 forms of the coefficient boundary strengths: a segment gets at least 2 where the flags of
// its two blocks, ORed, are not 0. The inner kernel transposes the 4x4 flags to reach the pairs
// across the vertical edges.
#include <cstdint>
#include <cstring>

#include "h264/simd/lanes.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

using namespace simd_lanes;

// 2 in the bytes where `flags` is not 0, else 0.
ZORIK_ALWAYS_INLINE __m128i RaiseWhereSet(__m128i flags) {
  return _mm_andnot_si128(_mm_cmpeq_epi8(flags, _mm_setzero_si128()), Splat8(2));
}

}  // namespace

void H264Dsp_CoefBsLeftEdge_Sse2(uint8_t* bs, const uint8_t* nnz) {
  // Each row's pair (left neighbour, own first block) as one 16-bit lane.
  const auto pair = [nnz](int r) {
    int16_t p;
    std::memcpy(&p, nnz + r * kNnzGridStride - 1, 2);
    return p;
  };
  const __m128i words = _mm_setr_epi16(pair(0), pair(1), pair(2), pair(3), 0, 0, 0, 0);
  const __m128i empty = _mm_cmpeq_epi16(words, _mm_setzero_si128());
  const __m128i raise = _mm_andnot_si128(_mm_packs_epi16(empty, empty), Splat8(2));
  Put<4>(bs, _mm_max_epu8(Load<4>(bs), raise));
}

void H264Dsp_CoefBsTopEdge_Sse2(uint8_t* bs, const uint8_t* nnz) {
  const __m128i flags = _mm_or_si128(Load<4>(nnz - kNnzGridStride), Load<4>(nnz));
  Put<4>(bs, _mm_max_epu8(Load<4>(bs), RaiseWhereSet(flags)));
}

void H264Dsp_CoefBsInnerEdges_Sse2(uint8_t* bs, const uint8_t* nnz) {
  __m128i rows[4];
  for (int r = 0; r < 4; ++r) rows[r] = Load<4>(nnz + r * kNnzGridStride);
  // Rows 0-3 one after the other, and columns 0-3 likewise.
  const __m128i byRows = _mm_unpacklo_epi64(_mm_unpacklo_epi32(rows[0], rows[1]),
                                            _mm_unpacklo_epi32(rows[2], rows[3]));
  const __m128i byColumns =
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(rows[0], rows[1]), _mm_unpacklo_epi8(rows[2], rows[3]));
  // Each group of four against the next: edges 1 to 3 in bytes 0-11, nothing in 12-15.
  const auto acrossEdges = [](__m128i groups) {
    const __m128i raise = RaiseWhereSet(_mm_or_si128(groups, _mm_srli_si128(groups, 4)));
    return _mm_srli_si128(_mm_slli_si128(raise, 4), 4);
  };
  // Record bytes 4-19 (the top edge's 16-19 are raised by nothing), then 20-31.
  Put<16>(bs, _mm_max_epu8(Load<16>(bs), acrossEdges(byColumns)));
  uint8_t* horizontal = bs + kBsTopEdge;
  const __m128i old = _mm_unpacklo_epi64(Load<8>(horizontal), Load<4>(horizontal + 8));
  const __m128i raised = _mm_max_epu8(old, acrossEdges(byRows));
  Put<8>(horizontal, raised);
  Put<4>(horizontal + 8, _mm_srli_si128(raised, 8));
}

void H264Dsp_FillBoundaryStrengthSse2(H264DspTable& table) {
  table.coefBsLeftEdge = H264Dsp_CoefBsLeftEdge_Sse2;
  table.coefBsTopEdge = H264Dsp_CoefBsTopEdge_Sse2;
  table.coefBsInnerEdges = H264Dsp_CoefBsInnerEdges_Sse2;
}

}  // namespace zorik::h264
