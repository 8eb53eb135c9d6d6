// Boundary strengths, H.264 8.7.2.1. There are no MBAFF pictures, so mixedModeEdgeFlag is 0.
#include "h264/boundary_strength.h"

#include <cstring>

#include "common/simd.h"

namespace zorik::h264 {

namespace {

constexpr uint32_t kEdgeOf3 = 0x03030303;

void SetEdge(H264BsRecord& record, int edge, uint32_t word) {
  std::memcpy(record.bs + 4 * edge, &word, sizeof(word));
}

uint32_t EdgeWord(const H264BsRecord& record, int edge) {
  uint32_t word;
  std::memcpy(&word, record.bs + 4 * edge, sizeof(word));
  return word;
}

// The motion rule of bS 1 on four segments at once, in SSE2 lanes, which every x86-64 processor
// has: one 32-bit lane a block, holding its vector (x, y) or the identities of its two pictures
// (list 0 in the low half, kNoPicture where a list is unused).
struct BlockLanes {
  __m128i mv[2];  // zero where the list is unused
  __m128i ids;
};

// Zeroes the vectors of unused lists, so that they match each other in either pairing. Without
// kTwoLists no block in sight uses list 1: its vectors stay zero and are never read.
template <bool kTwoLists>
ZORIK_ALWAYS_INLINE BlockLanes Used(__m128i mv0, __m128i mv1, __m128i ids) {
  const __m128i unused = _mm_cmpeq_epi16(ids, _mm_set1_epi32(-1));
  const __m128i unused0 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(unused, _MM_SHUFFLE(2, 2, 0, 0)),
                                              _MM_SHUFFLE(2, 2, 0, 0));
  if constexpr (!kTwoLists) return {{_mm_andnot_si128(unused0, mv0), _mm_setzero_si128()}, ids};
  const __m128i unused1 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(unused, _MM_SHUFFLE(3, 3, 1, 1)),
                                              _MM_SHUFFLE(3, 3, 1, 1));
  return {{_mm_andnot_si128(unused0, mv0), _mm_andnot_si128(unused1, mv1)}, ids};
}

// All ones in the lanes whose vectors are less than 4 quarter samples apart horizontally and
// vertically; `limit` holds 3, and 3 or, in fields, whose vertical vectors count field rows, 1.
// Saturating differences keep the test exact for any 16-bit vectors.
ZORIK_ALWAYS_INLINE __m128i Near(__m128i a, __m128i b, __m128i limit) {
  const __m128i distance = _mm_max_epi16(_mm_subs_epi16(a, b), _mm_subs_epi16(b, a));
  return _mm_cmpeq_epi32(_mm_cmpgt_epi16(distance, limit), _mm_setzero_si128());
}

// All ones where the strength is 1: unless the blocks refer to the same pictures with vectors
// near each other, pairing the lists straight or crossed, whichever matches the pictures (for
// blocks that use one picture twice, either pairing). Across P and B slices this is the same
// rule, since an unused list has no picture and the zero vector.
template <bool kTwoLists>
ZORIK_ALWAYS_INLINE __m128i Moves(const BlockLanes& q, const BlockLanes& p, __m128i limit) {
  __m128i still = _mm_and_si128(_mm_cmpeq_epi32(q.ids, p.ids), Near(q.mv[0], p.mv[0], limit));
  if constexpr (kTwoLists) {
    still = _mm_and_si128(still, Near(q.mv[1], p.mv[1], limit));
    const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p.ids, _MM_SHUFFLE(2, 3, 0, 1)),
                                                _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i crossedIds = _mm_cmpeq_epi32(q.ids, swapped);
    // Only a block that uses list 1 can pair crossed.
    if (_mm_movemask_epi8(crossedIds) != 0) {
      const __m128i crossed = _mm_and_si128(
          crossedIds, _mm_and_si128(Near(q.mv[0], p.mv[1], limit), Near(q.mv[1], p.mv[0], limit)));
      still = _mm_or_si128(still, crossed);
    }
  }
  return _mm_andnot_si128(still, _mm_set1_epi32(-1));
}

