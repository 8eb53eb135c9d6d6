/*
 * Derives Huffman look-up tables from the counts and symbols of a table definition, and feeds the
 * bit cache that decoding reads from. Codes of up to 9 bits are settled by one look-up, longer
 * ones by a search through the largest code of each length. The reader stops at a marker and from
 * then on supplies zeros, until Restart finds an RSTn and lets data flow again.
 */
#include "jpeg/huffman.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zorik::jpeg {

bool JpegDec_BuildHuffmanTables(const uint8_t (&counts)[16], const uint8_t* symbols, bool dc,
                                JpegHuffmanTable& table) {
  JpegHuffmanTable built;
  built.present = true;
  std::fill(std::begin(built.look), std::end(built.look), uint16_t{0});
  std::fill(std::begin(built.coefficient), std::end(built.coefficient), 0);
  int total = 0;
  int32_t code = 0;
  for (int length = 1; length <= JpegHuffmanTable::kMaxLength; ++length) {
    const int count = counts[length - 1];
    if (total + count > 256) return false;
    // With no code of length 1, one of length 2 and five of length 3, the codes of length 3 start
    // at 2 and their symbols at index 1: the offset is -1 and the largest code 6.
    built.valueOffset[length] = total - code;
    built.maxCode[length] = count == 0 ? -1 : code + count - 1;
    for (int i = 0; i < count; ++i, ++code) {
      if (code >= 1 << length) return false;  // more codes than the length has room for
      const uint8_t symbol = symbols[total + i];
      if (dc && symbol > 15) return false;
      if (length <= JpegHuffmanTable::kLookBits) {
        const int shift = JpegHuffmanTable::kLookBits - length;
        const int run = symbol >> 4, size = symbol & 15;
        for (int fill = 0; fill < 1 << shift; ++fill) {
          built.look[(code << shift) + fill] = static_cast<uint16_t>(length << 8 | symbol);
          // Entries stay 0 when there are no value bits or they do not all fit in the prefix.
          if (dc || size == 0 || size > shift) continue;
          // T.81 F.2.2.1 EXTEND of the value bits that follow the code.
          int value = fill >> (shift - size);
          // A 4-bit code with run 1 and size 2 leaves 5 bits; if they start with 01, value 1 is
          // below 2 and becomes 1 - 3 = -2, taking 6 bits in all.
          if (value < 1 << (size - 1)) value -= (1 << size) - 1;
          built.coefficient[(code << shift) + fill] =
              static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | run << 8 | (length + size);
        }
      }
    }
    total += count;
    code <<= 1;
  }
  built.maxCode[JpegHuffmanTable::kMaxLength + 1] = INT32_MAX;
  built.valueOffset[0] = 0;
  built.maxCode[0] = -1;
  std::fill(std::begin(built.symbols), std::end(built.symbols), uint8_t{0});
  std::copy(symbols, symbols + total, built.symbols);
  table = built;
  return true;
}

void JpegBitReader::Fill() {
  while (bits_ <= 56) {
    if (stopped_) {
      // The cache is already zero below its readable bits, so only the counts rise: from 41 bits,
      // 16 zeros make 57.
      const int zeros = (64 - bits_) & ~7;
      bits_ += zeros;
      padding_ += zeros;
      return;
    }
    if (end_ - next_ >= 8) {
      const uint64_t word = LoadBigEndian64(next_);
      // No byte of the word is 0xFF: take as many whole bytes as fit.
      const uint64_t inverted = ~word;
      if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
        const int bytes = (64 - bits_) / 8;
        // Bytes not taken are masked off, since later bytes are ORed into that space. Eight bytes
        // are handled apart because a shift by 64 is undefined.
        const uint64_t taken = bytes == 8 ? word : word & ~(~uint64_t{0} >> (8 * bytes));
        cache_ |= taken >> bits_;
        bits_ += 8 * bytes;
        next_ += bytes;
        return;
      }
    }
    if (next_ == end_) {
      stopped_ = true;
      continue;
    }
    uint8_t byte = *next_;
    if (byte == 0xFF) {
      const uint8_t* after = next_ + 1;
      while (after < end_ && *after == 0xFF) ++after;  // fill bytes before a marker
      if (after == end_ || *after != 0x00) {
        next_ = after - 1;  // the 0xFF of the marker, or the last byte
        stopped_ = true;
        continue;
      }
      next_ = after + 1;  // a stuffed zero
    } else {
      ++next_;
    }
    cache_ |= uint64_t{byte} << (56 - bits_);
    bits_ += 8;
  }
}

void JpegBitReader::Restart() {
  cache_ = 0;
  bits_ = 0;
  padding_ = 0;
  const uint8_t* position = next_;
  for (;;) {
    position = static_cast<const uint8_t*>(std::memchr(position, 0xFF, end_ - position));
    if (!position) {
      next_ = end_;
      stopped_ = true;
      return;
    }
    const uint8_t* after = position + 1;
    while (after < end_ && *after == 0xFF) ++after;
    if (after == end_) {
      next_ = end_;
      stopped_ = true;
      return;
    }
    // A stuffed zero means that the 0xFF was data, so the search goes on.
    if (*after != 0x00) {
      if (*after >= 0xD0 && *after <= 0xD7) {
        next_ = after + 1;
        stopped_ = false;
      } else {
        // Another marker is left for the marker search, and the reader keeps supplying zeros.
        next_ = after - 1;
        stopped_ = true;
      }
      return;
    }
    position = after + 1;
  }
}

}  // namespace zorik::jpeg
