// The harness that drives the HEVC core through its own interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorik::fuzz {

// Plays one input of the form that hevc_core.cpp describes.
void DecodeHevcCore(const uint8_t* data, size_t size);

}  // namespace zorik::fuzz
