// The vector prediction of H.264 8.4.1.3 and P_Skip (8.4.1.1) on neighbours made by hand.
#include <gtest/gtest.h>

#include <optional>

#include "h264/macroblock.h"
#include "h264/mb_types.h"

namespace zorik::h264 {
namespace {

struct Vector {
  int16_t x, y;
  bool operator==(const Vector&) const = default;
};

// A neighbouring macroblock whose every block uses list-0 reference `refIdx` with vector `mv`;
// refIdx -1 stands for an intra macroblock.
MbMotion Uniform(int refIdx, Vector mv) {
  // The reference fills the whole list-0 array, so the result predicts alike whichever of its
  // blocks touches the current macroblock.
  MbMotion motion;
  ClearMotion(motion);
  for (int8_t& ref : motion.refIdx[0]) ref = static_cast<int8_t>(refIdx);
  // For a negative refIdx the argument `mv` is ignored and the vectors stay as ClearMotion left
  // them.
  if (refIdx >= 0) {
    for (auto& block : motion.mv[0]) {
      block[0] = mv.x;
      block[1] = mv.y;
    }
  }
  return motion;
}

// The macroblocks around the current one, held by value. A neighbour that a case leaves out stays
// empty and reaches the predictor as a null pointer, which means unavailable; that differs from an
// intra neighbour, which is present with reference -1.
struct Around {
  std::optional<MbMotion> left = {}, top = {}, topRight = {}, topLeft = {};

  // The pointers lead into this object, so it must outlive the result and keep its optionals
  // unchanged meanwhile.
  Neighbours Get() const {
    Neighbours n{};
    n.leftMotion = left ? &*left : nullptr;
    n.topMotion = top ? &*top : nullptr;
    n.topRightMotion = topRight ? &*topRight : nullptr;
    n.topLeftMotion = topLeft ? &*topLeft : nullptr;
    return n;
  }
};

TEST(H264MotionPrediction, MedianAndDirectionalRules) {
  // The current macroblock's upper 16x8 partition, reference 0 and vector (9, 9), for the
  // lower one.
  MbMotion upperDone;
  ClearMotion(upperDone);
  // Only the upper half is filled in: two 8x8 references and the 4x4 blocks 0 to 7. The lower half
  // stays cleared, as it is when the lower partition gets its prediction.
  upperDone.refIdx[0][0] = upperDone.refIdx[0][1] = 0;
  for (int block = 0; block < 8; ++block) upperDone.mv[0][block][0] = upperDone.mv[0][block][1] = 9;
  MbMotion nothing;
  ClearMotion(nothing);
  // Positions and sizes count 4x4 blocks, so 4 by 2 at by = 2 is the lower 16x8 partition.
  // Expected vectors tell the rules apart: with C missing, D alone matches and gives 7, where the
  // median of 1, 2 and 7 would be 2. With two matches, the medians of 1, 5, 3 and 10, 2, 6 give
  // (3, 6). `own` is a reference, so both motions above must outlive the table.
  const struct {
    const char* why;
    Around around;
    const MbMotion& own;
    int bx, by, width, height;
    Vector expected;
  } kCases[] = {
      {"nothing available", {}, nothing, 0, 0, 4, 4, {0, 0}},
      {"only the left macroblock, whatever its reference",
       {.left = Uniform(1, {5, 6})},
       nothing,
       0,
       0,
       4,
       4,
       {5, 6}},
      {"C missing: D takes its place in the match",
       {.left = Uniform(1, {1, 1}), .top = Uniform(1, {2, 2}), .topLeft = Uniform(0, {7, 7})},
       nothing,
       0,
       0,
       4,
       4,
       {7, 7}},
      {"two of three match: the median of all three",
       {.left = Uniform(0, {1, 10}), .top = Uniform(0, {5, 2}), .topRight = Uniform(1, {3, 6})},
       nothing,
       0,
       0,
       4,
       4,
       {3, 6}},
      {"16x8 upper: B when it matches",
       {.left = Uniform(0, {1, 1}), .top = Uniform(0, {4, 8}), .topRight = Uniform(0, {2, 2})},
       nothing,
       0,
       0,
       4,
       2,
       {4, 8}},
      {"16x8 lower: A when it matches, though B matches too",
       {.left = Uniform(0, {4, 4})},
       upperDone,
       0,
       2,
       4,
       2,
       {4, 4}},
      {"8x16 right: C when it matches",
       {.left = Uniform(1, {1, 1}), .top = Uniform(1, {2, 2}), .topRight = Uniform(0, {-3, 5})},
       nothing,
       2,
       0,
       2,
       4,
       {-3, 5}},
      {"8x16 right: no C above the right edge's neighbour, so D, inside the top macroblock",
       {.left = Uniform(1, {1, 1}), .top = Uniform(0, {6, -6})},
       nothing,
       2,
       0,
       2,
       4,
       {6, -6}},
  };
  for (const auto& c : kCases) {
    const Neighbours n = c.around.Get();
    int16_t mvp[2];
    H264Dec_PredictMv(n, c.own, 0, 0, c.bx, c.by, c.width, c.height, mvp);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((Vector{mvp[0], mvp[1]}), c.expected) << c.why;
  }
}

// In the first two cases the median of 0, 4 and 4 would be 4, so a zero result proves the special
// rule. In the third, the intra neighbour enters the median as zero: 0, 4, 6 give 4 and 0, 2, 8
// give 2.
TEST(H264MotionPrediction, PSkipIsZeroOnlyWhereTheStandardSaysSo) {
  const struct {
    const char* why;
    Around around;
    Vector expected;
  } kCases[] = {
      {"no left macroblock", {.top = Uniform(0, {4, 4}), .topRight = Uniform(0, {4, 4})}, {0, 0}},
      {"a still left neighbour on reference 0",
       {.left = Uniform(0, {0, 0}), .top = Uniform(0, {4, 4}), .topRight = Uniform(0, {4, 4})},
       {0, 0}},
      {"an intra left neighbour is no reason for the zero vector",
       {.left = Uniform(-1, {}), .top = Uniform(0, {4, 2}), .topRight = Uniform(0, {6, 8})},
       {4, 2}},
  };
  for (const auto& c : kCases) {
    const Neighbours n = c.around.Get();
    MbMotion own;
    ClearMotion(own);
    H264Dec_PredictPSkipMv(n, own);
    // P_Skip covers the whole macroblock, so all 16 blocks must carry the vector, not just the
    // first.
    for (int block = 0; block < 16; ++block) {
      EXPECT_EQ((Vector{own.mv[0][block][0], own.mv[0][block][1]}), c.expected) << c.why;
    }
    for (const int8_t ref : own.refIdx[0]) EXPECT_EQ(ref, 0) << c.why;
  }
}

}  // namespace
}  // namespace zorik::h264
