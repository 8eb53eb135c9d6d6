// The record a host hands in with one access unit.
#pragma once

#include <cstdint>
#include <vector>

#include "zorik/zorik.h"

namespace zorik::test {

inline ZorikInputFrame UnitRecord(const std::vector<uint8_t>& bytes, int32_t codecType,
                                  uint32_t frameType, uint16_t width, uint16_t height) {
  ZorikInputFrame input{};
  input.data = bytes.data();
  input.length = static_cast<uint32_t>(bytes.size());
  input.codecType = codecType;
  input.frameType = frameType;
  input.width = width;
  input.height = height;
  return input;
}

}  // namespace zorik::test
