/*
 * Checks the code lists together with their lookup tables. Coverage adds up how much of the code
 * space a list fills, the tests compare that with the full space less the known holes, and
 * ExpectReadable looks every code up in its table. Both are needed, since the sum alone does not
 * show that each code decodes to its own value and length.
 */
#include "common/cavlc_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <span>

namespace zorik {
namespace {

using namespace cavlc_internal;

// The share of all bit patterns that the codes cover, in units of 2^-16.
uint32_t Coverage(std::span<const VlcCode> codes) {
  // A code of n bits fills 2^(16 - n) units, a 13-bit one 8 and a 6-bit one 1024. No code may be
  // longer than 16 bits, or the shift count turns negative.
  uint32_t sum = 0;
  for (const VlcCode& code : codes) sum += 1u << (16 - code.length);
  return sum;
}

// Every code, read from the top of a window, gives its value and its length.
void ExpectReadable(const Vlc& vlc, std::span<const VlcCode> codes) {
  for (const VlcCode& code : codes) {
    // The code sits in the top bits of the window. Bit 20 lies below even a 16-bit code, which
    // ends at bit 48, and keeps the window nonzero when the code is all zeros.
    const uint64_t window = uint64_t{code.code} << (64 - code.length) | 1u << 20;
    const VlcEntry entry = vlc.Lookup(window);
    EXPECT_EQ(entry.value, code.value);
    EXPECT_EQ(entry.length, code.length);
  }
}

constexpr uint32_t kWhole = 1 << 16;

TEST(CavlcTables, CoeffTokenListsCoverEveryPairOnceAndLeaveTheKnownHoles) {
  const struct {
    const char* why;
    std::span<const VlcCode> codes;
    int table;
    int maxTotal;
    uint32_t coverage;
  } kLists[] = {
      {"0 <= nC < 2: two 16-bit patterns are no code", kCoeffToken0, 0, 16, kWhole - 2},
      {"2 <= nC < 4: one 13-bit pattern is no code", kCoeffToken2, 1, 16, kWhole - 8},
      {"4 <= nC < 8: one 10-bit pattern is no code", kCoeffToken4, 2, 16, kWhole - 64},
      {"8 <= nC: two six-bit codes have more trailing ones than coefficients", kCoeffToken8, 3, 16,
       kWhole - 2 * 1024},
      {"chroma DC: complete", kCoeffTokenChromaDc, 4, 4, kWhole},
  };
  for (const auto& list : kLists) {
    SCOPED_TRACE(list.why);
    EXPECT_EQ(Coverage(list.codes), list.coverage);
    std::set<int> values;
    for (const VlcCode& code : list.codes) {
      EXPECT_LE(CoeffTokenTrailingOnes(code.value), std::min(3, CoeffTokenTotal(code.value)));
      values.insert(code.value);
    }
    // Trailing ones go from 0 to min(3, total), so totals 0 to 16 give 1 + 2 + 3 + 14 * 4 = 62
    // pairs, and chroma DC, with totals up to 4, gives 14. Equal counts of distinct values, pairs
    // and codes rule out both duplicates and gaps.
    int pairs = 0;
    for (int total = 0; total <= list.maxTotal; ++total) pairs += std::min(3, total) + 1;
    EXPECT_EQ(static_cast<int>(values.size()), pairs);
    EXPECT_EQ(values.size(), list.codes.size());
    ExpectReadable(kCoeffTokenVlc[list.table], list.codes);
  }
  EXPECT_EQ(CoeffTokenTable(-1), kCoeffTokenChromaDcTable);
  EXPECT_EQ(kCoeffTokenVlc[3].Lookup(uint64_t{0b000010} << 58).value, VlcEntry::kInvalid);
}

// Each of the two holes is the size of a single pattern: 128 units are one of 9 bits, 32 units one
// of 11 bits.
TEST(CavlcTables, TotalZerosAndRunBeforeListsAreCompleteButForTheirLongestZeros) {
  const struct {
    std::span<const VlcCode> codes;
    const Vlc& vlc;
    int values;  // 0 to values - 1
    uint32_t coverage;
  } kLists[] = {
      {kTotalZeros1, kTotalZerosVlc[0], 16, kWhole - 128},
      {kTotalZeros2, kTotalZerosVlc[1], 15, kWhole},
      {kTotalZeros3, kTotalZerosVlc[2], 14, kWhole},
      {kTotalZeros4, kTotalZerosVlc[3], 13, kWhole},
      {kTotalZeros5, kTotalZerosVlc[4], 12, kWhole},
      {kTotalZeros6, kTotalZerosVlc[5], 11, kWhole},
      {kTotalZeros7, kTotalZerosVlc[6], 10, kWhole},
      {kTotalZeros8, kTotalZerosVlc[7], 9, kWhole},
      {kTotalZeros9, kTotalZerosVlc[8], 8, kWhole},
      {kTotalZeros10, kTotalZerosVlc[9], 7, kWhole},
      {kTotalZeros11, kTotalZerosVlc[10], 6, kWhole},
      {kTotalZeros12, kTotalZerosVlc[11], 5, kWhole},
      {kTotalZeros13, kTotalZerosVlc[12], 4, kWhole},
      {kTotalZeros14, kTotalZerosVlc[13], 3, kWhole},
      {kTotalZeros15, kTotalZerosVlc[14], 2, kWhole},
      {kChromaDcTotalZeros1, kChromaDcTotalZerosVlc[0], 4, kWhole},
      {kChromaDcTotalZeros2, kChromaDcTotalZerosVlc[1], 3, kWhole},
      {kChromaDcTotalZeros3, kChromaDcTotalZerosVlc[2], 2, kWhole},
      {kRunBefore1, kRunBeforeVlc[0], 2, kWhole},
      {kRunBefore2, kRunBeforeVlc[1], 3, kWhole},
      {kRunBefore3, kRunBeforeVlc[2], 4, kWhole},
      {kRunBefore4, kRunBeforeVlc[3], 5, kWhole},
      {kRunBefore5, kRunBeforeVlc[4], 6, kWhole},
      {kRunBefore6, kRunBeforeVlc[5], 7, kWhole},
      {kRunBefore7, kRunBeforeVlc[6], 15, kWhole - 32},
  };
  for (size_t i = 0; i < std::size(kLists); ++i) {
    SCOPED_TRACE(i);
    const auto& list = kLists[i];
    EXPECT_EQ(Coverage(list.codes), list.coverage);
    // Fatal on a mismatch, because the next loop indexes the list up to values - 1. That loop also
    // demands that the lists are in order of value.
    ASSERT_EQ(static_cast<int>(list.codes.size()), list.values);
    for (int value = 0; value < list.values; ++value) EXPECT_EQ(list.codes[value].value, value);
    ExpectReadable(list.vlc, list.codes);
  }
}

}  // namespace
}  // namespace zorik
