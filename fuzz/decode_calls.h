// The harness that plays a sequence of calls through the exported functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zorik::fuzz {

// Starts each record of calls. Chosen to be rare in compressed streams.
inline constexpr uint8_t kMarker[4] = {0xF0, 'Z', 'K', 0x0F};

// The bytes before the first record: the codec and the handle's or the core's settings.
inline constexpr size_t kHeaderBytes = 6;

// The next record's marker at or after `from`, or `end`.
inline const uint8_t* FindMarker(const uint8_t* from, const uint8_t* end) {
  for (const uint8_t* p = from; p + sizeof(kMarker) <= end; ++p) {
    if (std::memcmp(p, kMarker, sizeof(kMarker)) == 0) return p;
  }
  return end;
}

// Calls play(command, argument, payload, length) for each of the first `maxRecords` records: a
// marker, a command byte, an argument byte and the payload up to the next marker.
template <typename Play>
void ForEachRecord(const uint8_t* data, size_t size, int maxRecords, Play&& play) {
  if (size < kHeaderBytes) return;
  const uint8_t* end = data + size;
  const uint8_t* record = FindMarker(data + kHeaderBytes, end);
  for (int count = 0; record < end && count < maxRecords; ++count) {
    const uint8_t* body = record + sizeof(kMarker);
    if (end - body < 2) break;
    const uint8_t* next = FindMarker(body + 2, end);
    play(body[0], body[1], body + 2, static_cast<size_t>(next - body - 2));
    record = next;
  }
}

// The codecs in the order of the input's first byte.
inline constexpr const char* kCodecNames[] = {"type1", "mpeg2", "mpeg4", "jpeg",
                                              "hevc",  "type6", "h264"};

// The index of a codec's name, or -1.
int CodecIndex(const char* name);

// Plays one input. A pinned codec (an index, or -1 for none) overrides the input's first byte.
// With `oneThread`, the configurations that ask for two to eight threads get one. True where a
// handle decoded on several threads.
bool DecodeCalls(const uint8_t* data, size_t size, int pinnedCodec, bool oneThread = false);

}  // namespace zorik::fuzz
