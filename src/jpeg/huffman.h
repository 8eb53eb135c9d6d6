// The entropy-coded segment reader and Huffman decoding (T.81 F.2.2 and Annex C).
#pragma once

#include <cstdint>

#include "common/arithmetic.h"
#include "common/compiler.h"

namespace zorik::jpeg {

// A Huffman table, derived once when DHT defines it.
struct JpegHuffmanTable {
  static constexpr int kLookBits = 9;
  static constexpr int kMaxLength = 16;

  bool present = false;
  // For each kLookBits-bit prefix: its code's length << 8 | its symbol; 0 for a longer code.
  uint16_t look[1 << kLookBits];
  // AC tables: for each prefix that holds a whole coefficient, code and value bits:
  // value << 16 | run << 8 | the bits it takes; 0 where it does not.
  int32_t coefficient[1 << kLookBits];
  // For lengths 1 to 16 the largest code of that length, -1 for none; entry 17 stops the search.
  int32_t maxCode[kMaxLength + 2];
  // For each length, the index of its first symbol minus its first code.
  int32_t valueOffset[kMaxLength + 1];
  uint8_t symbols[256];
};

// Derives the look-up tables of `table` from the counts of codes of each length and the symbols.
// False, with `table` unchanged, when the counts exceed 256 or 2^length codes, or a DC symbol is
// above 15.
bool JpegDec_BuildHuffmanTables(const uint8_t (&counts)[16], const uint8_t* symbols, bool dc,
                                JpegHuffmanTable& table);

// Reads the entropy-coded data of a scan without writing it: stuffed zero bytes and fill bytes are
// dropped as the 64-bit cache fills, and a marker stops the data. Bits behind the marker read as
// zeros and count as an overrun.
class JpegBitReader {
 public:
  // What a symbol and its extra bits may take: 16 + 16.
  static constexpr int kMaxSymbolBits = 32;

  JpegBitReader(const uint8_t* data, const uint8_t* end) : next_(data), end_(end) {}

  // Makes at least kMaxSymbolBits bits readable.
  ZORIK_ALWAYS_INLINE void Refill() {
    if (bits_ < kMaxSymbolBits) Fill();
  }

  // `count` is 1 to 32, with that many bits readable.
  friend uint32_t JpegDec_ShowBits(const JpegBitReader& reader, int count);
  friend void JpegDec_SkipBits(JpegBitReader& reader, int count);

  // T.81 F.2.2.1 EXTEND of the next `size` bits, size 0 to 16.
  int32_t ReadExtended(int size);

  // Whether more bits were taken than the data before the marker holds.
  bool Overrun() const { return bits_ < padding_; }

  // Drops the bits up to the next marker and passes it when it is RSTn, whatever its number.
  void Restart();

  // Where the marker search goes on after the scan: at or before the marker that ended it.
  const uint8_t* Resume() const { return next_; }

 private:
  void Fill();

  uint64_t cache_ = 0;  // readable bits at the top, zeros below
  int bits_ = 0;        // readable bits, the zeros behind a marker included
  int padding_ = 0;     // of these, the zeros behind a marker
  bool stopped_ = false;
  const uint8_t* next_;
  const uint8_t* end_;
};

ZORIK_ALWAYS_INLINE uint32_t JpegDec_ShowBits(const JpegBitReader& reader, int count) {
  return static_cast<uint32_t>(reader.cache_ >> (64 - count));
}

ZORIK_ALWAYS_INLINE void JpegDec_SkipBits(JpegBitReader& reader, int count) {
  reader.cache_ <<= count;
  reader.bits_ -= count;
}

ZORIK_ALWAYS_INLINE uint32_t JpegDec_GetBits(JpegBitReader& reader, int count) {
  const uint32_t value = JpegDec_ShowBits(reader, count);
  JpegDec_SkipBits(reader, count);
  return value;
}

ZORIK_ALWAYS_INLINE int32_t JpegBitReader::ReadExtended(int size) {
  if (size == 0) return 0;
  const auto value = static_cast<int32_t>(JpegDec_GetBits(*this, size));
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// The next symbol of `table`, or -1 when no code of 16 bits or less matches. Needs 32 readable
// bits.
ZORIK_ALWAYS_INLINE int JpegDec_DecodeHuffman(JpegBitReader& reader,
                                              const JpegHuffmanTable& table) {
  const uint16_t entry = table.look[JpegDec_ShowBits(reader, JpegHuffmanTable::kLookBits)];
  if (entry != 0) [[likely]] {
    JpegDec_SkipBits(reader, entry >> 8);
    return entry & 0xFF;
  }
  // Canonical codes leave no gap below their largest one, so the first length whose largest code
  // is not below the bits is the code's length.
  const uint32_t bits = JpegDec_ShowBits(reader, 32);
  int length = JpegHuffmanTable::kLookBits + 1;
  while (static_cast<int32_t>(bits >> (32 - length)) > table.maxCode[length]) ++length;
  if (length > JpegHuffmanTable::kMaxLength) return -1;
  JpegDec_SkipBits(reader, length);
  const auto code = static_cast<int32_t>(bits >> (32 - length));
  return table.symbols[(table.valueOffset[length] + code) & 0xFF];
}

}  // namespace zorik::jpeg
