#include "common/bit_reader_trace.h"

#include <algorithm>

namespace zorik {

thread_local SyntaxTrace* tracing = nullptr;

void SyntaxTrace_Start(SyntaxTrace* trace) { tracing = trace; }
void SyntaxTrace_Stop() { tracing = nullptr; }

// A read goes on the parse of its buffer that it continues; a read at or before that parse's last
// one starts a new parse.
TracedBuffer* SyntaxTrace::Open(const uint8_t* data, size_t size, size_t position) {
  constexpr size_t kLookBack = 4;
  for (size_t i = buffers_.size(); i > 0 && buffers_.size() - i < kLookBack; --i) {
    TracedBuffer& buffer = buffers_[i - 1];
    if (buffer.data != data || buffer.size != size) continue;
    const TracedRead& last = buffer.reads.back();
    if (position >= size_t{last.position} + last.length) return &buffer;
    break;
  }
  if (buffers_.size() >= kMaxBuffers) return nullptr;
  buffers_.push_back({data, size, {}, {}});
  return &buffers_.back();
}

void SyntaxTrace::Record(const uint8_t* data, size_t size, size_t position, size_t length,
                         SyntaxKind kind, int64_t value, bool ranged, int64_t min, int64_t max) {
  const size_t end = position + length;
  if (!data || end > 8 * std::min(size, kMaxBytesPerBuffer)) return;
  TracedBuffer* buffer = Open(data, size, position);
  if (!buffer || buffer->reads.size() >= kMaxReadsPerBuffer) return;
  // The bytes as far as the read and somewhat beyond, in steps that double: the reader is on
  // them now, and they are not written while it reads them.
  const size_t bytes = (end + 7) / 8, copied = buffer->bytes.size();
  if (copied < bytes) {
    const size_t step = std::max({bytes, 2 * copied, size_t{256}});
    buffer->bytes.insert(buffer->bytes.end(), data + copied,
                         data + std::min({step, size, kMaxBytesPerBuffer}));
  }
  const auto site = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  buffer->reads.push_back({site, static_cast<uint32_t>(position), static_cast<uint32_t>(length),
                           kind, ranged, value, min, max});
}

}  // namespace zorik
