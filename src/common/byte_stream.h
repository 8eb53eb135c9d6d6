// Start codes and emulation prevention (H.264 Annex B and 7.4.1, H.265 likewise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zorik {

inline constexpr size_t kStartCodeSize = 3;

// The first offset, at or after `from`, of the bytes 00 00 01; `size` when there is none.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from = 0);

// Removes, in place, every 0x03 behind exactly two zero bytes, and returns how many there were.
// As far as `positions` has room, it receives for each the new offset of the byte that followed.
size_t RemoveEmulationPrevention(uint8_t* data, size_t size, std::span<uint32_t> positions = {});

}  // namespace zorik
