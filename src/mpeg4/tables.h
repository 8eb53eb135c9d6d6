// The code tables, scans and matrices of ISO/IEC 14496-2 Annex B and clauses 6.3.3 and 7.4.
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_reader.h"
#include "common/compiler.h"
#include "common/scan_tables.h"
#include "common/vlc.h"

namespace zorik::mpeg4 {

// mcbpc: the macroblock type times 4 plus cbpc. Stuffing has a value of its own.
inline constexpr int kMcbpcStuffing = 7 * 4;

// Table B-6, I-VOPs: types 3 (intra) and 4 (intra with dquant).
inline constexpr VlcCode kIntraMcbpcCodes[] = {
    {0b1, 1, 3 * 4 + 0},      {0b001, 3, 3 * 4 + 1},    {0b010, 3, 3 * 4 + 2},
    {0b011, 3, 3 * 4 + 3},    {0b0001, 4, 4 * 4 + 0},   {0b000001, 6, 4 * 4 + 1},
    {0b000010, 6, 4 * 4 + 2}, {0b000011, 6, 4 * 4 + 3}, {0b000000001, 9, kMcbpcStuffing},
};

// Table B-7, P-VOPs: types 0 (inter), 1 (inter with dquant), 2 (four vectors), 3 and 4.
inline constexpr VlcCode kInterMcbpcCodes[] = {
    {0b1, 1, 0 * 4 + 0},         {0b0011, 4, 0 * 4 + 1},      {0b0010, 4, 0 * 4 + 2},
    {0b000101, 6, 0 * 4 + 3},    {0b011, 3, 1 * 4 + 0},       {0b0000111, 7, 1 * 4 + 1},
    {0b0000110, 7, 1 * 4 + 2},   {0b000000101, 9, 1 * 4 + 3}, {0b010, 3, 2 * 4 + 0},
    {0b0000101, 7, 2 * 4 + 1},   {0b0000100, 7, 2 * 4 + 2},   {0b00000101, 8, 2 * 4 + 3},
    {0b00011, 5, 3 * 4 + 0},     {0b00000100, 8, 3 * 4 + 1},  {0b00000011, 8, 3 * 4 + 2},
    {0b0000011, 7, 3 * 4 + 3},   {0b000100, 6, 4 * 4 + 0},    {0b000000100, 9, 4 * 4 + 1},
    {0b000000011, 9, 4 * 4 + 2}, {0b000000010, 9, 4 * 4 + 3}, {0b000000001, 9, kMcbpcStuffing},
};

// Table B-8: cbpy of an intra macroblock; an inter one codes 15 - cbpy.
inline constexpr VlcCode kCbpyCodes[] = {
    {0b0011, 4, 0},  {0b00101, 5, 1},  {0b00100, 5, 2},  {0b1001, 4, 3},
    {0b00011, 5, 4}, {0b0111, 4, 5},   {0b000010, 6, 6}, {0b1011, 4, 7},
    {0b00010, 5, 8}, {0b000011, 6, 9}, {0b0101, 4, 10},  {0b1010, 4, 11},
    {0b0100, 4, 12}, {0b1000, 4, 13},  {0b0110, 4, 14},  {0b11, 2, 15},
};

// Indexed by the two bits read after the coded block pattern: 0 lowers the quantiser by 1, 1
// lowers it by 2, 2 raises it by 1 and 3 raises it by 2. The sum can leave the valid range, so
// ParsePMacroblock clamps it to 1 to 31.
inline constexpr int kDquant[4] = {-1, -2, 1, 2};

// Of the macroblock-layer codes, sign bits included.
inline constexpr int kLongestCode = 13;

// A code of `vlc`. One outside the table consumes nothing, unless the bits that ruled it out ran
// past the unit: then the reader is past its end too.
ZORIK_ALWAYS_INLINE int ReadCode(BitReader& bits, const Vlc& vlc) {
  // The result is the table's value or kInvalid, and each caller deals with the latter in its own
  // way: ParsePMacroblock reports damage for a negative mcbpc, while ReadDifference turns it into
  // a zero difference.
  const int value = vlc.Read(bits);
  // With 5 bits left, skipping 13 puts the reader 8 bits past the end, so a truncated unit shows
  // up in a later overrun check. With 13 bits or more left, the failure is a damaged code and the
  // position stays where it was.
  if (value == VlcEntry::kInvalid && bits.BitsLeft() < kLongestCode) bits.Skip(kLongestCode);
  return value;
}

// Tables B-13 and B-14: dct_dc_size.
inline constexpr VlcCode kDcSizeLumaCodes[] = {
    {0b011, 3, 0},           {0b11, 2, 1},       {0b10, 2, 2},         {0b010, 3, 3},
    {0b001, 3, 4},           {0b0001, 4, 5},     {0b00001, 5, 6},      {0b000001, 6, 7},
    {0b0000001, 7, 8},       {0b00000001, 8, 9}, {0b000000001, 9, 10}, {0b0000000001, 10, 11},
    {0b00000000001, 11, 12},
};

// From size 2 upwards the code is as long as the size itself, size - 1 zeros and a one: size 5 is
// 00001. The luma list reaches that pattern only from size 4, and one bit shorter, so the two
// lists cannot be exchanged.
inline constexpr VlcCode kDcSizeChromaCodes[] = {
    {0b11, 2, 0},
    {0b10, 2, 1},
    {0b01, 2, 2},
    {0b001, 3, 3},
    {0b0001, 4, 4},
    {0b00001, 5, 5},
    {0b000001, 6, 6},
    {0b0000001, 7, 7},
    {0b00000001, 8, 8},
    {0b000000001, 9, 9},
    {0b0000000001, 10, 10},
    {0b00000000001, 11, 11},
    {0b000000000001, 12, 12},
};

// Table B-12: the magnitude of motion_code; a sign bit follows every code but that of 0.
inline constexpr VlcCode kMotionCodes[] = {
    {0b1, 1, 0},
    {0b01, 2, 1},
    {0b001, 3, 2},
    {0b0001, 4, 3},
    {0b000011, 6, 4},
    {0b0000101, 7, 5},
    {0b0000100, 7, 6},
    {0b0000011, 7, 7},
    {0b000001011, 9, 8},
    {0b000001010, 9, 9},
    {0b000001001, 9, 10},
    {0b0000010001, 10, 11},
    {0b0000010000, 10, 12},
    {0b0000001111, 10, 13},
    {0b0000001110, 10, 14},
    {0b0000001101, 10, 15},
    {0b0000001100, 10, 16},
    {0b0000001011, 10, 17},
    {0b0000001010, 10, 18},
    {0b0000001001, 10, 19},
    {0b0000001000, 10, 20},
    {0b0000000111, 10, 21},
    {0b0000000110, 10, 22},
    {0b0000000101, 10, 23},
    {0b0000000100, 10, 24},
    {0b00000000111, 11, 25},
    {0b00000000110, 11, 26},
    {0b00000000101, 11, 27},
    {0b00000000100, 11, 28},
    {0b00000000011, 11, 29},
    {0b00000000010, 11, 30},
    {0b000000000011, 12, 31},
    {0b000000000010, 12, 32},
};

// TCOEF entries: last, run and level packed; a sign bit follows every code but the escape.
constexpr int Tcoef(int last, int run, int level) { return last << 11 | run << 5 | level; }
// A packed event needs 12 bits and is at most 4095, so this value cannot be mistaken for one. It
// has to be tested for before the accessors below are used, since they would read it as last 1,
// run 63, level 31.
inline constexpr int kTcoefEscape = 0x7FFF;

// The accessors undo Tcoef: last is bit 11, run is bits 5 to 10 and level is bits 0 to 4. Tcoef(1,
// 2, 3) is 2048 + 64 + 3 = 2115, which splits back into 1, 2 and 3.
constexpr bool TcoefLast(int value) { return value >> 11 & 1; }
// The mask drops the last flag that sits above the run. Six bits hold up to 63, and the longest
// run in the two lists is 40, in the inter one.
constexpr int TcoefRun(int value) { return value >> 5 & 63; }
// Only the magnitude, because the sign is a separate bit in the stream. Five bits hold up to 31,
// and the largest level in the two lists is 27, in the intra one.
constexpr int TcoefLevel(int value) { return value & 31; }

// Table B-17, inter blocks.
inline constexpr VlcCode kInterTcoefCodes[] = {
    {0x2, 2, Tcoef(0, 0, 1)},    {0xf, 4, Tcoef(0, 0, 2)},    {0x15, 6, Tcoef(0, 0, 3)},
    {0x17, 7, Tcoef(0, 0, 4)},   {0x1f, 8, Tcoef(0, 0, 5)},   {0x25, 9, Tcoef(0, 0, 6)},
    {0x24, 9, Tcoef(0, 0, 7)},   {0x21, 10, Tcoef(0, 0, 8)},  {0x20, 10, Tcoef(0, 0, 9)},
    {0x7, 11, Tcoef(0, 0, 10)},  {0x6, 11, Tcoef(0, 0, 11)},  {0x20, 11, Tcoef(0, 0, 12)},
    {0x6, 3, Tcoef(0, 1, 1)},    {0x14, 6, Tcoef(0, 1, 2)},   {0x1e, 8, Tcoef(0, 1, 3)},
    {0xf, 10, Tcoef(0, 1, 4)},   {0x21, 11, Tcoef(0, 1, 5)},  {0x50, 12, Tcoef(0, 1, 6)},
    {0xe, 4, Tcoef(0, 2, 1)},    {0x1d, 8, Tcoef(0, 2, 2)},   {0xe, 10, Tcoef(0, 2, 3)},
    {0x51, 12, Tcoef(0, 2, 4)},  {0xd, 5, Tcoef(0, 3, 1)},    {0x23, 9, Tcoef(0, 3, 2)},
    {0xd, 10, Tcoef(0, 3, 3)},   {0xc, 5, Tcoef(0, 4, 1)},    {0x22, 9, Tcoef(0, 4, 2)},
    {0x52, 12, Tcoef(0, 4, 3)},  {0xb, 5, Tcoef(0, 5, 1)},    {0xc, 10, Tcoef(0, 5, 2)},
    {0x53, 12, Tcoef(0, 5, 3)},  {0x13, 6, Tcoef(0, 6, 1)},   {0xb, 10, Tcoef(0, 6, 2)},
    {0x54, 12, Tcoef(0, 6, 3)},  {0x12, 6, Tcoef(0, 7, 1)},   {0xa, 10, Tcoef(0, 7, 2)},
    {0x11, 6, Tcoef(0, 8, 1)},   {0x9, 10, Tcoef(0, 8, 2)},   {0x10, 6, Tcoef(0, 9, 1)},
    {0x8, 10, Tcoef(0, 9, 2)},   {0x16, 7, Tcoef(0, 10, 1)},  {0x55, 12, Tcoef(0, 10, 2)},
    {0x15, 7, Tcoef(0, 11, 1)},  {0x14, 7, Tcoef(0, 12, 1)},  {0x1c, 8, Tcoef(0, 13, 1)},
    {0x1b, 8, Tcoef(0, 14, 1)},  {0x21, 9, Tcoef(0, 15, 1)},  {0x20, 9, Tcoef(0, 16, 1)},
    {0x1f, 9, Tcoef(0, 17, 1)},  {0x1e, 9, Tcoef(0, 18, 1)},  {0x1d, 9, Tcoef(0, 19, 1)},
    {0x1c, 9, Tcoef(0, 20, 1)},  {0x1b, 9, Tcoef(0, 21, 1)},  {0x1a, 9, Tcoef(0, 22, 1)},
    {0x22, 11, Tcoef(0, 23, 1)}, {0x23, 11, Tcoef(0, 24, 1)}, {0x56, 12, Tcoef(0, 25, 1)},
    {0x57, 12, Tcoef(0, 26, 1)}, {0x7, 4, Tcoef(1, 0, 1)},    {0x19, 9, Tcoef(1, 0, 2)},
    {0x5, 11, Tcoef(1, 0, 3)},   {0xf, 6, Tcoef(1, 1, 1)},    {0x4, 11, Tcoef(1, 1, 2)},
    {0xe, 6, Tcoef(1, 2, 1)},    {0xd, 6, Tcoef(1, 3, 1)},    {0xc, 6, Tcoef(1, 4, 1)},
    {0x13, 7, Tcoef(1, 5, 1)},   {0x12, 7, Tcoef(1, 6, 1)},   {0x11, 7, Tcoef(1, 7, 1)},
    {0x10, 7, Tcoef(1, 8, 1)},   {0x1a, 8, Tcoef(1, 9, 1)},   {0x19, 8, Tcoef(1, 10, 1)},
    {0x18, 8, Tcoef(1, 11, 1)},  {0x17, 8, Tcoef(1, 12, 1)},  {0x16, 8, Tcoef(1, 13, 1)},
    {0x15, 8, Tcoef(1, 14, 1)},  {0x14, 8, Tcoef(1, 15, 1)},  {0x13, 8, Tcoef(1, 16, 1)},
    {0x18, 9, Tcoef(1, 17, 1)},  {0x17, 9, Tcoef(1, 18, 1)},  {0x16, 9, Tcoef(1, 19, 1)},
    {0x15, 9, Tcoef(1, 20, 1)},  {0x14, 9, Tcoef(1, 21, 1)},  {0x13, 9, Tcoef(1, 22, 1)},
    {0x12, 9, Tcoef(1, 23, 1)},  {0x11, 9, Tcoef(1, 24, 1)},  {0x7, 10, Tcoef(1, 25, 1)},
    {0x6, 10, Tcoef(1, 26, 1)},  {0x5, 10, Tcoef(1, 27, 1)},  {0x4, 10, Tcoef(1, 28, 1)},
    {0x24, 11, Tcoef(1, 29, 1)}, {0x25, 11, Tcoef(1, 30, 1)}, {0x26, 11, Tcoef(1, 31, 1)},
    {0x27, 11, Tcoef(1, 32, 1)}, {0x58, 12, Tcoef(1, 33, 1)}, {0x59, 12, Tcoef(1, 34, 1)},
    {0x5a, 12, Tcoef(1, 35, 1)}, {0x5b, 12, Tcoef(1, 36, 1)}, {0x5c, 12, Tcoef(1, 37, 1)},
    {0x5d, 12, Tcoef(1, 38, 1)}, {0x5e, 12, Tcoef(1, 39, 1)}, {0x5f, 12, Tcoef(1, 40, 1)},
    {0x3, 7, kTcoefEscape},
};

// Table B-16, intra blocks: the same code words for other events.
inline constexpr VlcCode kIntraTcoefCodes[] = {
    {0x2, 2, Tcoef(0, 0, 1)},    {0x6, 3, Tcoef(0, 0, 2)},    {0xf, 4, Tcoef(0, 0, 3)},
    {0xd, 5, Tcoef(0, 0, 4)},    {0xc, 5, Tcoef(0, 0, 5)},    {0x15, 6, Tcoef(0, 0, 6)},
    {0x13, 6, Tcoef(0, 0, 7)},   {0x12, 6, Tcoef(0, 0, 8)},   {0x17, 7, Tcoef(0, 0, 9)},
    {0x1f, 8, Tcoef(0, 0, 10)},  {0x1e, 8, Tcoef(0, 0, 11)},  {0x1d, 8, Tcoef(0, 0, 12)},
    {0x25, 9, Tcoef(0, 0, 13)},  {0x24, 9, Tcoef(0, 0, 14)},  {0x23, 9, Tcoef(0, 0, 15)},
    {0x21, 9, Tcoef(0, 0, 16)},  {0x21, 10, Tcoef(0, 0, 17)}, {0x20, 10, Tcoef(0, 0, 18)},
    {0xf, 10, Tcoef(0, 0, 19)},  {0xe, 10, Tcoef(0, 0, 20)},  {0x7, 11, Tcoef(0, 0, 21)},
    {0x6, 11, Tcoef(0, 0, 22)},  {0x20, 11, Tcoef(0, 0, 23)}, {0x21, 11, Tcoef(0, 0, 24)},
    {0x50, 12, Tcoef(0, 0, 25)}, {0x51, 12, Tcoef(0, 0, 26)}, {0x52, 12, Tcoef(0, 0, 27)},
    {0xe, 4, Tcoef(0, 1, 1)},    {0x14, 6, Tcoef(0, 1, 2)},   {0x16, 7, Tcoef(0, 1, 3)},
    {0x1c, 8, Tcoef(0, 1, 4)},   {0x20, 9, Tcoef(0, 1, 5)},   {0x1f, 9, Tcoef(0, 1, 6)},
    {0xd, 10, Tcoef(0, 1, 7)},   {0x22, 11, Tcoef(0, 1, 8)},  {0x53, 12, Tcoef(0, 1, 9)},
    {0x55, 12, Tcoef(0, 1, 10)}, {0xb, 5, Tcoef(0, 2, 1)},    {0x15, 7, Tcoef(0, 2, 2)},
    {0x1e, 9, Tcoef(0, 2, 3)},   {0xc, 10, Tcoef(0, 2, 4)},   {0x56, 12, Tcoef(0, 2, 5)},
    {0x11, 6, Tcoef(0, 3, 1)},   {0x1b, 8, Tcoef(0, 3, 2)},   {0x1d, 9, Tcoef(0, 3, 3)},
    {0xb, 10, Tcoef(0, 3, 4)},   {0x10, 6, Tcoef(0, 4, 1)},   {0x22, 9, Tcoef(0, 4, 2)},
    {0xa, 10, Tcoef(0, 4, 3)},   {0xd, 6, Tcoef(0, 5, 1)},    {0x1c, 9, Tcoef(0, 5, 2)},
    {0x8, 10, Tcoef(0, 5, 3)},   {0x12, 7, Tcoef(0, 6, 1)},   {0x1b, 9, Tcoef(0, 6, 2)},
    {0x54, 12, Tcoef(0, 6, 3)},  {0x14, 7, Tcoef(0, 7, 1)},   {0x1a, 9, Tcoef(0, 7, 2)},
    {0x57, 12, Tcoef(0, 7, 3)},  {0x19, 8, Tcoef(0, 8, 1)},   {0x9, 10, Tcoef(0, 8, 2)},
    {0x18, 8, Tcoef(0, 9, 1)},   {0x23, 11, Tcoef(0, 9, 2)},  {0x17, 8, Tcoef(0, 10, 1)},
    {0x19, 9, Tcoef(0, 11, 1)},  {0x18, 9, Tcoef(0, 12, 1)},  {0x7, 10, Tcoef(0, 13, 1)},
    {0x58, 12, Tcoef(0, 14, 1)}, {0x7, 4, Tcoef(1, 0, 1)},    {0xc, 6, Tcoef(1, 0, 2)},
    {0x16, 8, Tcoef(1, 0, 3)},   {0x17, 9, Tcoef(1, 0, 4)},   {0x6, 10, Tcoef(1, 0, 5)},
    {0x5, 11, Tcoef(1, 0, 6)},   {0x4, 11, Tcoef(1, 0, 7)},   {0x59, 12, Tcoef(1, 0, 8)},
    {0xf, 6, Tcoef(1, 1, 1)},    {0x16, 9, Tcoef(1, 1, 2)},   {0x5, 10, Tcoef(1, 1, 3)},
    {0xe, 6, Tcoef(1, 2, 1)},    {0x4, 10, Tcoef(1, 2, 2)},   {0x11, 7, Tcoef(1, 3, 1)},
    {0x24, 11, Tcoef(1, 3, 2)},  {0x10, 7, Tcoef(1, 4, 1)},   {0x25, 11, Tcoef(1, 4, 2)},
    {0x13, 7, Tcoef(1, 5, 1)},   {0x5a, 12, Tcoef(1, 5, 2)},  {0x15, 8, Tcoef(1, 6, 1)},
    {0x5b, 12, Tcoef(1, 6, 2)},  {0x14, 8, Tcoef(1, 7, 1)},   {0x13, 8, Tcoef(1, 8, 1)},
    {0x1a, 8, Tcoef(1, 9, 1)},   {0x15, 9, Tcoef(1, 10, 1)},  {0x14, 9, Tcoef(1, 11, 1)},
    {0x13, 9, Tcoef(1, 12, 1)},  {0x12, 9, Tcoef(1, 13, 1)},  {0x11, 9, Tcoef(1, 14, 1)},
    {0x26, 11, Tcoef(1, 15, 1)}, {0x27, 11, Tcoef(1, 16, 1)}, {0x5c, 12, Tcoef(1, 17, 1)},
    {0x5d, 12, Tcoef(1, 18, 1)}, {0x5e, 12, Tcoef(1, 19, 1)}, {0x5f, 12, Tcoef(1, 20, 1)},
    {0x3, 7, kTcoefEscape},
};

// In each of these tables the second argument equals the length of the longest code in its list,
// here the 9-bit stuffing code. A list that gains a longer code needs a larger number. A value
// splits into type and cbpc by 4: 13 is type 3 with cbpc 1.
inline constexpr Vlc kIntraMcbpcVlc = MakeVlc<kIntraMcbpcCodes, 9>();
// Holds the types 0 to 4 and stuffing, so a caller that does not expect stuffing has to filter it
// out by its type of 7.
inline constexpr Vlc kInterMcbpcVlc = MakeVlc<kInterMcbpcCodes, 9>();
// Serves both kinds of macroblock. The shortest code, 11, stands for 15: all four luma blocks
// coded in an intra macroblock, and none in an inter one, where the pattern is inverted. The
// reader therefore has to know the kind first.
inline constexpr Vlc kCbpyVlc = MakeVlc<kCbpyCodes, 6>();
inline constexpr Vlc kDcSizeLumaVlc = MakeVlc<kDcSizeLumaCodes, 11>();
inline constexpr Vlc kDcSizeChromaVlc = MakeVlc<kDcSizeChromaCodes, 12>();
// Gives magnitudes from 0 to 32. The longest code has 12 bits, and with its sign bit it makes the
// 13 of kLongestCode. Both the windowed and the bit-by-bit reader of motion differences look codes
// up here, so they agree on what is valid.
inline constexpr Vlc kMotionVlc = MakeVlc<kMotionCodes, 12>();
// The length is part of a code as much as its bits: in the inter list 0x21 is run 15, level 1 with
// 9 bits, run 0, level 8 with 10 bits and run 1, level 5 with 11 bits.
inline constexpr Vlc kInterTcoefVlc = MakeVlc<kInterTcoefCodes, 12>();
// Choosing the wrong one of the two coefficient tables still yields valid codes, only with other
// runs and levels, so the mistake would not be noticed as a bad code. The escape is the same 7-bit
// code in both.
inline constexpr Vlc kIntraTcoefVlc = MakeVlc<kIntraTcoefCodes, 12>();

// The escape's LMAX and RMAX (clause 7.4.1.3), derived from the code lists: the largest level
// of each run, and the largest run of each level.
struct EscapeLimits {
  // Indexed by the last flag and then the run. An entry of zero means that no code has that run:
  // intra events with last 0 stop at run 14, so entries 15 to 63 of that row are zero.
  std::array<std::array<uint8_t, 64>, 2> maxLevel{};  // by last, run
  // Indexed by the last flag and then the level. Here zero is ambiguous: it stands both for a
  // level that has no code and for one that occurs only with run 0, such as intra level 27.
  std::array<std::array<uint8_t, 32>, 2> maxRun{};    // by last, level
};

// Evaluated at compile time from the same list that the lookup table is built from, so a corrected
// code changes both together. Escape decoding adds these limits to what it reads, and a wrong
// entry would therefore give wrong levels or runs.
template <const auto& kCodes>
constexpr EscapeLimits MakeEscapeLimits() {
  // The member initialisers start every limit at zero, which the maxima below rely on.
  EscapeLimits limits;
  for (const VlcCode& code : kCodes) {
    // The escape is not an event. Unpacked as one, it would set the level limit of run 63 to 31
    // and the run limit of level 31 to 63.
    if (code.value == kTcoefEscape) continue;
    const int last = TcoefLast(code.value), run = TcoefRun(code.value);
    const int level = TcoefLevel(code.value);
    // Taking the maximum makes the order of the list irrelevant. The explicit type is needed
    // because the arguments are uint8_t and int, and the narrowing loses nothing: a level is at
    // most 31 and a run at most 63.
    limits.maxLevel[last][run] = std::max<uint8_t>(limits.maxLevel[last][run], level);
    limits.maxRun[last][level] = std::max<uint8_t>(limits.maxRun[last][level], run);
  }
  return limits;
}

// For example, with last 0 the largest level at run 0 is 27 and the longest run at level 1 is 14;
// with last 1 they are 8 and 20.
inline constexpr EscapeLimits kIntraEscapeLimits = MakeEscapeLimits<kIntraTcoefCodes>();
// The inter limits differ widely from the intra ones: with last 0 the largest level at run 0 is 12
// and the longest run at level 1 is 26; with last 1 they are 3 and 40.
inline constexpr EscapeLimits kInterEscapeLimits = MakeEscapeLimits<kInterTcoefCodes>();

// Clause 7.4.2: zigzag, alternate horizontal and alternate vertical, as raster positions. The
// zigzag and the alternate vertical scan are those of MPEG-2.
enum Scan { kZigzag, kAlternateHorizontal, kAlternateVertical };

// Entry n is the raster position, row * 8 + column, of the n-th coefficient in the stream: the
// fifth, at index 4, goes to 8, the start of the second row. Each position from 0 to 63 occurs
// once, so no coefficient is lost or written twice.
inline constexpr uint8_t kAlternateHorizontalScan8x8[64] = {
    0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
    32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
    38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63};

// Indexed by Scan, so the order here must follow that of the enumerators. DecodeInterResidual
// picks only the zigzag or the alternate vertical scan.
inline constexpr const uint8_t* kScans[3] = {kZigzagScan8x8, kAlternateHorizontalScan8x8,
                                             kAlternateScan8x8};

// Clause 6.3.3, raster order.
inline constexpr uint8_t kDefaultIntraMatrix[64] = {
    8,  17, 18, 19, 21, 23, 25, 27, 17, 18, 19, 21, 23, 25, 27, 28, 20, 21, 22, 23, 24, 26,
    28, 30, 21, 22, 23, 24, 26, 28, 30, 32, 22, 23, 24, 26, 28, 30, 32, 35, 23, 24, 26, 28,
    30, 32, 35, 38, 25, 26, 28, 30, 32, 35, 38, 41, 27, 28, 30, 32, 35, 38, 41, 45,
};

// Looked up by raster position, after the scan has been applied, and not by the order of the
// stream. A weight of 16 is neutral against the shift by 4 in the inter formula: at position 0,
// level 1 and q = 4 give 3 * 4 * 16 >> 4 = 12, while the last position, with 33, gives 24.
inline constexpr uint8_t kDefaultInterMatrix[64] = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33,
};

// Table 6-21: intra_dc_vlc_thr as the quantiser below which intra DC has its own code.
inline constexpr uint8_t kIntraDcThresholds[8] = {32, 13, 15, 17, 19, 21, 23, 1};

}  // namespace zorik::mpeg4
