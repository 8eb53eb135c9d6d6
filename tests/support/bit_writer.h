// Writes the hand-made headers and slices of the tests.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorik::test {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BitWriter {
 public:
  BitWriter& Put(uint64_t value, int count) {
    while (count-- > 0) {
      if (position_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= (value >> count & 1) << (7 - position_++ % 8);
    }
    return *this;
  }

  BitWriter& Flag(bool value) { return Put(value, 1); }

  // A code as a standard prints it, such as "0000 101".
  BitWriter& Code(std::string_view digits) {
    for (const char digit : digits) {
      if (digit != ' ') Flag(digit == '1');
    }
    return *this;
  }

  BitWriter& Ue(uint64_t value) {
    const int width = static_cast<int>(std::bit_width(value + 1));
    return Put(0, width - 1).Put(value + 1, width);
  }

  BitWriter& Se(int64_t value) { return Ue(value > 0 ? 2 * value - 1 : -2 * value); }

  BitWriter& Align() { return Put(0, static_cast<int>(-position_ % 8)); }
  BitWriter& TrailingBits() { return Flag(true).Align(); }

  size_t Position() const { return position_; }
  const Bytes& Data() const { return bytes_; }

  // The bytes so far as a NAL unit: behind a four-byte start code, with emulation prevention.
  Bytes NalUnit() const {
    Bytes unit = {0, 0, 0, 1};
    int zeros = 0;
    for (const uint8_t byte : bytes_) {
      if (zeros == 2 && byte <= 3) {
        unit.push_back(3);
        zeros = 0;
      }
      unit.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
  }

 private:
  Bytes bytes_;
  size_t position_ = 0;
};

}  // namespace zorik::test
