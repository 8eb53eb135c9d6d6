// Hands an access unit to the HEVC core through its own interface, as a host does.
#pragma once

#include <chrono>
#include <thread>

#include "hevc/decoder.h"

namespace zorik::test {

// Threads above four round down to an even count. Row workers alone take up to four of them;
// more, or frame threads, decode several pictures at once.
inline bool HasHevcFrameThreads(const CodecCreateParams& params) {
  const uint32_t threads = params.threads > 4 ? params.threads & ~1u : params.threads;
  return threads > 1 && (params.threadingMode == 0 || threads > 4);
}

// Frame threads refuse a unit while the thread whose turn it is still works (CODEC_BUSY, and no
// callback): it is handed in again. With one picture decoder CODEC_BUSY is a stream error, which
// the callback has already reported.
inline CodecResult SubmitToHevc(void* handle, CodecDecodeIo& io, const CodecCreateParams& params) {
  for (;;) {
    const CodecResult result = HevcDec_Decode(handle, &io);
    if (result != CODEC_BUSY || !HasHevcFrameThreads(params)) return result;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

}  // namespace zorik::test
