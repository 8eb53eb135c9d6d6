/*
 * Fills aligned buffers with seeded random values for a kernel run, and afterwards compares two
 * runs byte by byte. Buffers are recorded in the order they are drawn and paired by that index, so
 * both runs must draw the same sizes in the same order.
 */
#include "support/kernel_check.h"

#include <algorithm>

#include "platform/memory.h"

namespace zorik::test {

void* KernelTrial::Allocate(size_t size, size_t elementSize) {
  void* bytes = QB_Aligned_Malloc(static_cast<uint32_t>(size), 64);
  buffers_.push_back({{bytes, QB_Aligned_Free}, size, elementSize});
  return bytes;
}

std::vector<int> KernelTrial::Draw(size_t count, int low, int high, Texture texture) {
  // One draw in three takes the extremes, the others noise; kSmooth has to be asked for.
  if (texture == Texture::kAny) texture = Int(0, 2) == 0 ? Texture::kExtremes : Texture::kNoise;
  std::vector<int> values(count);
  if (texture == Texture::kSmooth) {
    const int level = Int(0, 3) == 0 ? (Flag() ? low : high) : Int(low, high);
    // For 0 to 255 the base is 1 and the shift makes the spread 1, 2, 4, 8 or 16. Narrower ranges
    // also start from 1.
    const int spread = std::max(1, (high - low + 1) / 256) << Int(0, 4);
    for (int& value : values) value = std::clamp(level + Int(-spread, spread), low, high);
  } else if (texture == Texture::kExtremes) {
    for (int& value : values) value = Flag() ? low : high;
  } else {
    for (int& value : values) value = Int(low, high);
  }
  return values;
}

testing::AssertionResult KernelTrial::Matches(const KernelTrial& expected) const {
  if (buffers_.size() != expected.buffers_.size()) {
    return testing::AssertionFailure() << "the two runs drew different buffers";
  }
  for (size_t i = 0; i < buffers_.size(); ++i) {
    const auto* got = static_cast<const uint8_t*>(buffers_[i].bytes.get());
    const auto* want = static_cast<const uint8_t*>(expected.buffers_[i].bytes.get());
    const size_t size = std::min(buffers_[i].size, expected.buffers_[i].size);
    // This is a byte offset; dividing it by the element size gives the index reported below.
    const size_t at = std::mismatch(got, got + size, want).first - got;
    if (at == size) continue;
    return testing::AssertionFailure()
           << "buffer " << i << ", element " << at / buffers_[i].elementSize << ": byte "
           << +got[at] << ", expected " << +want[at];
  }
  return testing::AssertionSuccess();
}

}  // namespace zorik::test
