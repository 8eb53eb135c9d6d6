// The code tables of ISO/IEC 13818-2 Annex B, the scans of 7.3 and the matrices of 6.3.11 and 7.4.
#pragma once

#include <array>
#include <cstdint>

#include "common/vlc.h"

namespace zorik::mpeg2 {

// A code as the standard prints it, such as "0000 101", and its value.
struct CodeText {
  // Only '1' and ' ' are told apart, and the terminating null ends the code; other characters
  // count as a 0 bit.
  const char* bits;
  // What a lookup yields for this code: a number, a sum of flags or one of the marker constants,
  // depending on the table.
  int value;
};

// Turns the printed form into a right-aligned number and a bit count. "0000 101" gives code 5 and
// length 7.
constexpr VlcCode ParseCode(const char* bits, int value) {
  VlcCode code{0, 0, value};
  for (; *bits; ++bits) {
    // Spaces only group the digits, so they must not reach the length.
    if (*bits == ' ') continue;
    code.code = code.code << 1 | (*bits == '1');
    // Leading zeros show up only in the length: "0011" and "0001 1" both have code 3, but lengths
    // 4 and 5.
    ++code.length;
  }
  return code;
}

// N is deduced from the text table, so a row added there needs no size changed here. The tables
// below call this in constexpr initialisers, which leaves no parsing for run time.
template <size_t N>
constexpr std::array<VlcCode, N> ParseCodes(const CodeText (&texts)[N]) {
  std::array<VlcCode, N> codes{};
  for (size_t i = 0; i < N; ++i) codes[i] = ParseCode(texts[i].bits, texts[i].value);
  return codes;
}

// Table B.1.
inline constexpr int kIncrementEscape = 1000;
// Both markers lie above 33, the largest increment a single code carries, so the reader can tell
// them from real values. The escape adds 33 and reading goes on: an escape followed by "011" gives
// 33 + 2 = 35. Stuffing adds nothing and reading goes on as well.
inline constexpr int kIncrementStuffing = 1001;
// The longest code has 11 bits, the same number that picture.cpp passes to MakeVlc for this table.
// Values start at 1, since an increment counts from the previous macroblock: 1 is the next one,
// and 2 skips one.
inline constexpr CodeText kIncrementText[] = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"0001 1", 6},
    {"0001 0", 7},
    {"0000 111", 8},
    {"0000 110", 9},
    {"0000 1011", 10},
    {"0000 1010", 11},
    {"0000 1001", 12},
    {"0000 1000", 13},
    {"0000 0111", 14},
    {"0000 0110", 15},
    {"0000 0101 11", 16},
    {"0000 0101 10", 17},
    {"0000 0101 01", 18},
    {"0000 0101 00", 19},
    {"0000 0100 11", 20},
    {"0000 0100 10", 21},
    {"0000 0100 011", 22},
    {"0000 0100 010", 23},
    {"0000 0100 001", 24},
    {"0000 0100 000", 25},
    {"0000 0011 111", 26},
    {"0000 0011 110", 27},
    {"0000 0011 101", 28},
    {"0000 0011 100", 29},
    {"0000 0011 011", 30},
    {"0000 0011 010", 31},
    {"0000 0011 001", 32},
    {"0000 0011 000", 33},
    {"0000 0001 000", kIncrementEscape},
    {"0000 0001 111", kIncrementStuffing},
};
// Eleven zeros match no code here, so zeros in front of a start code read as an invalid increment,
// which makes DecodeSlice leave the slice.
inline constexpr auto kIncrementCodes = ParseCodes(kIncrementText);

// Tables B.2 to B.4, with the flags of MbTypeFlag.
inline constexpr CodeText kIntraMbTypeText[] = {{"1", 1}, {"01", 17}};
// Each value is a sum of flags that the header parser tests one by one: 10 is 8 + 2, a forward
// vector and a coded block pattern, and 26 adds 16 for a new quantiser scale.
inline constexpr CodeText kPMbTypeText[] = {
    {"1", 10},      {"01", 2},      {"001", 8},      {"0001 1", 1},
    {"0001 0", 26}, {"0000 1", 18}, {"0000 01", 17},
};
// The same flags have other codes than in P pictures: 10 is "0011" here and "1" there. The value
// 14 is 8 + 4 + 2: forward, backward and pattern.
inline constexpr CodeText kBMbTypeText[] = {
    {"10", 12},    {"11", 14},     {"010", 4},      {"011", 6},      {"0010", 8},     {"0011", 10},
    {"0001 1", 1}, {"0001 0", 30}, {"0000 11", 26}, {"0000 10", 22}, {"0000 01", 17},
};
// kMbTypeVlc lists this table first, then P and B, and is indexed by the picture type minus one,
// so that order has to match the enumeration. A window starting with "00" has no code here.
inline constexpr auto kIntraMbTypeCodes = ParseCodes(kIntraMbTypeText);
// Six zeros are the one gap in this table and in the B table; the header parser then returns false
// and the slice ends.
inline constexpr auto kPMbTypeCodes = ParseCodes(kPMbTypeText);
inline constexpr auto kBMbTypeCodes = ParseCodes(kBMbTypeText);

