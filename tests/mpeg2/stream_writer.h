// Hand-made MPEG-2 headers and slices (ISO/IEC 13818-2 6.2) for the core's tests.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/bit_writer.h"

namespace zorik::test {

inline Bytes StartCode(uint8_t code, const BitWriter& payload) {
  BitWriter aligned = payload;
  aligned.Align();
  return Bytes{0, 0, 1, code} + aligned.Data();
}

struct SequenceOptions {
  uint32_t width = 32, height = 32;
  bool progressive = true;
  uint32_t chromaFormat = 1;
};

inline Bytes SequenceHeader(const SequenceOptions& options) {
  BitWriter bits;
  bits.Put(options.width, 12).Put(options.height, 12).Put(1, 4).Put(3, 4);
  bits.Put(1000, 18).Flag(true).Put(100, 10).Flag(false);
  bits.Flag(false).Flag(false);  // default matrices
  return StartCode(0xB3, bits);
}

inline Bytes SequenceExtension(const SequenceOptions& options) {
  BitWriter bits;
  bits.Put(1, 4).Put(0x48, 8).Flag(options.progressive).Put(options.chromaFormat, 2);
  bits.Put(0, 2).Put(0, 2).Put(0, 12).Flag(true).Put(0, 8).Flag(false).Put(0, 2).Put(0, 5);
  return StartCode(0xB5, bits);
}

inline Bytes Sequence(const SequenceOptions& options = {}) {
  return SequenceHeader(options) + SequenceExtension(options);
}

inline Bytes GroupHeader() {
  BitWriter bits;
  bits.Put(0, 12).Flag(true).Put(0, 12).Flag(true).Flag(false);  // time_code, closed_gop
  return StartCode(0xB8, bits);
}

enum class Type { kI = 1, kP = 2, kB = 3, kD = 4 };

inline Bytes PictureHeader(Type type) {
  BitWriter bits;
  bits.Put(0, 10).Put(static_cast<int>(type), 3).Put(0xFFFF, 16);
  if (type != Type::kI) bits.Put(0b0111, 4);
  if (type == Type::kB) bits.Put(0b0111, 4);
  bits.Flag(false);
  return StartCode(0x00, bits);
}

struct CodingOptions {
  uint32_t fCode = 1;  // all four
  uint32_t structure = 3;
  bool framePredFrameDct = true;
  bool topFieldFirst = true;
};

inline Bytes CodingExtension(const CodingOptions& options = {}) {
  BitWriter bits;
  bits.Put(8, 4);
  for (int i = 0; i < 4; ++i) bits.Put(options.fCode, 4);
  bits.Put(0, 2).Put(options.structure, 2).Flag(options.topFieldFirst);
  bits.Flag(options.framePredFrameDct).Flag(false).Flag(false).Flag(false).Flag(false);
  bits.Flag(false).Flag(true).Flag(options.structure == 3).Flag(false);
  return StartCode(0xB5, bits);
}

inline Bytes Picture(Type type, const CodingOptions& options = {}) {
  return PictureHeader(type) + CodingExtension(options);
}

// A slice of macroblock row `row`, quantiser_scale_code 8, with the macroblocks in `body`.
inline Bytes Slice(int row, const BitWriter& body) {
  BitWriter bits;
  bits.Put(8, 5).Flag(false);
  for (const uint8_t byte : body.Data()) bits.Put(byte, 8);
  // The body's padding zeros read as the end of the slice.
  return StartCode(static_cast<uint8_t>(row + 1), bits);
}

// An intra macroblock of one level: the first luma DC differential sets it, all AC is empty.
inline BitWriter& IntraMacroblock(BitWriter& bits, int dcDifferential) {
  bits.Code("1").Code("1");  // address increment 1, macroblock_type intra
  const int size =
      static_cast<int>(std::bit_width(static_cast<unsigned>(std::abs(dcDifferential))));
  constexpr std::string_view kLumaSizes[] = {"100",      "00",        "01",          "101",
                                             "110",      "1110",      "1111 0",      "1111 10",
                                             "1111 110", "1111 1110", "1111 1111 0", "1111 1111 1"};
  bits.Code(kLumaSizes[size]);
  if (size > 0)
    bits.Put(dcDifferential > 0 ? dcDifferential : dcDifferential + (1 << size) - 1, size);
  bits.Code("10");
  for (int block = 1; block < 4; ++block) bits.Code("100").Code("10");
  for (int block = 4; block < 6; ++block) bits.Code("00").Code("10");
  return bits;
}

// An intra picture of `rows` x `columns` macroblocks, each row at its own level.
inline Bytes IntraSlices(int rows, int columns, int firstLevel, int step) {
  Bytes slices;
  for (int row = 0; row < rows; ++row) {
    BitWriter body;
    IntraMacroblock(body, firstLevel + row * step);
    for (int column = 1; column < columns; ++column) IntraMacroblock(body, 0);
    slices = slices + Slice(row, body);
  }
  return slices;
}

// A P macroblock that copies its reference with a zero frame vector, after an increment code.
inline BitWriter& CopyMacroblock(BitWriter& bits, std::string_view increment = "1") {
  return bits.Code(increment).Code("001").Code("1").Code("1");
}

}  // namespace zorik::test
