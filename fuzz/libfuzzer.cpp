// The libFuzzer entry points. ZORIK_FUZZ_CODEC (a name of kCodecNames) pins the codec of the
// exported functions' harness; built with ZORIK_FUZZ_HEVC_CORE, the program drives the HEVC core,
// and built with ZORIK_FUZZ_SYNTAX, it mutates syntax elements beside bytes.
#include <cstdio>
#include <cstdlib>

#include "fuzz/decode_calls.h"
#include "fuzz/hevc_core.h"
#ifdef ZORIK_FUZZ_SYNTAX
#include <unistd.h>

#include <optional>

#include "fuzz/syntax_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);
#endif

#ifndef ZORIK_FUZZ_HEVC_CORE
namespace {
int pinnedCodec = -1;
#ifdef ZORIK_FUZZ_SYNTAX
std::optional<zorik::fuzz::SyntaxMutator> mutator;
#endif
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* name = std::getenv("ZORIK_FUZZ_CODEC")) {
    pinnedCodec = zorik::fuzz::CodecIndex(name);
    if (pinnedCodec < 0) {
      std::fprintf(stderr, "ZORIK_FUZZ_CODEC: no codec %s\n", name);
      std::exit(2);
    }
  }
#ifdef ZORIK_FUZZ_SYNTAX
  // The input a mutation plays while it rewrites; scripts/fuzz keeps it where it ended the process.
  static char trial[48];
  std::snprintf(trial, sizeof(trial), "syntax-trial-%d", static_cast<int>(getpid()));
  mutator.emplace(pinnedCodec, trial);
#endif
  return 0;
}
#endif

#ifdef ZORIK_FUZZ_SYNTAX
// Half the mutations change syntax elements, a quarter change the bytes behind a unit's header,
// which leaves the headers for later syntax mutations; the others, and those of inputs without
// an element or such bytes to change, are libFuzzer's own over the whole input.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  if (seed % 2 == 0) {
    if (const size_t changed = mutator->Mutate(data, size, maxSize, seed / 2)) return changed;
  } else if (seed % 4 == 1) {
    if (const size_t changed =
            mutator->MutateBehindHeaders(data, size, maxSize, LLVMFuzzerMutate, seed / 4)) {
      return changed;
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef ZORIK_FUZZ_HEVC_CORE
  zorik::fuzz::DecodeHevcCore(data, size);
#elif defined(ZORIK_FUZZ_SYNTAX)
  mutator->Play(data, size);
#else
  zorik::fuzz::DecodeCalls(data, size, pinnedCodec);
#endif
  return 0;
}