// The identities of the four quadrants, [0, 1, 2, 3].
ZORIK_ALWAYS_INLINE __m128i QuadrantIds(const MbMotion& m) {
  return _mm_unpacklo_epi16(simd::Load<8>(m.refId[0]), simd::Load<8>(m.refId[1]));
}

// Whether no quadrant of the macroblock uses list 1.
ZORIK_ALWAYS_INLINE bool WithoutList1(const MbMotion& m) {
  uint64_t ids;
  std::memcpy(&ids, m.refId[1], sizeof(ids));
  return ids == ~uint64_t{0};
}

// Block rows 0-1 lie in quadrants 0, 0, 1, 1, rows 2-3 in 2, 2, 3, 3; block columns 0-1 in
// quadrants 0, 0, 2, 2, columns 2-3 in 1, 1, 3, 3.
ZORIK_ALWAYS_INLINE __m128i UpperIds(__m128i q) {
  return _mm_shuffle_epi32(q, _MM_SHUFFLE(1, 1, 0, 0));
}
ZORIK_ALWAYS_INLINE __m128i LowerIds(__m128i q) {
  return _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 3, 2, 2));
}
ZORIK_ALWAYS_INLINE __m128i LeftIds(__m128i q) {
  return _mm_shuffle_epi32(q, _MM_SHUFFLE(2, 2, 0, 0));
}
ZORIK_ALWAYS_INLINE __m128i RightIds(__m128i q) {
  return _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 3, 1, 1));
}

ZORIK_ALWAYS_INLINE __m128i Row(const MbMotion& m, int list, int row) {
  return simd::Load<16>(m.mv[list][4 * row]);
}

// Row `row` of list 1's vectors, or zero where list 1 is not in use.
template <bool kTwoLists>
ZORIK_ALWAYS_INLINE __m128i Row1(const MbMotion& m, int row) {
  if constexpr (!kTwoLists) return _mm_setzero_si128();
  return Row(m, 1, row);
}

// The four block rows of a macroblock, and its four columns.
struct MbLanes {
  BlockLanes rows[4];
  BlockLanes columns[4];
};

template <bool kTwoLists>
ZORIK_ALWAYS_INLINE MbLanes LanesOf(const MbMotion& m) {
  const __m128i quadrants = QuadrantIds(m);
  MbLanes lanes;
  for (int r = 0; r < 4; ++r) {
    lanes.rows[r] = Used<kTwoLists>(Row(m, 0, r), Row1<kTwoLists>(m, r),
                                    r < 2 ? UpperIds(quadrants) : LowerIds(quadrants));
  }
  __m128i columns[2][4];
  for (int list = 0; list < (kTwoLists ? 2 : 1); ++list) {
    for (int r = 0; r < 4; ++r) columns[list][r] = lanes.rows[r].mv[list];
    simd::Transpose4x4Dwords(columns[list][0], columns[list][1], columns[list][2],
                             columns[list][3]);
  }
  for (int c = 0; c < 4; ++c) {
    lanes.columns[c] = {{columns[0][c], kTwoLists ? columns[1][c] : _mm_setzero_si128()},
                        c < 2 ? LeftIds(quadrants) : RightIds(quadrants)};
  }
  return lanes;
}