// Table B.9. Nine zeros read as an empty pattern.
inline constexpr CodeText kCbpText[] = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},
    {"1010", 32},        {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},
    {"1000 0", 40},      {"0111 1", 28},      {"0111 0", 44},      {"0110 1", 52},
    {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},      {"0100 1", 2},
    {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},
    {"0010 100", 33},    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},
    {"0010 000", 34},    {"0001 1111", 7},    {"0001 1110", 11},   {"0001 1101", 19},
    {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},   {"0001 1001", 21},
    {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},
    {"0001 0000", 43},   {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},
    {"0000 1100", 38},   {"0000 1011", 29},   {"0000 1010", 45},   {"0000 1001", 53},
    {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},   {"0000 0101", 54},
    {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
    {"0000 0000 0", 0},
};
// Bit 32 >> i stands for block i, so 60 codes the four luma blocks and no chroma, and 4 codes
// block 3 alone. With the row of nine zeros, the codes cover all nine-bit windows. The header
// parser relies on this: it uses the value without testing for an invalid entry.
inline constexpr auto kCbpCodes = ParseCodes(kCbpText);

// Table B.10, with the sign bit behind the code.
inline constexpr const char* kMotionMagnitudeText[] = {
    "01",           "001",          "0001",         "0000 11",      "0000 101",     "0000 100",
    "0000 011",     "0000 0101 1",  "0000 0101 0",  "0000 0100 1",  "0000 0100 01", "0000 0100 00",
    "0000 0011 11", "0000 0011 10", "0000 0011 01", "0000 0011 00",
};
// One entry for zero and two for each of the 16 magnitudes make 33.
inline constexpr auto kMotionCodes = [] {
  std::array<VlcCode, 33> codes{};
  // Zero has no sign, so its code stands as it is, without an extra bit.
  codes[0] = ParseCode("1", 0);
  for (int i = 0; i < 16; ++i) {
    const VlcCode magnitude = ParseCode(kMotionMagnitudeText[i], 0);
    // A sign bit of 0 is positive and 1 negative. For i = 0, "01" becomes "010" for 1 and "011"
    // for -1, at indices 1 and 2; i = 15 fills 31 and 32.
    codes[1 + 2 * i] = {magnitude.code << 1, magnitude.length + 1, i + 1};
    codes[2 + 2 * i] = {magnitude.code << 1 | 1, magnitude.length + 1, -(i + 1)};
  }
  return codes;
}();

