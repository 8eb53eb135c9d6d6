// The code lists of H.264's context-adaptive variable-length coding (9.2): coeff_token, total_zeros
// and run_before, as (code, length, value) lists with the look-up tables built from them.
//
//   const int token = kCoeffTokenVlc[CoeffTokenTable(nC)].Read(bits);
//   if (token == VlcEntry::kInvalid) ...  // bits that are no code
//   const int totalCoeff = CoeffTokenTotal(token), trailingOnes = CoeffTokenTrailingOnes(token);
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/vlc.h"

namespace zorik {

namespace cavlc_internal {

// A code written as the standard prints it, such as "0000 101".
consteval VlcCode Code(std::string_view digits, int value) {
  // The fields are the code's bits, its length and the value it stands for. The bits end up at the
  // low end of the word, first digit highest.
  VlcCode code{0, 0, value};
  for (const char digit : digits) {
    // Spaces only group the digits for the eye and add nothing to the length.
    if (digit == ' ') continue;
    // Any character other than a space or '1' adds a zero bit.
    code.code = code.code << 1 | (digit == '1' ? 1u : 0u);
    // The length has to be kept because leading zeros vanish in the number: "0101" and "0001 01"
    // both give 5, with lengths 4 and 6.
    ++code.length;
  }
  return code;
}

// coeff_token's value.
consteval VlcCode Token(std::string_view digits, int trailingOnes, int totalCoeff) {
  // The arguments come with the trailing ones first, while the value has them in its low two bits.
  // Token("0000 101", 2, 3) is code 5 of length 7 with the value 3 << 2 | 2 = 14.
  return Code(digits, totalCoeff << 2 | trailingOnes);
}

// Table 9-5, 0 <= nC < 2.
inline constexpr VlcCode kCoeffToken0[] = {
    Token("1", 0, 0),
    Token("0001 01", 0, 1),
    Token("01", 1, 1),
    Token("0000 0111", 0, 2),
    Token("0001 00", 1, 2),
    Token("001", 2, 2),
    Token("0000 0011 1", 0, 3),
    Token("0000 0110", 1, 3),
    Token("0000 101", 2, 3),
    Token("0001 1", 3, 3),
    Token("0000 0001 11", 0, 4),
    Token("0000 0011 0", 1, 4),
    Token("0000 0101", 2, 4),
    Token("0000 11", 3, 4),
    Token("0000 0000 111", 0, 5),
    Token("0000 0001 10", 1, 5),
    Token("0000 0010 1", 2, 5),
    Token("0000 100", 3, 5),
    Token("0000 0000 0111 1", 0, 6),
    Token("0000 0000 110", 1, 6),
    Token("0000 0001 01", 2, 6),
    Token("0000 0100", 3, 6),
    Token("0000 0000 0101 1", 0, 7),
    Token("0000 0000 0111 0", 1, 7),
    Token("0000 0000 101", 2, 7),
    Token("0000 0010 0", 3, 7),
    Token("0000 0000 0100 0", 0, 8),
    Token("0000 0000 0101 0", 1, 8),
    Token("0000 0000 0110 1", 2, 8),
    Token("0000 0001 00", 3, 8),
    Token("0000 0000 0011 11", 0, 9),
    Token("0000 0000 0011 10", 1, 9),
    Token("0000 0000 0100 1", 2, 9),
    Token("0000 0000 100", 3, 9),
    Token("0000 0000 0010 11", 0, 10),
    Token("0000 0000 0010 10", 1, 10),
    Token("0000 0000 0011 01", 2, 10),
    Token("0000 0000 0110 0", 3, 10),
    Token("0000 0000 0001 111", 0, 11),
    Token("0000 0000 0001 110", 1, 11),
    Token("0000 0000 0010 01", 2, 11),
    Token("0000 0000 0011 00", 3, 11),
    Token("0000 0000 0001 011", 0, 12),
    Token("0000 0000 0001 010", 1, 12),
    Token("0000 0000 0001 101", 2, 12),
    Token("0000 0000 0010 00", 3, 12),
    Token("0000 0000 0000 1111", 0, 13),
    Token("0000 0000 0000 001", 1, 13),
    Token("0000 0000 0001 001", 2, 13),
    Token("0000 0000 0001 100", 3, 13),
    Token("0000 0000 0000 1011", 0, 14),
    Token("0000 0000 0000 1110", 1, 14),
    Token("0000 0000 0000 1101", 2, 14),
    Token("0000 0000 0001 000", 3, 14),
    Token("0000 0000 0000 0111", 0, 15),
    Token("0000 0000 0000 1010", 1, 15),
    Token("0000 0000 0000 1001", 2, 15),
    Token("0000 0000 0000 1100", 3, 15),
    Token("0000 0000 0000 0100", 0, 16),
    Token("0000 0000 0000 0110", 1, 16),
    Token("0000 0000 0000 0101", 2, 16),
    Token("0000 0000 0000 1000", 3, 16),
};

// Table 9-5, 2 <= nC < 4.
inline constexpr VlcCode kCoeffToken2[] = {
    Token("11", 0, 0),
    Token("0010 11", 0, 1),
    Token("10", 1, 1),
    Token("0001 11", 0, 2),
    Token("0011 1", 1, 2),
    Token("011", 2, 2),
    Token("0000 111", 0, 3),
    Token("0010 10", 1, 3),
    Token("0010 01", 2, 3),
    Token("0101", 3, 3),
    Token("0000 0111", 0, 4),
    Token("0001 10", 1, 4),
    Token("0001 01", 2, 4),
    Token("0100", 3, 4),
    Token("0000 0100", 0, 5),
    Token("0000 110", 1, 5),
    Token("0000 101", 2, 5),
    Token("0011 0", 3, 5),
    Token("0000 0011 1", 0, 6),
    Token("0000 0110", 1, 6),
    Token("0000 0101", 2, 6),
    Token("0010 00", 3, 6),
    Token("0000 0001 111", 0, 7),
    Token("0000 0011 0", 1, 7),
    Token("0000 0010 1", 2, 7),
    Token("0001 00", 3, 7),
    Token("0000 0001 011", 0, 8),
    Token("0000 0001 110", 1, 8),
    Token("0000 0001 101", 2, 8),
    Token("0000 100", 3, 8),
    Token("0000 0000 1111", 0, 9),
    Token("0000 0001 010", 1, 9),
    Token("0000 0001 001", 2, 9),
    Token("0000 0010 0", 3, 9),
    Token("0000 0000 1011", 0, 10),
    Token("0000 0000 1110", 1, 10),
    Token("0000 0000 1101", 2, 10),
    Token("0000 0001 100", 3, 10),
    Token("0000 0000 1000", 0, 11),
    Token("0000 0000 1010", 1, 11),
    Token("0000 0000 1001", 2, 11),
    Token("0000 0001 000", 3, 11),
    Token("0000 0000 0111 1", 0, 12),
    Token("0000 0000 0111 0", 1, 12),
    Token("0000 0000 0110 1", 2, 12),
    Token("0000 0000 1100", 3, 12),
    Token("0000 0000 0101 1", 0, 13),
    Token("0000 0000 0101 0", 1, 13),
    Token("0000 0000 0100 1", 2, 13),
    Token("0000 0000 0110 0", 3, 13),
    Token("0000 0000 0011 1", 0, 14),
    Token("0000 0000 0010 11", 1, 14),
    Token("0000 0000 0011 0", 2, 14),
    Token("0000 0000 0100 0", 3, 14),
    Token("0000 0000 0010 01", 0, 15),
    Token("0000 0000 0010 00", 1, 15),
    Token("0000 0000 0010 10", 2, 15),
    Token("0000 0000 0000 1", 3, 15),
    Token("0000 0000 0001 11", 0, 16),
    Token("0000 0000 0001 10", 1, 16),
    Token("0000 0000 0001 01", 2, 16),
    Token("0000 0000 0001 00", 3, 16),
};

// Table 9-5, 4 <= nC < 8.
inline constexpr VlcCode kCoeffToken4[] = {
    Token("1111", 0, 0),          Token("0011 11", 0, 1),       Token("1110", 1, 1),
    Token("0010 11", 0, 2),       Token("0111 1", 1, 2),        Token("1101", 2, 2),
    Token("0010 00", 0, 3),       Token("0110 0", 1, 3),        Token("0111 0", 2, 3),
    Token("1100", 3, 3),          Token("0001 111", 0, 4),      Token("0101 0", 1, 4),
    Token("0101 1", 2, 4),        Token("1011", 3, 4),          Token("0001 011", 0, 5),
    Token("0100 0", 1, 5),        Token("0100 1", 2, 5),        Token("1010", 3, 5),
    Token("0001 001", 0, 6),      Token("0011 10", 1, 6),       Token("0011 01", 2, 6),
    Token("1001", 3, 6),          Token("0001 000", 0, 7),      Token("0010 10", 1, 7),
    Token("0010 01", 2, 7),       Token("1000", 3, 7),          Token("0000 1111", 0, 8),
    Token("0001 110", 1, 8),      Token("0001 101", 2, 8),      Token("0110 1", 3, 8),
    Token("0000 1011", 0, 9),     Token("0000 1110", 1, 9),     Token("0001 010", 2, 9),
    Token("0011 00", 3, 9),       Token("0000 0111 1", 0, 10),  Token("0000 1010", 1, 10),
    Token("0000 1101", 2, 10),    Token("0001 100", 3, 10),     Token("0000 0101 1", 0, 11),
    Token("0000 0111 0", 1, 11),  Token("0000 1001", 2, 11),    Token("0000 1100", 3, 11),
    Token("0000 0100 0", 0, 12),  Token("0000 0101 0", 1, 12),  Token("0000 0110 1", 2, 12),
    Token("0000 1000", 3, 12),    Token("0000 0011 01", 0, 13), Token("0000 0011 1", 1, 13),
    Token("0000 0100 1", 2, 13),  Token("0000 0110 0", 3, 13),  Token("0000 0010 01", 0, 14),
    Token("0000 0011 00", 1, 14), Token("0000 0010 11", 2, 14), Token("0000 0010 10", 3, 14),
    Token("0000 0001 01", 0, 15), Token("0000 0010 00", 1, 15), Token("0000 0001 11", 2, 15),
    Token("0000 0001 10", 3, 15), Token("0000 0000 01", 0, 16), Token("0000 0001 00", 1, 16),
    Token("0000 0000 11", 2, 16), Token("0000 0000 10", 3, 16),
};

// Table 9-5, 8 <= nC: six bits, TotalCoeff - 1 and then TrailingOnes, with 0000 11 for no
// coefficients. The codes whose TrailingOnes exceed TotalCoeff are left out.
consteval auto MakeCoeffToken8() {
  // One entry for no coefficients, 2 for a total of 1, 3 for a total of 2, and 4 for each total
  // from 3 to 16: 1 + 2 + 3 + 56 = 62. Two of the 64 patterns stay without a meaning, 0000 10 and
  // 0001 11.
  std::array<VlcCode, 62> codes{};
  int count = 0;
  // This pattern would otherwise read as a total of 1 with 3 trailing ones, which cannot occur, so
  // it is free to stand for an empty block.
  codes[count++] = {0b000011, 6, 0};
  for (int totalCoeff = 1; totalCoeff <= 16; ++totalCoeff) {
    // The second limit matters only for totals of 1 and 2. Without it, a total of 1 would produce
    // 0000 11 a second time, with another value.
    for (int trailingOnes = 0; trailingOnes <= 3 && trailingOnes <= totalCoeff; ++trailingOnes) {
      // A total of 5 with 2 trailing ones gives 4 << 2 | 2 = 18, the bits 0100 10. Its value is 5
      // << 2 | 2 = 22, so apart from the empty block the value is the code plus 4.
      const auto bits = static_cast<uint32_t>((totalCoeff - 1) << 2 | trailingOnes);
      codes[count++] = {bits, 6, totalCoeff << 2 | trailingOnes};
    }
  }
  // Too few entries would leave blank ones at the end of the list, so the count must match the
  // array's size exactly. Too many would already have indexed past the array, which constant
  // evaluation rejects.
  if (count != static_cast<int>(codes.size())) vlc_internal::CodeListIsMalformed();
  return codes;
}
// As a constexpr object the generated list can be a template argument of MakeVlc, just like the
// lists written out by hand.
inline constexpr auto kCoeffToken8 = MakeCoeffToken8();

// Table 9-5, nC == -1: the DC of a 4:2:0 chroma block.
inline constexpr VlcCode kCoeffTokenChromaDc[] = {
    Token("01", 0, 0),        Token("0001 11", 0, 1),  Token("1", 1, 1),
    Token("0001 00", 0, 2),   Token("0001 10", 1, 2),  Token("001", 2, 2),
    Token("0000 11", 0, 3),   Token("0000 011", 1, 3), Token("0000 010", 2, 3),
    Token("0001 01", 3, 3),   Token("0000 10", 0, 4),  Token("0000 0011", 1, 4),
    Token("0000 0010", 2, 4), Token("0000 000", 3, 4),
};

// Tables 9-7 and 9-8: total_zeros of 4x4 blocks, by TotalCoeff.
inline constexpr VlcCode kTotalZeros1[] = {
    Code("1", 0),
    Code("011", 1),
    Code("010", 2),
    Code("0011", 3),
    Code("0010", 4),
    Code("0001 1", 5),
    Code("0001 0", 6),
    Code("0000 11", 7),
    Code("0000 10", 8),
    Code("0000 011", 9),
    Code("0000 010", 10),
    Code("0000 0011", 11),
    Code("0000 0010", 12),
    Code("0000 0001 1", 13),
    Code("0000 0001 0", 14),
    Code("0000 0000 1", 15),
};
// With 2 of 16 coefficients coded, at most 14 zeros can lie among them, so the values run from 0
// to 14, and each later list is one entry shorter. These codes use up every 6-bit pattern, whereas
// the list for 1 coefficient leaves nine zeros without a meaning.
inline constexpr VlcCode kTotalZeros2[] = {
    Code("111", 0),      Code("110", 1),      Code("101", 2),      Code("100", 3),
    Code("011", 4),      Code("0101", 5),     Code("0100", 6),     Code("0011", 7),
    Code("0010", 8),     Code("0001 1", 9),   Code("0001 0", 10),  Code("0000 11", 11),
    Code("0000 10", 12), Code("0000 01", 13), Code("0000 00", 14),
};
// Code lengths do not grow steadily with the value: 0 takes four bits but 1 takes three, and 11
// takes six but 12 takes five. The entries are in order of value, not of code or length.
inline constexpr VlcCode kTotalZeros3[] = {
    Code("0101", 0),    Code("111", 1),      Code("110", 2),     Code("101", 3),
    Code("0100", 4),    Code("0011", 5),     Code("100", 6),     Code("011", 7),
    Code("0010", 8),    Code("0001 1", 9),   Code("0001 0", 10), Code("0000 01", 11),
    Code("0000 1", 12), Code("0000 00", 13),
};
// The values stop at 12, so TotalCoeff plus total_zeros is at most 16. That does not bound a block
// of 15 coefficients, which uses the same lists: 4 + 12 would already be one too many there.
inline constexpr VlcCode kTotalZeros4[] = {
    Code("0001 1", 0),  Code("111", 1),     Code("0101", 2),    Code("0100", 3), Code("110", 4),
    Code("101", 5),     Code("100", 6),     Code("0011", 7),    Code("011", 8),  Code("0010", 9),
    Code("0001 0", 10), Code("0000 1", 11), Code("0000 0", 12),
};
// Every 5-bit pattern begins with one of these codes, so damaged input still decodes to some value
// from 0 to 11 and is not noticed here.
inline constexpr VlcCode kTotalZeros5[] = {
    Code("0101", 0), Code("0100", 1),   Code("0011", 2),  Code("111", 3),
    Code("110", 4),  Code("101", 5),    Code("100", 6),   Code("011", 7),
    Code("0010", 8), Code("0000 1", 9), Code("0001", 10), Code("0000 0", 11),
};
// The longest codes, 0000 01 and 0000 00, belong to the two ends of the range, 0 and 10. All seven
// 3-bit patterns other than 000 are codes of their own, and 000 leads to the longer ones.
inline constexpr VlcCode kTotalZeros6[] = {
    Code("0000 01", 0), Code("0000 1", 1), Code("111", 2),      Code("110", 3),
    Code("101", 4),     Code("100", 5),    Code("011", 6),      Code("010", 7),
    Code("0001", 8),    Code("001", 9),    Code("0000 00", 10),
};
// The first two-bit code appears here, 11 for a value of 5. No other code may begin with 11, which
// is why the three-bit ones stop at 101.
inline constexpr VlcCode kTotalZeros7[] = {
    Code("0000 01", 0), Code("0000 1", 1), Code("101", 2),  Code("100", 3), Code("011", 4),
    Code("11", 5),      Code("010", 6),    Code("0001", 7), Code("001", 8), Code("0000 00", 9),
};
// Both 11 and 10 are complete codes here, for 4 and 5, so a first bit of 1 settles the value
// within two bits. Everything else starts with 0 and takes three to six bits.
inline constexpr VlcCode kTotalZeros8[] = {
    Code("0000 01", 0), Code("0001", 1), Code("0000 1", 2), Code("011", 3),     Code("11", 4),
    Code("10", 5),      Code("010", 6),  Code("001", 7),    Code("0000 00", 8),
};
// The two six-bit codes differ only in their last bit, 1 for no zeros and 0 for one zero. The list
// therefore still needs a 6-bit look-up although it has just eight entries.
inline constexpr VlcCode kTotalZeros9[] = {
    Code("0000 01", 0), Code("0000 00", 1), Code("0001", 2), Code("11", 3),
    Code("10", 4),      Code("001", 5),     Code("01", 6),   Code("0000 1", 7),
};
// From here on the longest code shrinks, to five bits in this list, and the size given to MakeVlc
// shrinks with it. A longer code added here would need a larger size there if one look-up is still
// to cover it.
inline constexpr VlcCode kTotalZeros10[] = {
    Code("0000 1", 0), Code("0000 0", 1), Code("001", 2),  Code("11", 3),
    Code("10", 4),     Code("01", 5),     Code("0001", 6),
};
// A single 1 stands for 4 zeros, and the other five values share the patterns that start with 0.
// Bits 0110 decode as 011, a value of 5, and leave the last 0 for the next syntax element.
inline constexpr VlcCode kTotalZeros11[] = {
    Code("0000", 0), Code("0001", 1), Code("001", 2), Code("010", 3), Code("1", 4), Code("011", 5),
};
// Five values, 0 to 4, for the 16 - 12 = 4 places left. The shortest code goes to 3, and the two
// values at the low end take four bits each.
inline constexpr VlcCode kTotalZeros12[] = {
    Code("0000", 0), Code("0001", 1), Code("01", 2), Code("1", 3), Code("001", 4),
};
// At most 3 places are empty. The code 1 means 2 zeros and 01 means 3, while 000 and 001 are
// simply the values 0 and 1 in three bits.
inline constexpr VlcCode kTotalZeros13[] = {Code("000", 0), Code("001", 1), Code("1", 2),
                                            Code("01", 3)};
// With 14 coefficients, 00 and 01 give 0 and 1, and a first bit of 1 gives 2 without a second bit
// being read.
inline constexpr VlcCode kTotalZeros14[] = {Code("00", 0), Code("01", 1), Code("1", 2)};
// One place is left, and the bit is the number of zeros itself. There is no list for 16
// coefficients: a full block has no room for zeros, so total_zeros must not be looked up for it.
inline constexpr VlcCode kTotalZeros15[] = {Code("0", 0), Code("1", 1)};

// Table 9-9: total_zeros of the 2x2 chroma DC, by TotalCoeff.
inline constexpr VlcCode kChromaDcTotalZeros1[] = {Code("1", 0), Code("01", 1), Code("001", 2),
                                                   Code("000", 3)};
// Two of the four DC coefficients are coded, which leaves 0 to 2 zeros.
inline constexpr VlcCode kChromaDcTotalZeros2[] = {Code("1", 0), Code("01", 1), Code("00", 2)};
// The bit is inverted against kTotalZeros15: here 1 means no zeros and 0 means one. The two lists
// cannot stand in for each other.
inline constexpr VlcCode kChromaDcTotalZeros3[] = {Code("1", 0), Code("0", 1)};

// Table 9-10: run_before, by zerosLeft; the last list serves every zerosLeft above 6.
inline constexpr VlcCode kRunBefore1[] = {Code("1", 0), Code("0", 1)};
// With 2 zeros left, 1 ends the code at once with a run of 0, and a second bit tells 1 from 2.
inline constexpr VlcCode kRunBefore2[] = {Code("1", 0), Code("01", 1), Code("00", 2)};
// All codes have two bits, and the run is 3 minus the code: 10 is 2, which gives a run of 1.
inline constexpr VlcCode kRunBefore3[] = {Code("11", 0), Code("10", 1), Code("01", 2),
                                          Code("00", 3)};
// As in the other lists up to zerosLeft 6, no run exceeds the zeros that are left, here 4.
// Subtracting the run from zerosLeft therefore cannot go below zero.
inline constexpr VlcCode kRunBefore4[] = {Code("11", 0), Code("10", 1), Code("01", 2),
                                          Code("001", 3), Code("000", 4)};
// Runs of 0 and 1 keep their two-bit codes, and the 0 half of the patterns is split evenly among
// runs 2 to 5, counting down from 011 to 000.
inline constexpr VlcCode kRunBefore5[] = {Code("11", 0),  Code("10", 1),  Code("011", 2),
                                          Code("010", 3), Code("001", 4), Code("000", 5)};
// The order breaks with the neighbouring lists: 000 is a run of 1 here, but a run of 5 with 5
// zeros left. The list cannot be derived from the others by a rule and has to be written out.
inline constexpr VlcCode kRunBefore6[] = {Code("11", 0),  Code("000", 1), Code("001", 2),
                                          Code("011", 3), Code("010", 4), Code("101", 5),
                                          Code("100", 6)};
// The three-bit codes are 7 minus the run. Beyond them each further zero bit adds one, so the run
// is the length plus 3: 0000 01 has six bits and gives 9. Eleven zero bits are no code. Since the
// list serves every zerosLeft from 7 up, it can return more than are left, such as 8 for 0000 1
// with 7 left, and the caller has to compare the two.
inline constexpr VlcCode kRunBefore7[] = {
    Code("111", 0),          Code("110", 1),           Code("101", 2),
    Code("100", 3),          Code("011", 4),           Code("010", 5),
    Code("001", 6),          Code("0001", 7),          Code("0000 1", 8),
    Code("0000 01", 9),      Code("0000 001", 10),     Code("0000 0001", 11),
    Code("0000 0000 1", 12), Code("0000 0000 01", 13), Code("0000 0000 001", 14),
};

}  // namespace cavlc_internal

// The coeff_token tables by CoeffTokenTable(nC).
inline constexpr Vlc kCoeffTokenVlc[] = {
    MakeVlc<cavlc_internal::kCoeffToken0, 8>(),        MakeVlc<cavlc_internal::kCoeffToken2, 8>(),
    MakeVlc<cavlc_internal::kCoeffToken4, 8>(),        MakeVlc<cavlc_internal::kCoeffToken8, 6>(),
    MakeVlc<cavlc_internal::kCoeffTokenChromaDc, 8>(),
};
// The index of the chroma DC entry, the last in kCoeffTokenVlc. It has to change along with the
// order of that array, as do the numbers 0 to 3 in CoeffTokenTable.
inline constexpr int kCoeffTokenChromaDcTable = 4;

// The table of nC, which is -1 for the chroma DC and otherwise 0 or more.
constexpr int CoeffTokenTable(int nC) {
  // The sign is tested first, since a negative nC would also pass as below 2. An nC of 1 gives
  // table 0, 3 gives 1, 7 gives 2, and 8 or more gives 3, the fixed-length codes. Every negative
  // nC selects the chroma DC table, not just -1.
  return nC < 0 ? kCoeffTokenChromaDcTable : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
}

// Splits what Token packed: 22 is a total of 5 with 2 trailing ones. A token has to be compared
// with VlcEntry::kInvalid first, because neither function checks for it.
constexpr int CoeffTokenTotal(int token) { return token >> 2; }
// Two bits are enough, as no list holds more than 3 trailing ones; further levels of +-1 are coded
// like any other level.
constexpr int CoeffTokenTrailingOnes(int token) { return token & 3; }

// total_zeros by TotalCoeff - 1 (1 to 15 coefficients).
inline constexpr Vlc kTotalZerosVlc[] = {
    MakeVlc<cavlc_internal::kTotalZeros1, 9>(),  MakeVlc<cavlc_internal::kTotalZeros2, 6>(),
    MakeVlc<cavlc_internal::kTotalZeros3, 6>(),  MakeVlc<cavlc_internal::kTotalZeros4, 5>(),
    MakeVlc<cavlc_internal::kTotalZeros5, 5>(),  MakeVlc<cavlc_internal::kTotalZeros6, 6>(),
    MakeVlc<cavlc_internal::kTotalZeros7, 6>(),  MakeVlc<cavlc_internal::kTotalZeros8, 6>(),
    MakeVlc<cavlc_internal::kTotalZeros9, 6>(),  MakeVlc<cavlc_internal::kTotalZeros10, 5>(),
    MakeVlc<cavlc_internal::kTotalZeros11, 4>(), MakeVlc<cavlc_internal::kTotalZeros12, 4>(),
    MakeVlc<cavlc_internal::kTotalZeros13, 3>(), MakeVlc<cavlc_internal::kTotalZeros14, 2>(),
    MakeVlc<cavlc_internal::kTotalZeros15, 1>(),
};

// total_zeros of the 4:2:0 chroma DC by TotalCoeff - 1 (1 to 3 coefficients).
inline constexpr Vlc kChromaDcTotalZerosVlc[] = {
    MakeVlc<cavlc_internal::kChromaDcTotalZeros1, 3>(),
    MakeVlc<cavlc_internal::kChromaDcTotalZeros2, 2>(),
    MakeVlc<cavlc_internal::kChromaDcTotalZeros3, 1>(),
};

// run_before by min(zerosLeft, 7) - 1.
inline constexpr Vlc kRunBeforeVlc[] = {
    MakeVlc<cavlc_internal::kRunBefore1, 1>(),  MakeVlc<cavlc_internal::kRunBefore2, 2>(),
    MakeVlc<cavlc_internal::kRunBefore3, 2>(),  MakeVlc<cavlc_internal::kRunBefore4, 3>(),
    MakeVlc<cavlc_internal::kRunBefore5, 3>(),  MakeVlc<cavlc_internal::kRunBefore6, 3>(),
    MakeVlc<cavlc_internal::kRunBefore7, 11>(),
};

// Table 9-4 for chroma_format_idc 1 and 2: coded_block_pattern by the code number of me(v), for
// Intra_4x4 and Intra_8x8 macroblocks, then for inter ones.
inline constexpr uint8_t kCodedBlockPatternFromCode[48][2] = {
    {47, 0},  {31, 16}, {15, 1},  {0, 2},   {23, 4},  {27, 8},  {29, 32}, {30, 3},
    {7, 5},   {11, 10}, {13, 12}, {14, 15}, {39, 47}, {43, 7},  {45, 11}, {46, 13},
    {16, 14}, {3, 6},   {5, 9},   {10, 31}, {12, 35}, {19, 37}, {21, 42}, {26, 44},
    {28, 33}, {35, 34}, {37, 36}, {42, 40}, {44, 39}, {1, 43},  {2, 45},  {4, 46},
    {8, 17},  {17, 18}, {18, 20}, {20, 24}, {24, 19}, {6, 21},  {9, 26},  {22, 28},
    {25, 23}, {32, 27}, {33, 29}, {34, 30}, {36, 22}, {40, 25}, {38, 38}, {41, 41}};

}  // namespace zorik
