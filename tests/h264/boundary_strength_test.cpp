// Boundary strengths of single macroblocks against made-up neighbours, H.264 8.7.2.1.
#include "h264/boundary_strength.h"

#include <gtest/gtest.h>

#include <cstring>

#include "h264/macroblock.h"

namespace zorik::h264 {
namespace {

constexpr uint16_t kPictureA = PictureId(0, kFrame), kPictureB = PictureId(1, kFrame);

// The coefficient strengths come from the kernels that this processor runs.
const H264DspTable kDsp = H264Dec_MakeDspTable(GetCpuFeatures());

// One block's motion: the picture of each list (kNoPicture: unused) and its vectors.
struct BlockMotion {
  uint16_t id[2];
  int16_t mv[2][2];
};

MbMotion MotionOf(const BlockMotion& b) {
  MbMotion m{};
  for (int list = 0; list < 2; ++list) {
    for (int q = 0; q < 4; ++q) {
      m.refId[list][q] = b.id[list];
      m.refIdx[list][q] = b.id[list] == kNoPicture ? -1 : 0;
    }
    for (int block = 0; block < 16; ++block) {
      m.mv[list][block][0] = b.mv[list][0];
      m.mv[list][block][1] = b.mv[list][1];
    }
  }
  return m;
}

H264MbInfo Record(uint8_t kind) {
  H264MbInfo r{};
  r.kind = kind;
  return r;
}

// Both macroblock edges against a neighbour of one motion; the inner edges stay 0.
TEST(H264BoundaryStrength, MotionAcrossMacroblockEdges) {
  constexpr uint16_t kNone = kNoPicture;
  const struct {
    const char* why;
    BlockMotion p, q;
    bool field;
    uint8_t expected;
  } kCases[] = {
      {"one picture reached through two indices",
       {{kPictureA, kNone}, {{8, 8}}},
       {{kPictureA, kNone}, {{8, 8}}},
       false,
       0},
      {"different pictures", {{kPictureA, kNone}, {}}, {{kPictureB, kNone}, {}}, false, 1},
      {"horizontal difference 3",
       {{kPictureA, kNone}, {{0, 0}}},
       {{kPictureA, kNone}, {{3, 0}}},
       false,
       0},
      {"horizontal difference 4",
       {{kPictureA, kNone}, {{0, 0}}},
       {{kPictureA, kNone}, {{-4, 0}}},
       false,
       1},
      {"vertical difference 2 in a frame",
       {{kPictureA, kNone}, {{0, 2}}},
       {{kPictureA, kNone}, {{0, 0}}},
       false,
       0},
      {"vertical difference 2 in a field",
       {{kPictureA, kNone}, {{0, 2}}},
       {{kPictureA, kNone}, {{0, 0}}},
       true,
       1},
      {"one picture through list 0 and through list 1",
       {{kPictureA, kNone}, {{5, 1}}},
       {{kNone, kPictureA}, {{0, 0}, {5, 1}}},
       false,
       0},
      {"one list against two", {{kPictureA, kNone}, {}}, {{kPictureA, kPictureB}, {}}, false, 1},
      {"two pictures, lists swapped with their vectors",
       {{kPictureA, kPictureB}, {{1, 2}, {9, 9}}},
       {{kPictureB, kPictureA}, {{9, 9}, {1, 2}}},
       false,
       0},
      {"two pictures, straight pairing far apart",
       {{kPictureA, kPictureB}, {{0, 0}, {9, 9}}},
       {{kPictureA, kPictureB}, {{9, 9}, {0, 0}}},
       false,
       1},
      {"one picture twice, vectors swapped",
       {{kPictureA, kPictureA}, {{0, 0}, {9, 9}}},
       {{kPictureA, kPictureA}, {{9, 9}, {0, 0}}},
       false,
       0},
      {"one picture twice, neither pairing near",
       {{kPictureA, kPictureA}, {{0, 0}, {9, 9}}},
       {{kPictureA, kPictureA}, {{9, 0}, {0, 9}}},
       false,
       1},
      {"an unused list's vectors do not count",
       {{kPictureA, kNone}, {{0, 0}, {100, 100}}},
       {{kPictureA, kNone}, {{0, 0}, {-7, 30}}},
       false,
       0},
  };
  for (const auto& c : kCases) {
    const H264MbInfo p = Record(kMbInter), q = Record(kMbInter);
    const MbMotion mp = MotionOf(c.p), mq = MotionOf(c.q);
    H264BsRecord bs;
    H264Dec_ComputeMbBs(kDsp, q, mq, {&p, &mp, &p, &mp}, c.field, bs);
    for (int i = 0; i < 32; ++i) {
      const bool macroblockEdge = i < 4 || (i >= kBsTopEdge && i < kBsTopEdge + 4);
      EXPECT_EQ(bs.bs[i], macroblockEdge ? c.expected : 0) << c.why << ", byte " << i;
    }
  }
}

// Whole records: intra macroblocks and neighbours, coefficients, partitions, the 8x8 transform
// and missing neighbours.
TEST(H264BoundaryStrength, RecordsOfWholeMacroblocks) {
  const BlockMotion still{{kPictureA, kNoPicture}, {}};
  const MbMotion stillMotion = MotionOf(still);
  MbMotion halves = stillMotion;  // 16x8: the lower half moves one sample right
  for (int block = 8; block < 16; ++block) halves.mv[0][block][0] = 4;
  MbMotion quadrants = stillMotion;  // 8x8 partitions, each moving differently
  for (int block = 0; block < 16; ++block) {
    const int q = (block >> 3) << 1 | (block & 3) >> 1;
    quadrants.mv[0][block][1] = static_cast<int16_t>(8 * q);
  }
  struct Words {
    uint32_t w[8];
  };
  const struct {
    const char* why;
    uint8_t kind, neighbourKind;
    bool transform8x8, field, neighbours;
    uint16_t nonZero;
    const MbMotion* motion;
    Words expected;
  } kCases[] = {
      {"intra in a frame",
       kMbI4x4,
       kMbInter,
       false,
       false,
       true,
       0,
       &stillMotion,
       {{0x04040404, 0x03030303, 0x03030303, 0x03030303, 0x04040404, 0x03030303, 0x03030303,
         0x03030303}}},
      {"intra with the 8x8 transform in a field",
       kMbI8x8,
       kMbInter,
       true,
       true,
       true,
       0,
       &stillMotion,
       {{0x04040404, 0, 0x03030303, 0, 0x03030303, 0, 0x03030303, 0}}},
      {"intra at the picture's corner",
       kMbI16x16,
       kMbInter,
       false,
       false,
       false,
       0,
       &stillMotion,
       {{0, 0x03030303, 0x03030303, 0x03030303, 0, 0x03030303, 0x03030303, 0x03030303}}},
      {"intra neighbours of an inter macroblock in a field",
       kMbSkip,
       kMbPcm,
       false,
       true,
       true,
       0,
       &stillMotion,
       {{0x04040404, 0, 0, 0, 0x03030303, 0, 0, 0}}},
      {"coefficients in the first block",
       kMbInter,
       kMbInter,
       false,
       false,
       true,
       0x0001,
       &stillMotion,
       {{0x00000002, 0x00000002, 0, 0, 0x00000002, 0x00000002, 0, 0}}},
      {"16x8 partitions",
       kMbInter,
       kMbInter,
       false,
       false,
       true,
       0,
       &halves,
       {{0x01010000, 0, 0, 0, 0, 0, 0x01010101, 0}}},
      {"8x8 transform: coded first quadrant, every quadrant moving",
       kMbInter,
       kMbInter,
       true,
       false,
       true,
       0x0033,
       &quadrants,
       {{0x01010202, 0, 0x01010202, 0, 0x01010202, 0, 0x01010202, 0}}},
      {"no neighbours",
       kMbInter,
       kMbInter,
       false,
       false,
       false,
       0xFFFF,
       &stillMotion,
       {{0, 0x02020202, 0x02020202, 0x02020202, 0, 0x02020202, 0x02020202, 0x02020202}}},
  };
  for (const auto& c : kCases) {
    H264MbInfo q = Record(c.kind);
    q.transform8x8 = c.transform8x8;
    q.nonZero = c.nonZero;
    const H264MbInfo p = Record(c.neighbourKind);
    BsNeighbours n;
    if (c.neighbours) n = {&p, &stillMotion, &p, &stillMotion};
    H264BsRecord bs;
    H264Dec_ComputeMbBs(kDsp, q, *c.motion, n, c.field, bs);
    uint32_t words[8];
    std::memcpy(words, bs.bs, sizeof(words));
    for (int edge = 0; edge < 8; ++edge) {
      EXPECT_EQ(words[edge], c.expected.w[edge]) << c.why << ", edge word " << edge;
    }
  }
}

// Coefficients raise exactly the segments on either side of a coded block: a vertical edge's
// segments run down the block rows, a horizontal edge's along the block columns. Flags are bit
// 4 * row + column.
TEST(H264BoundaryStrength, CoefficientsRaiseTheSegmentsAroundTheirBlocks) {
  const MbMotion still = MotionOf({{kPictureA, kNoPicture}, {}});
  const struct {
    const char* why;
    uint16_t own, neighbour;  // the neighbour serves as both the left and the top macroblock
    bool neighbours;
    uint32_t expected[8];
  } kCases[] = {
      {"block at row 1, column 2",
       0x0040,
       0,
       true,
       {0, 0, 0x0200, 0x0200, 0, 0x020000, 0x020000, 0}},
      {"left's block at row 2, column 3 and top's at row 3, column 1",
       0,
       0x2800,
       true,
       {0x020000, 0, 0, 0, 0x0200, 0, 0, 0}},
      {"neighbours' other blocks", 0, 0x0777, true, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"left column and top row without neighbours",
       0x111F,
       0,
       false,
       {0, 0x02020202, 0x02, 0x02, 0, 0x02020202, 0x02, 0x02}},
      {"last block against both neighbours",
       0x8000,
       0xFFFF,
       true,
       {0x02020202, 0, 0, 0x02000000, 0x02020202, 0, 0, 0x02000000}},
  };
  for (const auto& c : kCases) {
    H264MbInfo q = Record(kMbInter), p = Record(kMbInter);
    q.nonZero = c.own;
    p.nonZero = c.neighbour;
    BsNeighbours n;
    if (c.neighbours) n = {&p, &still, &p, &still};
    H264BsRecord bs;
    H264Dec_ComputeMbBs(kDsp, q, still, n, false, bs);
    uint32_t words[8];
    std::memcpy(words, bs.bs, sizeof(words));
    for (int edge = 0; edge < 8; ++edge) {
      EXPECT_EQ(words[edge], c.expected[edge]) << c.why << ", edge word " << edge;
    }
  }
}

// The thresholds of an edge use the average QP of its two sides, through each component's
// chroma QP; an I_PCM macroblock counts QP 0.
TEST(H264BoundaryStrength, ThresholdsAverageTheQpOfBothSides) {
  SliceInfo slice{};
  slice.chromaQpOffset[0] = 0;
  slice.chromaQpOffset[1] = 12;
  DeblockThresholdsByQp byQp;
  MakeDeblockThresholds(slice, byQp);
  H264DeblockSliceParams params;
  H264Dec_SetDeblockEdgeParams(byQp, 40, 0, 51, params);
  // Luma: left qPav (40 + 0 + 1) >> 1 = 20, top (40 + 51 + 1) >> 1 = 46, inner 40.
  // Lane 0 is Cb in chroma; bytes 4k to 4k + 3 hold tC0 of strength k.
  EXPECT_EQ(params.edge[0][kDeblockLeft]->alpha[0], 7);
  EXPECT_EQ(params.edge[0][kDeblockTop]->alpha[15], 162);
  EXPECT_EQ(params.edge[0][kDeblockTop]->beta[0], 16);
  EXPECT_EQ(params.edge[0][kDeblockInner]->alpha[0], 80);
  EXPECT_EQ(params.edge[0][kDeblockInner]->tc0[12], 7);
  EXPECT_EQ(params.edge[0][kDeblockInner]->tc0[0], 0);
  // Cb: QPc(40) = 36 and QPc(0) = 0 give 18 on the left. Cr, in the odd lanes: QPc(52 -> 51) =
  // 39 and QPc(12) = 12 give (39 + 12 + 1) >> 1 = 26.
  EXPECT_EQ(params.edge[1][kDeblockLeft]->alpha[0], 5);
  EXPECT_EQ(params.edge[1][kDeblockLeft]->alpha[1], 15);
  EXPECT_EQ(params.edge[1][kDeblockLeft]->alpha[14], 5);
  EXPECT_EQ(params.edge[1][kDeblockLeft]->tc0[5], 1);
  EXPECT_EQ(params.edge[1][kDeblockLeft]->tc0[4], 0);
  // Offsets move indexA and indexB apart, and clip at both ends.
  slice.filterOffsetA = 12;
  slice.filterOffsetB = -12;
  MakeDeblockThresholds(slice, byQp);
  H264Dec_SetDeblockEdgeParams(byQp, 45, 45, 45, params);
  EXPECT_EQ(params.edge[0][kDeblockInner]->alpha[0], 255);
  EXPECT_EQ(params.edge[0][kDeblockInner]->beta[0], 9);
  H264Dec_SetDeblockEdgeParams(byQp, 20, 20, 20, params);
  EXPECT_EQ(params.edge[0][kDeblockInner]->beta[0], 0);
}

// Below the slice's first filtering QP every threshold set of every edge has alpha or beta 0, so
// that the loop filter may skip the macroblock's strengths; at that QP on all sides some set
// filters. Chroma offsets can make chroma filter before luma.
TEST(H264BoundaryStrength, FirstFilteringQpBoundsEveryThreshold) {
  struct Case {
    const char* why;
    int offsetA, offsetB, chromaCb, chromaCr, first;
  };
  const Case kCases[] = {
      {"no offsets: indexA and indexB reach 16 at QP 16", 0, 0, 0, 0, 16},
      {"a raised alpha alone does not filter while beta is 0", 6, 0, 0, 0, 16},
      {"both raised", 6, 6, 0, 0, 10},
      {"a lowered beta holds the filter back", 0, -12, 0, 0, 28},
      {"a Cr offset filters chroma first", 0, 0, 0, 12, 4},
      {"a negative Cb offset changes nothing", 0, 0, -12, 0, 16},
      {"every offset at its largest filters at QP 0", 12, 12, 12, 12, 0},
  };
  const auto filters = [](const DeblockLanes* t) {
    for (int lane = 0; lane < 16; ++lane) {
      if (t->alpha[lane] != 0 && t->beta[lane] != 0) return true;
    }
    return false;
  };
  for (const Case& c : kCases) {
    SliceInfo slice{};
    slice.filterOffsetA = static_cast<int8_t>(c.offsetA);
    slice.filterOffsetB = static_cast<int8_t>(c.offsetB);
    slice.chromaQpOffset[0] = static_cast<int8_t>(c.chromaCb);
    slice.chromaQpOffset[1] = static_cast<int8_t>(c.chromaCr);
    DeblockThresholdsByQp byQp;
    MakeDeblockThresholds(slice, byQp);
    EXPECT_EQ(byQp.firstFilteringQp, c.first) << c.why;
    H264DeblockSliceParams params;
    for (int qp = 0; qp < byQp.firstFilteringQp; ++qp) {
      for (int left = 0; left < byQp.firstFilteringQp; ++left) {
        for (int top = 0; top < byQp.firstFilteringQp; ++top) {
          H264Dec_SetDeblockEdgeParams(byQp, qp, left, top, params);
          for (const auto& plane : params.edge) {
            for (const DeblockLanes* t : plane) {
              ASSERT_FALSE(filters(t)) << c.why << ", QP " << qp << ", " << left << ", " << top;
            }
          }
        }
      }
    }
    const int first = byQp.firstFilteringQp;
    H264Dec_SetDeblockEdgeParams(byQp, first, first, first, params);
    bool any = false;
    for (const auto& plane : params.edge) any = any || filters(plane[kDeblockInner]);
    EXPECT_TRUE(any) << c.why;
  }
}

}  // namespace
}  // namespace zorik::h264
