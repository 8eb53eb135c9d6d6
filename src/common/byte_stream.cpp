/*
 * Searches for 00 00 01 and 00 00 03 with one scan, which tests 16 offsets at a time and finishes
 * byte by byte. Removal looks for the next escape before it closes the gap of the current one, and
 * its moves write only in front of the bytes still to be searched.
 */
#include "common/byte_stream.h"

#include <bit>
#include <cstring>

#include "common/simd.h"

namespace zorik {
namespace {

constexpr uint8_t kStartCodeByte = 1;
constexpr uint8_t kEscapeByte = 3;

// The first offset, at or after `from`, of the bytes 00 00 `third`; `size` when there is none.
size_t FindBehindTwoZeros(const uint8_t* data, size_t size, size_t from, uint8_t third) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(third));
  // Sixteen candidate offsets need 18 bytes, since the last one also looks at the two bytes behind
  // it.
  for (; from + 18 <= size; from += 16) {
    const uint8_t* at = data + from;
    const __m128i firstTwo = _mm_or_si128(simd::Load<16>(at), simd::Load<16>(at + 1));
    const __m128i mismatch = _mm_or_si128(firstTwo, _mm_xor_si128(simd::Load<16>(at + 2), wanted));
    const unsigned hits = _mm_movemask_epi8(_mm_cmpeq_epi8(mismatch, _mm_setzero_si128()));
    if (hits != 0) return from + std::countr_zero(hits);
  }
  for (; from + 3 <= size; ++from) {
    if (data[from] == 0 && data[from + 1] == 0 && data[from + 2] == third) return from;
  }
  return size;
}

// The offset of the first emulation-prevention byte whose zeros lie at or after `from`.
size_t FindEscape(const uint8_t* data, size_t size, size_t from) {
  for (size_t at = from; (at = FindBehindTwoZeros(data, size, at, kEscapeByte)) < size; at += 3) {
    // In 00 00 00 03 the match at offset 1 follows another zero and is passed over. Bytes before
    // `from` do not count.
    if (at == from || data[at - 1] != 0) return at + 2;
  }
  return size;
}

}  // namespace

size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
  return FindBehindTwoZeros(data, size, from, kStartCodeByte);
}

size_t RemoveEmulationPrevention(uint8_t* data, size_t size, std::span<uint32_t> positions) {
  size_t removed = 0;
  for (size_t escape = FindEscape(data, size, 0); escape < size; ++removed) {
    const size_t next = FindEscape(data, size, escape + 1);
    // In 00 00 03 01 00 00 03 02 the first move takes three bytes to offset 2 and the second takes
    // one to offset 5, which are also the two positions.
    std::memmove(data + escape - removed, data + escape + 1, next - escape - 1);
    if (removed < positions.size()) positions[removed] = static_cast<uint32_t>(escape - removed);
    escape = next;
  }
  return removed;
}

}  // namespace zorik
