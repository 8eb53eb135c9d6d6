// The framing of the data that some streams hide in their coefficients or prediction modes.
#pragma once

#include <cstdint>
#include <cstring>

namespace zorik {

// A view of a four-byte tag, a little-endian 16-bit payload length and the payload.
class HiddenDataBlock {
 public:
  static constexpr uint32_t kHeadSize = 6;

  // `bytes` holds at least kHeadSize bytes.
  explicit HiddenDataBlock(const uint8_t* bytes) : bytes_(bytes) {}

  bool HasPrimaryTag() const { return std::memcmp(bytes_, "QWMI", 4) == 0; }
  bool HasTag() const { return HasPrimaryTag() || std::memcmp(bytes_, "ZUVO", 4) == 0; }

  uint32_t PayloadLength() const { return bytes_[4] | bytes_[5] << 8; }
  uint32_t TotalLength() const { return kHeadSize + PayloadLength(); }
  const uint8_t* Payload() const { return bytes_ + kHeadSize; }

 private:
  const uint8_t* bytes_;
};

}  // namespace zorik
