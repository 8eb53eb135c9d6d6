// The libFuzzer entry points. ZORIK_FUZZ_CODEC (a name of kCodecNames) pins the codec of the
// exported functions' harness; built with ZORIK_FUZZ_HEVC_CORE, the program drives the HEVC core.
#include <cstdio>
#include <cstdlib>

#include "fuzz/decode_calls.h"
#include "fuzz/hevc_core.h"

#ifndef ZORIK_FUZZ_HEVC_CORE
namespace {
int pinnedCodec = -1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* name = std::getenv("ZORIK_FUZZ_CODEC")) {
    pinnedCodec = zorik::fuzz::CodecIndex(name);
    if (pinnedCodec < 0) {
      std::fprintf(stderr, "ZORIK_FUZZ_CODEC: no codec %s\n", name);
      std::exit(2);
    }
  }
  return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef ZORIK_FUZZ_HEVC_CORE
  zorik::fuzz::DecodeHevcCore(data, size);
#else
  zorik::fuzz::DecodeCalls(data, size, pinnedCodec);
#endif
  return 0;
}
