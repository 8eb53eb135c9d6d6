// The libFuzzer entry points. ZORIK_FUZZ_CODEC (a name of kCodecNames) pins the codec.
#include <cstdio>
#include <cstdlib>

#include "fuzz/decode_calls.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorik::fuzz::DecodeCalls(data, size, pinnedCodec);
  return 0;
}
