// Fails each allocation and each thread start of a handle's life in turn. Every call must return
// a result (a null handle from Zorik_New), nothing may be thrown out of the library, and what it
// took with operator new must all be given back.
//
// The program replaces operator new and interposes posix_memalign and pthread_create, so it is
// built only without sanitizers and only where the dynamic linker lets the program interpose.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/stream_table.h"
#include "zorik/zorik.h"

namespace {

std::atomic<long> countdown{-1};  // the number of allocations to let through; -1: all
std::atomic<long> liveBlocks{0};  // taken with operator new and not yet deleted
std::atomic<bool> failed{false};

bool FailThisOne() {
  if (countdown.load() < 0) return false;
  if (countdown.fetch_sub(1) != 0) return false;
  failed = true;
  return true;
}

void* Take(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (block) ++liveBlocks;
  return block;
}

void Give(void* block) {
  if (!block) return;
  --liveBlocks;
  std::free(block);
}

}  // namespace

void* operator new(size_t size) {
  void* block = FailThisOne() ? nullptr : Take(size);
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return FailThisOne() ? nullptr : Take(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return FailThisOne() ? nullptr : Take(size);
}
void operator delete(void* block) noexcept { Give(block); }
void operator delete[](void* block) noexcept { Give(block); }
void operator delete(void* block, size_t) noexcept { Give(block); }
void operator delete[](void* block, size_t) noexcept { Give(block); }

extern "C" int posix_memalign(void** block, size_t alignment, size_t size) {
  using Real = int (*)(void**, size_t, size_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_memalign"));
  return FailThisOne() ? ENOMEM : real(block, alignment, size);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*body)(void*), void* argument) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  return FailThisOne() ? EAGAIN : real(thread, attributes, body, argument);
}

namespace {

class CountingSink final : public Tenvo::IZRDecodeSink {
 public:
  void OnStatus(uint32_t) override {}
  void OnIdle() override {}
  void OnPicture(const ZorikOutputFrame* output, const ZorikInputFrame*) override {
    pictures += output->pictureCount;
  }
  std::atomic<uint32_t> pictures{0};
};

struct Stream {
  const char* name;
  int32_t codecType;
  uint16_t width, height;
  uint32_t threads;
  struct Call {
    std::vector<uint8_t> data;
    uint32_t frameType;
  };
  std::vector<Call> calls;
};

// The calls of a stream of tests/data, with their frame types.
void Load(Stream& stream) {
  const zorik::test::StreamTable table =
      zorik::test::LoadStreamTable(std::string(ZORIK_TEST_DATA) + "/" + stream.name);
  for (size_t i = 0; i < table.calls.size(); ++i) {
    stream.calls.push_back({table.CallBytes(i), table.calls[i].frameType});
  }
}

// Plays the stream; returns the pictures that it gave.
uint32_t Play(void* handle, const Stream& stream, CountingSink& sink) {
  uint32_t pictures = 0;
  sink.pictures = 0;
  for (const Stream::Call& call : stream.calls) {
    ZorikInputFrame input{};
    input.data = call.data.data();
    input.length = static_cast<uint32_t>(call.data.size());
    input.codecType = stream.codecType;
    input.frameType = call.frameType;
    input.width = stream.width;
    input.height = stream.height;
    ZorikOutputFrame output{};
    const int32_t result = Zorik_DecodeFrame(handle, &input, &output);
    EXPECT_TRUE(result == ZORIK_OK || result == ZORIK_E_NO_MEMORY ||
                result == ZORIK_E_NEED_KEY_FRAME || result == ZORIK_E_STREAM ||
                result == ZORIK_E_BUSY || result == ZORIK_E_CODEC_REFUSED)
        << "result " << result;
    if (result == ZORIK_OK) pictures += output.pictureCount;
  }
  Zorik_ResetModule(handle);
  return pictures + sink.pictures;
}

// Plays the stream with one allocation or thread start failed, then again with none on the same
// handle, which must then deliver. Returns whether one was failed.
bool PlayFailing(const Stream& stream, long allowed, CountingSink& sink) {
  const long before = liveBlocks.load();
  failed = false;
  countdown = allowed;
  void* handle = Zorik_New();
  if (handle) {
    const ZorikConfig config{.threads = stream.threads, .sink = &sink};
    const int32_t configured = Zorik_SetConfig(handle, &config);
    EXPECT_TRUE(configured == ZORIK_OK || configured == ZORIK_E_NO_MEMORY);
    Play(handle, stream, sink);
    countdown = -1;
    if (configured != ZORIK_OK) Zorik_SetConfig(handle, &config);
    EXPECT_GT(Play(handle, stream, sink), 0u) << "after failing allocation " << allowed;
  }
  countdown = -1;
  Zorik_Delete(handle);
  EXPECT_EQ(liveBlocks.load(), before) << "blocks kept after the handle was deleted";
  return failed;
}

TEST(AllocationFailure, EveryFailedAllocationAndThreadStartIsReported) {
  Stream streams[] = {
      {"hevc/encoder-17-smallest", ZORIK_CODEC_HEVC, 64, 64, 1, {}},
      {"hevc/encoder-03-p", ZORIK_CODEC_HEVC, 128, 96, 2, {}},
      {"h264/03-p-cavlc", ZORIK_CODEC_H264, 128, 96, 2, {}},
      {"privavc/bilinear", ZORIK_CODEC_TYPE1, 112, 80, 1, {}},
      {"t6/01-vlc-intra-8x8", ZORIK_CODEC_TYPE6, 80, 64, 1, {}},
  };
  CountingSink sink;
  for (Stream& stream : streams) {
    Load(stream);
    ASSERT_FALSE(stream.calls.empty()) << stream.name;
    SCOPED_TRACE(std::string(stream.name) + " on " + std::to_string(stream.threads) + " threads");
    long allowed = 0;
    while (allowed < 20000 && PlayFailing(stream, allowed, sink)) ++allowed;
    EXPECT_GT(allowed, 0);
  }
}

}  // namespace
