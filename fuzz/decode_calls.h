// The harness that plays a sequence of calls through the exported functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorik::fuzz {

// Starts each record of calls. Chosen to be rare in compressed streams.
inline constexpr uint8_t kMarker[4] = {0xF0, 'Z', 'K', 0x0F};

// The codecs in the order of the input's first byte.
inline constexpr const char* kCodecNames[] = {"type1", "mpeg2", "mpeg4", "jpeg",
                                              "hevc",  "type6", "h264"};

// The index of a codec's name, or -1.
int CodecIndex(const char* name);

// Plays one input. A pinned codec (an index, or -1 for none) overrides the input's first byte.
void DecodeCalls(const uint8_t* data, size_t size, int pinnedCodec);

}  // namespace zorik::fuzz