// Tables B.12 and B.13: dct_dc_size.
inline constexpr CodeText kDcSizeLumaText[] = {
    {"100", 0},      {"00", 1},        {"01", 2},           {"101", 3},
    {"110", 4},      {"1110", 5},      {"1111 0", 6},       {"1111 10", 7},
    {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
inline constexpr CodeText kDcSizeChromaText[] = {
    {"00", 0},
    {"01", 1},
    {"10", 2},
    {"110", 3},
    {"1110", 4},
    {"1111 0", 5},
    {"1111 10", 6},
    {"1111 110", 7},
    {"1111 1110", 8},
    {"1111 1111 0", 9},
    {"1111 1111 10", 10},
    {"1111 1111 11", 11},
};
// The value is the number of differential bits that follow. With size 3, the bits 010 read as 2,
// which is below 4, so the differential is 2 - 7 = -5. Size 0 has no bits and leaves the predictor
// unchanged.
inline constexpr auto kDcSizeLumaCodes = ParseCodes(kDcSizeLumaText);
// Used for Cb and Cr. Both size tables cover all bit patterns up to their longest code, which is
// why the intra block decoder does not test for an invalid size.
inline constexpr auto kDcSizeChromaCodes = ParseCodes(kDcSizeChromaText);

// Tables B.14 and B.15. A value holds run + 64 x signed level; level 0 marks the two codes that
// are no coefficient.
inline constexpr int kCoefEndOfBlock = 0;
// Reads as run 1 with level 0, which no coefficient can produce because their levels are never 0.
inline constexpr int kCoefEscape = 1;

// The run must stay within 0 to 63, as the decoder takes it back with & 63 and the level with >>
// 6. This holds for negative levels too: run 3 and level -1 give -61, where -61 & 63 is 3 and -61
// >> 6 is -1.
constexpr int CoefValue(int run, int level) { return run + 64 * level; }

// The level is a positive magnitude here; CoefCodes adds the sign.
struct CoefText {
  const char* bits;  // without the sign bit
  int run, level;
};

// Codes of 12 bits and more without the sign; they are the same in both tables, apart from those
// that table one gives shorter codes.
inline constexpr CoefText kLongCoefText[] = {
    {"0000 0001 1100", 3, 3},       {"0000 0001 0010", 4, 3},       {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},       {"0000 0001 0001", 8, 2},       {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1},      {"0000 0001 1001", 19, 1},      {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},      {"0000 0000 1011 0", 1, 6},     {"0000 0000 1010 1", 1, 7},
    {"0000 0000 1010 0", 2, 5},     {"0000 0000 1001 1", 3, 4},     {"0000 0000 1001 0", 5, 3},
    {"0000 0000 1000 1", 9, 2},     {"0000 0000 1000 0", 10, 2},    {"0000 0000 1111 1", 22, 1},
    {"0000 0000 1111 0", 23, 1},    {"0000 0000 1110 1", 24, 1},    {"0000 0000 1110 0", 25, 1},
    {"0000 0000 1101 1", 26, 1},    {"0000 0000 0111 11", 0, 16},   {"0000 0000 0111 10", 0, 17},
    {"0000 0000 0111 01", 0, 18},   {"0000 0000 0111 00", 0, 19},   {"0000 0000 0110 11", 0, 20},
    {"0000 0000 0110 10", 0, 21},   {"0000 0000 0110 01", 0, 22},   {"0000 0000 0110 00", 0, 23},
    {"0000 0000 0101 11", 0, 24},   {"0000 0000 0101 10", 0, 25},   {"0000 0000 0101 01", 0, 26},
    {"0000 0000 0101 00", 0, 27},   {"0000 0000 0100 11", 0, 28},   {"0000 0000 0100 10", 0, 29},
    {"0000 0000 0100 01", 0, 30},   {"0000 0000 0100 00", 0, 31},   {"0000 0000 0011 000", 0, 32},
    {"0000 0000 0010 111", 0, 33},  {"0000 0000 0010 110", 0, 34},  {"0000 0000 0010 101", 0, 35},
    {"0000 0000 0010 100", 0, 36},  {"0000 0000 0010 011", 0, 37},  {"0000 0000 0010 010", 0, 38},
    {"0000 0000 0010 001", 0, 39},  {"0000 0000 0010 000", 0, 40},  {"0000 0000 0011 111", 1, 8},
    {"0000 0000 0011 110", 1, 9},   {"0000 0000 0011 101", 1, 10},  {"0000 0000 0011 100", 1, 11},
    {"0000 0000 0011 011", 1, 12},  {"0000 0000 0011 010", 1, 13},  {"0000 0000 0011 001", 1, 14},
    {"0000 0000 0001 0011", 1, 15}, {"0000 0000 0001 0010", 1, 16}, {"0000 0000 0001 0001", 1, 17},
    {"0000 0000 0001 0000", 1, 18}, {"0000 0000 0001 0100", 6, 3},  {"0000 0000 0001 1010", 11, 2},
    {"0000 0000 0001 1001", 12, 2}, {"0000 0000 0001 1000", 13, 2}, {"0000 0000 0001 0111", 14, 2},
    {"0000 0000 0001 0110", 15, 2}, {"0000 0000 0001 0101", 16, 2}, {"0000 0000 0001 1111", 27, 1},
    {"0000 0000 0001 1110", 28, 1}, {"0000 0000 0001 1101", 29, 1}, {"0000 0000 0001 1100", 30, 1},
    {"0000 0000 0001 1011", 31, 1},
};

// Serves non-intra blocks, and intra blocks when intraVlcFormat is 0. The short form '1s' of a
// first non-intra coefficient is absent, because "10" means end of block in this table;
// DecodeCoefficients handles it before its first lookup.
inline constexpr CoefText kTableZeroText[] = {
    {"11", 0, 1},
    {"011", 1, 1},
    {"0100", 0, 2},
    {"0101", 2, 1},
    {"0010 1", 0, 3},
    {"0011 1", 3, 1},
    {"0011 0", 4, 1},
    {"0001 10", 1, 2},
    {"0001 11", 5, 1},
    {"0001 01", 6, 1},
    {"0001 00", 7, 1},
    {"0000 110", 0, 4},
    {"0000 100", 2, 2},
    {"0000 111", 8, 1},
    {"0000 101", 9, 1},
    {"0010 0110", 0, 5},
    {"0010 0001", 0, 6},
    {"0010 0101", 1, 3},
    {"0010 0100", 3, 2},
    {"0010 0111", 10, 1},
    {"0010 0011", 11, 1},
    {"0010 0010", 12, 1},
    {"0010 0000", 13, 1},
    {"0000 0010 10", 0, 7},
    {"0000 0011 00", 1, 4},
    {"0000 0010 11", 2, 3},
    {"0000 0011 11", 4, 2},
    {"0000 0010 01", 5, 2},
    {"0000 0011 10", 14, 1},
    {"0000 0011 01", 15, 1},
    {"0000 0010 00", 16, 1},
    {"0000 0001 1101", 0, 8},
    {"0000 0001 1000", 0, 9},
    {"0000 0001 0011", 0, 10},
    {"0000 0001 0000", 0, 11},
    {"0000 0001 1011", 1, 5},
    {"0000 0001 0100", 2, 4},
    {"0000 0000 1101 0", 0, 12},
    {"0000 0000 1100 1", 0, 13},
    {"0000 0000 1100 0", 0, 14},
    {"0000 0000 1011 1", 0, 15},
};

// Serves only intra blocks with intraVlcFormat 1. Many codes clash with table zero: "10" is run 0
// and level 1 here, but end of block there.
inline constexpr CoefText kTableOneText[] = {
    {"10", 0, 1},           {"010", 1, 1},          {"110", 0, 2},           {"0010 1", 2, 1},
    {"0111", 0, 3},         {"0011 1", 3, 1},       {"0001 10", 4, 1},       {"0011 0", 1, 2},
    {"0001 11", 5, 1},      {"0000 110", 6, 1},     {"0000 100", 7, 1},      {"1110 0", 0, 4},
    {"0000 111", 2, 2},     {"0000 101", 8, 1},     {"1111 000", 9, 1},      {"1110 1", 0, 5},
    {"0001 01", 0, 6},      {"1111 001", 1, 3},     {"0010 0110", 3, 2},     {"1111 010", 10, 1},
    {"0010 0001", 11, 1},   {"0010 0101", 12, 1},   {"0010 0100", 13, 1},    {"0001 00", 0, 7},
    {"0010 0111", 1, 4},    {"1111 1100", 2, 3},    {"1111 1101", 4, 2},     {"0000 0010 0", 5, 2},
    {"0000 0010 1", 14, 1}, {"0000 0011 1", 15, 1}, {"0000 0011 01", 16, 1}, {"1111 011", 0, 8},
    {"1111 100", 0, 9},     {"0010 0011", 0, 10},   {"0010 0010", 0, 11},    {"0010 0000", 1, 5},
    {"0000 0011 00", 2, 4}, {"1111 1010", 0, 12},   {"1111 1011", 0, 13},    {"1111 1110", 0, 14},
    {"1111 1111", 0, 15},
};

// Each coefficient code twice, with the sign bit 0 and 1, then end of block and escape.
template <size_t N>
constexpr auto CoefCodes(const CoefText (&own)[N], const char* endOfBlock) {
  // Both tables have 41 rows of their own and share 70, so the size is 2 * 111 + 2 = 224. The size
  // must match the number of entries added below: one too many fails to compile, one too few
  // leaves an empty entry of length 0.
  std::array<VlcCode, 2 * (N + std::size(kLongCoefText)) + 2> codes{};
  size_t next = 0;
  const auto add = [&](const CoefText& text) {
    const VlcCode code = ParseCode(text.bits, 0);
    // The sign is the last bit of the code. "011" with run 1 and level 1 becomes "0110" with value
    // 65 and, on the next line, "0111" with value -63.
    codes[next++] = {code.code << 1, code.length + 1, CoefValue(text.run, text.level)};
    codes[next++] = {code.code << 1 | 1, code.length + 1, CoefValue(text.run, -text.level)};
  };
  for (const CoefText& text : own) add(text);
  for (const CoefText& text : kLongCoefText) add(text);
  // The two markers carry no sign bit, so they bypass add and appear once.
  codes[next++] = ParseCode(endOfBlock, kCoefEndOfBlock);
  // Only the six-bit prefix is matched here. The decoder itself cuts the six bits of run and
  // twelve of signed level from the window behind it, 24 bits in total.
  codes[next++] = ParseCode("0000 01", kCoefEscape);
  return codes;
}

inline constexpr auto kTableZeroCodes = CoefCodes(kTableZeroText, "10");
// "0110" is free only in this table; in table zero it is run 1, level 1 with a positive sign.
inline constexpr auto kTableOneCodes = CoefCodes(kTableOneText, "0110");

// 6.3.11, in raster order.
inline constexpr uint8_t Mpeg2DefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// Table 7-6: quantiser_scale for q_scale_type 1.
inline constexpr uint8_t Mpeg2NonLinearQuantTable[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

}  // namespace zorik::mpeg2