// Block column 3 of a left neighbour.
template <bool kTwoLists>
ZORIK_ALWAYS_INLINE BlockLanes RightColumn(const MbMotion& m) {
  __m128i mv[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  for (int list = 0; list < (kTwoLists ? 2 : 1); ++list) {
    const __m128i upper = _mm_unpackhi_epi32(Row(m, list, 0), Row(m, list, 1));
    const __m128i lower = _mm_unpackhi_epi32(Row(m, list, 2), Row(m, list, 3));
    mv[list] = _mm_unpackhi_epi64(upper, lower);
  }
  return Used<kTwoLists>(mv[0], mv[1], RightIds(QuadrantIds(m)));
}

// Block row 3 of an upper neighbour.
template <bool kTwoLists>
ZORIK_ALWAYS_INLINE BlockLanes BottomRow(const MbMotion& m) {
  return Used<kTwoLists>(Row(m, 0, 3), Row1<kTwoLists>(m, 3), LowerIds(QuadrantIds(m)));
}

// The whole macroblock moves as its first block, as P_Skip and every 16x16 partition do.
template <bool kTwoLists>
ZORIK_ALWAYS_INLINE bool Uniform(const MbMotion& m) {
  const __m128i quadrants = QuadrantIds(m);
  __m128i same = _mm_cmpeq_epi32(quadrants, _mm_shuffle_epi32(quadrants, 0));
  for (int list = 0; list < (kTwoLists ? 2 : 1); ++list) {
    const __m128i first = _mm_shuffle_epi32(Row(m, list, 0), 0);
    for (int r = 0; r < 4; ++r) same = _mm_and_si128(same, _mm_cmpeq_epi32(Row(m, list, r), first));
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
}

// Four edges' lanes of all ones or zero as the record's sixteen bytes of 1 or 0.
ZORIK_ALWAYS_INLINE __m128i Strengths(const __m128i (&edges)[4]) {
  const __m128i words =
      _mm_packs_epi16(_mm_packs_epi32(edges[0], edges[1]), _mm_packs_epi32(edges[2], edges[3]));
  return _mm_and_si128(words, _mm_set1_epi8(1));
}

// The motion strengths of the whole record; the macroblock edges against `left` and `top`, or,
// where these are null, against the macroblock itself, to be replaced. Without `oddEdges`, as
// under the 8x8 transform, edges 1 and 3 each way are left 0.
template <bool kTwoLists>
void MotionBsOf(const MbMotion& motion, const MbMotion* left, const MbMotion* top, bool field,
                bool oddEdges, H264BsRecord& bs) {
  const __m128i limit = _mm_set1_epi32(3 | (field ? 1 : 3) << 16);
  __m128i vertical[4], horizontal[4];
  if (Uniform<kTwoLists>(motion)) {
    // The inner edges lie inside the one partition.
    const BlockLanes whole = Used<kTwoLists>(_mm_shuffle_epi32(Row(motion, 0, 0), 0),
                                             _mm_shuffle_epi32(Row1<kTwoLists>(motion, 0), 0),
                                             _mm_shuffle_epi32(QuadrantIds(motion), 0));
    vertical[0] = Moves<kTwoLists>(whole, left ? RightColumn<kTwoLists>(*left) : whole, limit);
    horizontal[0] = Moves<kTwoLists>(whole, top ? BottomRow<kTwoLists>(*top) : whole, limit);
    for (int e = 1; e < 4; ++e) vertical[e] = horizontal[e] = _mm_setzero_si128();
  } else {
    const MbLanes q = LanesOf<kTwoLists>(motion);
    const BlockLanes leftColumn = left ? RightColumn<kTwoLists>(*left) : q.columns[0];
    const BlockLanes topRow = top ? BottomRow<kTwoLists>(*top) : q.rows[0];
    for (int e = 0; e < 4; ++e) {
      if (e % 2 == 1 && !oddEdges) {
        vertical[e] = horizontal[e] = _mm_setzero_si128();
        continue;
      }
      vertical[e] = Moves<kTwoLists>(q.columns[e], e == 0 ? leftColumn : q.columns[e - 1], limit);
      horizontal[e] = Moves<kTwoLists>(q.rows[e], e == 0 ? topRow : q.rows[e - 1], limit);
    }
  }
  simd::Put<16>(bs.bs, Strengths(vertical));
  simd::Put<16>(bs.bs + kBsTopEdge, Strengths(horizontal));
}

// P slices, and much of B slices, use list 0 alone, and their blocks need only half the tests.
void MotionBs(const MbMotion& motion, const MbMotion* left, const MbMotion* top, bool field,
              bool oddEdges, H264BsRecord& bs) {
  if (WithoutList1(motion) && (!left || WithoutList1(*left)) && (!top || WithoutList1(*top))) {
    return MotionBsOf<false>(motion, left, top, field, oddEdges, bs);
  }
  MotionBsOf<true>(motion, left, top, field, oddEdges, bs);
}

// The flags of `nonZero` (bit 4 * row + column a block) in the grid that the coefficient kernels
// read: the macroblock's blocks, the left neighbour's right column before them and the upper
// neighbour's bottom row above them. An 8x8 transform block's flags cover its four 4x4 blocks.
struct H264NnzGrid {
  alignas(8) uint8_t cells[5 * kNnzGridStride] = {};

  const uint8_t* Origin() const { return cells + kNnzGridStride + 4; }
  // Four flags of grid row `row` as four bytes of 0 or 1: the partial products never overlap.
  void PutRow(int row, unsigned nibble) {
    const uint32_t bytes = (nibble * 0x00204081u) & 0x01010101u;
    std::memcpy(cells + kNnzGridStride * (row + 1) + 4, &bytes, sizeof(bytes));
  }
};

// Strength 2 where either block of a segment has coefficients, through the kernels of the
// macroblock edges and the inner edges. The macroblock's own edges count only where they are
// filtered as inter edges.
void CoefficientBs(const H264DspTable& dsp, const H264MbInfo& mb, const H264MbInfo* left,
                   const H264MbInfo* top, H264BsRecord& bs) {
  const unsigned own = mb.nonZero;
  const unsigned leftFlags = left ? left->nonZero & 0x8888u : 0;
  const unsigned topFlags = top ? top->nonZero >> 12 : 0;
  if ((own | leftFlags | topFlags) == 0) return;
  H264NnzGrid grid;
  grid.PutRow(-1, topFlags);
  for (int row = 0; row < 4; ++row) {
    grid.PutRow(row, own >> 4 * row & 15);
    grid.cells[kNnzGridStride * (row + 1) + 3] = leftFlags >> (4 * row + 3) & 1;
  }
  if (left) dsp.coefBsLeftEdge(bs.bs + kBsLeftEdge, grid.Origin());
  if (top) dsp.coefBsTopEdge(bs.bs + kBsTopEdge, grid.Origin());
  if (own != 0) dsp.coefBsInnerEdges(bs.bs + 4, grid.Origin());
}

}  // namespace

void H264Dec_IntraBs(const H264MbInfo& mb, const BsNeighbours& n, bool field, H264BsRecord& bs) {
  // With the 8x8 transform only the edges between 8x8 blocks are filtered.
  const uint32_t odd = mb.transform8x8 ? 0 : kEdgeOf3;
  const uint32_t top = field ? kEdgeOf3 : kBsStrongEdge;
  const uint32_t words[8] = {
      n.left ? kBsStrongEdge : 0, odd, kEdgeOf3, odd, n.top ? top : 0, odd, kEdgeOf3, odd};
  std::memcpy(bs.bs, words, sizeof(words));
}

void H264Dec_ComputeMbBs(const H264DspTable& dsp, const H264MbInfo& mb, const MbMotion& motion,
                         const BsNeighbours& n, bool field, H264BsRecord& bs) {
  if (IsIntraKind(mb.kind)) return H264Dec_IntraBs(mb, n, field, bs);
  const bool intraLeft = n.left && IsIntraKind(n.left->kind);
  const bool intraTop = n.top && IsIntraKind(n.top->kind);
  const H264MbInfo* interLeft = n.left && !intraLeft ? n.left : nullptr;
  const H264MbInfo* interTop = n.top && !intraTop ? n.top : nullptr;
  MotionBs(motion, interLeft ? n.leftMotion : nullptr, interTop ? n.topMotion : nullptr, field,
           !mb.transform8x8, bs);
  SetEdge(bs, 0, intraLeft ? kBsStrongEdge : interLeft ? EdgeWord(bs, 0) : 0);
  // In a field the rows across the top edge are two frame rows apart.
  SetEdge(bs, 4, intraTop ? (field ? kEdgeOf3 : kBsStrongEdge) : interTop ? EdgeWord(bs, 4) : 0);
  CoefficientBs(dsp, mb, interLeft, interTop, bs);
  if (mb.transform8x8) {
    for (const int edge : {1, 3, 5, 7}) SetEdge(bs, edge, 0);
  }
}

}  // namespace zorik::h264
