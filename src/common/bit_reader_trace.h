// The syntax trace of the fuzzing build: every read of a bit reader, by the buffer it reads, so
// that a fuzzer can find a syntax element in its input and write another value in its place.
// Only a build with ZORIK_SYNTAX_TRACE records; the readers of other builds carry no trace.
#pragma once

#include <cstddef>
#include <cstdint>
#ifdef ZORIK_SYNTAX_TRACE
#include <vector>
#endif

namespace zorik {

enum class SyntaxKind : uint8_t {
  kBits,   // u(n)
  kFlag,   // u(1)
  kUe,     // ue(v)
  kSe,     // se(v)
  kAlign,  // the bits skipped up to the next byte
};

#ifdef ZORIK_SYNTAX_TRACE

// One read. `min` and `max` are the range the parser checked, where it checked one. `site` is
// where in the parser the read was made: one element of the syntax, or one in each turn of a loop.
struct TracedRead {
  uintptr_t site;
  uint32_t position;  // in bits, from the buffer's start
  uint32_t length;    // in bits
  SyntaxKind kind;
  bool ranged;
  int64_t value;  // the bits, the code number (UINT32_MAX for an invalid one), or the signed value
  int64_t min, max;
};

// The reads of one parse of one buffer, with the buffer's bytes as far as they were read.
struct TracedBuffer {
  const uint8_t* data;
  size_t size;
  std::vector<uint8_t> bytes;
  std::vector<TracedRead> reads;
};

class SyntaxTrace {
 public:
  // Enough for the headers of a long input; a core's macroblock layer fills the rest.
  static constexpr size_t kMaxBuffers = 4096;
  static constexpr size_t kMaxReadsPerBuffer = 4096;
  static constexpr size_t kMaxBytesPerBuffer = 1 << 16;

  void Clear() { buffers_.clear(); }
  const std::vector<TracedBuffer>& Buffers() const { return buffers_; }

  // Takes the read's site from its caller, so it is never inlined.
  [[gnu::noinline]] void Record(const uint8_t* data, size_t size, size_t position, size_t length,
                                SyntaxKind kind, int64_t value, bool ranged = false,
                                int64_t min = 0, int64_t max = 0);

 private:
  TracedBuffer* Open(const uint8_t* data, size_t size, size_t position);

  std::vector<TracedBuffer> buffers_;
};

// The trace that the calling thread's readers record into; null for none. Other threads'
// readers do not record.
void SyntaxTrace_Start(SyntaxTrace* trace);
void SyntaxTrace_Stop();

extern thread_local SyntaxTrace* tracing;

// Inlined, like the readers that call it, so that each read is made at its own site.
[[gnu::always_inline]] inline void SyntaxTrace_Read(const uint8_t* data, size_t size,
                                                    size_t position, size_t length, SyntaxKind kind,
                                                    int64_t value, bool ranged = false,
                                                    int64_t min = 0, int64_t max = 0) {
  if (tracing) [[unlikely]] {
    tracing->Record(data, size, position, length, kind, value, ranged, min, max);
  }
}

// Where a reader's read is inlined into the parser in the tracing build, so that it has a site.
#define ZORIK_TRACED_INLINE [[gnu::always_inline]] inline

#else

#define ZORIK_TRACED_INLINE inline

#endif

}  // namespace zorik
