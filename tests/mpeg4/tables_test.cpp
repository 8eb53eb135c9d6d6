#include "mpeg4/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace zorik::mpeg4 {
namespace {

// The share of the code space that a list fills, sign bits included. MakeVlc checks that a list
// is prefix-free; this checks that no code is missing but for the prefixes that the standard
// leaves free.
double CodeSpace(std::span<const VlcCode> codes) {
  double sum = 0;
  for (const VlcCode& code : codes) sum += 1.0 / (1 << code.length);
  return sum;
}

TEST(Mpeg4Tables, CodeListsFillTheirCodeSpace) {
  EXPECT_EQ(CodeSpace(kCbpyCodes), 1.0 - 1.0 / 32);         // 0000 0
  EXPECT_EQ(CodeSpace(kInterTcoefCodes), 1.0 - 1.0 / 512);  // 0000 0000 0
  EXPECT_EQ(CodeSpace(kIntraTcoefCodes), 1.0 - 1.0 / 512);
  EXPECT_EQ(std::size(kInterTcoefCodes), 103u);  // and the escape
  EXPECT_EQ(std::size(kIntraTcoefCodes), 103u);
  EXPECT_EQ(CodeSpace(kMotionCodes), 1.0 - 1.0 / 2048);     // 0000 0000 000
  EXPECT_EQ(CodeSpace(kIntraMcbpcCodes), 1.0 - 7.0 / 512);  // 0000 001, 0000 0001, 0000 0000 0
  EXPECT_EQ(CodeSpace(kInterMcbpcCodes), 1.0 - 1.0 / 512);  // 0000 0000 0
}

// The escape limits as the standard prints them: LMAX by run, RMAX by level.
TEST(Mpeg4Tables, EscapeLimitsReproduceTheStandardsTables) {
  const auto lmax = [](const EscapeLimits& limits, int last, int run) {
    return limits.maxLevel[last][run];
  };
  const auto rmax = [](const EscapeLimits& limits, int last, int level) {
    return limits.maxRun[last][level];
  };
  const struct {
    int run;
    int intra[2];  // last 0, last 1
    int inter[2];
  } kLevels[] = {
      {0, {27, 8}, {12, 3}}, {1, {10, 3}, {6, 2}}, {2, {5, 2}, {4, 1}},  {3, {4, 2}, {3, 1}},
      {4, {3, 2}, {3, 1}},   {7, {3, 1}, {2, 1}},  {8, {2, 1}, {2, 1}},  {10, {1, 1}, {2, 1}},
      {14, {1, 1}, {1, 1}},  {15, {0, 1}, {1, 1}}, {20, {0, 1}, {1, 1}}, {21, {0, 0}, {1, 1}},
      {26, {0, 0}, {1, 1}},  {27, {0, 0}, {0, 1}}, {40, {0, 0}, {0, 1}}, {41, {0, 0}, {0, 0}}};
  for (const auto& row : kLevels) {
    for (int last = 0; last < 2; ++last) {
      EXPECT_EQ(lmax(kIntraEscapeLimits, last, row.run), row.intra[last]) << row.run;
      EXPECT_EQ(lmax(kInterEscapeLimits, last, row.run), row.inter[last]) << row.run;
    }
  }
  const struct {
    int level;
    int intra[2];
    int inter[2];
  } kRuns[] = {{1, {14, 20}, {26, 40}}, {2, {9, 6}, {10, 1}}, {3, {7, 1}, {6, 0}},
               {4, {3, 0}, {2, 0}},     {5, {2, 0}, {1, 0}},  {6, {1, 0}, {1, 0}},
               {7, {1, 0}, {0, 0}},     {10, {1, 0}, {0, 0}}, {11, {0, 0}, {0, 0}}};
  for (const auto& row : kRuns) {
    for (int last = 0; last < 2; ++last) {
      EXPECT_EQ(rmax(kIntraEscapeLimits, last, row.level), row.intra[last]) << row.level;
      EXPECT_EQ(rmax(kInterEscapeLimits, last, row.level), row.inter[last]) << row.level;
    }
  }
}

TEST(Mpeg4Tables, ScansArePermutations) {
  for (const auto& scan : kScans) {
    uint8_t sorted[64];
    std::copy_n(scan, 64, sorted);
    std::sort(sorted, sorted + 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(sorted[i], i);
  }
}

}  // namespace
}  // namespace zorik::mpeg4
