// Fails each thread start of a threaded create in turn, frame threads and row workers alike. The
// create must give CODEC_E_MEMORY and no handle, and every thread it had started must have ended.
//
// The program interposes pthread_create, so it is built only without sanitizers and only where
// the dynamic linker lets the program interpose.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "gtest/gtest.h"
#include "hevc/decoder.h"
#include "support/core_memory.h"

namespace {

std::atomic<int> startsToAllow{-1};  // -1: every start succeeds
std::atomic<int> running{0};

struct Start {
  void* (*body)(void*);
  void* argument;
};

void* CountedBody(void* start) {
  const Start copy = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  void* result = copy.body(copy.argument);
  --running;
  return result;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int pthread_create(pthread_t* thread,
                                                             const pthread_attr_t* attributes,
                                                             void* (*body)(void*), void* argument) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  if (startsToAllow.load() == 0) return EAGAIN;
  if (startsToAllow.load() > 0) --startsToAllow;
  ++running;
  const int result = real(thread, attributes, CountedBody, new Start{body, argument});
  if (result != 0) --running;
  return result;
}

namespace zorik {
namespace {

struct Layout {
  const char* reason;
  uint32_t threads;
  uint32_t threadingMode;
};

const Layout kLayouts[] = {
    {"two frame threads", 2, 0},
    {"eight frame threads", 8, 0},
    {"one picture decoder with two row workers", 2, 1},
    {"two picture decoders with four row workers each", 8, 1},
};

TEST(HevcThreadStart, AFailedStartEndsTheStartedThreadsAndLeavesNoHandle) {
  const HevcStreamParams stream{.maxDpb = 2, .highBitDepth = 0, .log2CtbSize = 4};
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.reason);
    for (int allowed = 0;; ++allowed) {
      test::CoreMemory memory(64, 64, &stream, layout.threads);
      memory.params.threadingMode = layout.threadingMode;
      startsToAllow = allowed;
      const CodecResult result = memory.Create(HevcDec_GetMemSize, HevcDec_Create);
      startsToAllow = -1;
      if (result == CODEC_OK) {
        EXPECT_GT(allowed, 0);
        EXPECT_EQ(HevcDec_Destroy(memory.handle), CODEC_OK);
        EXPECT_EQ(running.load(), 0);
        break;
      }
      EXPECT_EQ(result, CODEC_E_MEMORY) << allowed << " starts allowed";
      EXPECT_EQ(memory.handle, nullptr);
      EXPECT_EQ(running.load(), 0) << allowed << " starts allowed";
      ASSERT_LT(allowed, 16) << "more thread starts than the layout needs";
    }
  }
}

}  // namespace
}  // namespace zorik
