// Fails each allocation and each thread start of a handle's life in turn. Every call must return
// a result (a null handle from Zorik_New), nothing may be thrown out of the library, and what it
// took with operator new and posix_memalign must all be given back.
//
// The program replaces operator new and interposes posix_memalign, free and pthread_create, so it
// is built only without sanitizers and only where the dynamic linker lets the program interpose
// (glibc, whose own free it calls).
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/stream_table.h"
#include "zorik/zorik.h"

namespace {

std::atomic<long> countdown{-1};  // the number of allocations to let through; -1: all
std::atomic<long> liveBlocks{0};  // taken with operator new and not yet deleted
std::atomic<long> liveBytes{0};   // in those and in the live aligned blocks
std::atomic<bool> failed{false};
std::atomic<long> allocations{0};  // made with operator new or posix_memalign, all told

// The aligned blocks that posix_memalign gave and free has not yet taken back. There are few at a
// time, and free looks through them without allocating.
class AlignedBlocks {
 public:
  void Add(void* block, size_t size) {
    Lock lock(busy_);
    if (count_ < std::size(blocks_)) blocks_[count_++] = {block, size};
  }
  // The size asked for the block, or 0 when it was not one of them.
  size_t Remove(void* block) {
    Lock lock(busy_);
    for (size_t i = 0; i < count_; ++i) {
      if (blocks_[i].block == block) {
        const size_t size = blocks_[i].size;
        blocks_[i] = blocks_[--count_];
        return size;
      }
    }
    return 0;
  }
  size_t Count() {
    Lock lock(busy_);
    return count_;
  }

 private:
  struct Lock {
    explicit Lock(std::atomic_flag& flag) : flag_(flag) {
      while (flag_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Lock() { flag_.clear(std::memory_order_release); }
    std::atomic_flag& flag_;
  };
  struct Block {
    void* block;
    size_t size;
  };
  std::atomic_flag busy_;
  Block blocks_[4096] = {};
  size_t count_ = 0;
};
AlignedBlocks alignedBlocks;

bool FailThisOne() {
  if (countdown.load() < 0) return false;
  if (countdown.fetch_sub(1) != 0) return false;
  failed = true;
  return true;
}

// Each block carries the size asked for in front of it, which keeps operator new's alignment.
constexpr size_t kHead = alignof(std::max_align_t);

void* Take(size_t size) {
  auto* block = static_cast<uint8_t*>(std::malloc(size + kHead));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  ++allocations;
  ++liveBlocks;
  liveBytes += static_cast<long>(size);
  return block + kHead;
}

void Give(void* block) {
  if (!block) return;
  uint8_t* head = static_cast<uint8_t*>(block) - kHead;
  --liveBlocks;
  liveBytes -= static_cast<long>(*reinterpret_cast<size_t*>(head));
  std::free(head);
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

extern "C" void __libc_free(void* block);

extern "C" [[gnu::visibility("default")]] int posix_memalign(void** block, size_t alignment,
                                                             size_t size) {
  using Real = int (*)(void**, size_t, size_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_memalign"));
  if (FailThisOne()) return ENOMEM;
  const int result = real(block, alignment, size);
  if (result == 0) {
    ++allocations;
    alignedBlocks.Add(*block, size);
    liveBytes += static_cast<long>(size);
  }
  return result;
}

extern "C" [[gnu::visibility("default")]] void free(void* block) {
  if (block) liveBytes -= static_cast<long>(alignedBlocks.Remove(block));
  __libc_free(block);
}

extern "C" [[gnu::visibility("default")]] int pthread_create(pthread_t* thread,
                                                             const pthread_attr_t* attributes,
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

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The calls of a stream of tests/data, with their frame types (a list of lengths alone makes the
// first call a key frame), or for a name ending in .jpg that one picture.
void Load(Stream& stream) {
  const std::string base = std::string(ZORIK_TEST_DATA) + "/" + stream.name;
  if (base.ends_with(".jpg")) {
    stream.calls.push_back({ReadFile(base), ZORIK_FRAME_KEY});
    return;
  }
  const zorik::test::StreamTable table = zorik::test::LoadStreamTable(base);
  for (size_t i = 0; i < table.calls.size(); ++i) {
    const uint32_t frameType = table.calls[i].frameType;
    stream.calls.push_back({table.CallBytes(i), frameType ? frameType
                                                : i == 0  ? ZORIK_FRAME_KEY
                                                          : ZORIK_FRAME_OTHER});
  }
}

ZorikInputFrame Record(const Stream& stream, const Stream::Call& call) {
  ZorikInputFrame input{};
  input.data = call.data.data();
  input.length = static_cast<uint32_t>(call.data.size());
  input.codecType = stream.codecType;
  input.frameType = call.frameType;
  input.width = stream.width;
  input.height = stream.height;
  return input;
}

// Plays the stream; returns the pictures that it gave.
uint32_t Play(void* handle, const Stream& stream, CountingSink& sink) {
  uint32_t pictures = 0;
  sink.pictures = 0;
  for (const Stream::Call& call : stream.calls) {
    const ZorikInputFrame input = Record(stream, call);
    ZorikOutputFrame output{};
    const bool failedBefore = failed;
    const int32_t result = Zorik_DecodeFrame(handle, &input, &output);
    if (failed && !failedBefore) {
      EXPECT_EQ(result, ZORIK_E_NO_MEMORY) << "the call whose allocation or thread start failed";
    }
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
  const size_t alignedBefore = alignedBlocks.Count();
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
  EXPECT_EQ(alignedBlocks.Count(), alignedBefore) << "aligned blocks kept after it was deleted";
  return failed;
}

TEST(AllocationFailure, EveryFailedAllocationAndThreadStartIsReported) {
  Stream streams[] = {
      {"hevc/encoder-17-smallest", ZORIK_CODEC_HEVC, 64, 64, 1, {}},
      {"hevc/encoder-03-p", ZORIK_CODEC_HEVC, 128, 96, 2, {}},
      {"h264/03-p-cavlc", ZORIK_CODEC_H264, 128, 96, 2, {}},
      {"privavc/bilinear", ZORIK_CODEC_TYPE1, 112, 80, 1, {}},
      {"t6/01-vlc-intra-8x8", ZORIK_CODEC_TYPE6, 80, 64, 1, {}},
      {"h264/05-b-spatial", ZORIK_CODEC_H264, 128, 96, 1, {}},
      {"h264/04-p-cabac", ZORIK_CODEC_H264, 128, 96, 4, {}},
      {"mpeg2/10-mixed-176x144", ZORIK_CODEC_MPEG2, 176, 144, 1, {}},
      {"fuzz/mpeg4-p", ZORIK_CODEC_MPEG4, 128, 96, 1, {}},
      {"jpeg/hidden.jpg", ZORIK_CODEC_JPEG, 0, 0, 1, {}},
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

// Once a stream has been seen, no picture but a key frame allocates: neither the front nor a core
// takes memory a picture, on one thread or several.
TEST(Memory, PicturesOtherThanKeyFramesAllocateNothing) {
  Stream streams[] = {
      {"h264/03-p-cavlc", ZORIK_CODEC_H264, 128, 96, 1, {}},
      {"h264/03-p-cavlc", ZORIK_CODEC_H264, 128, 96, 2, {}},
      {"hevc/encoder-03-p", ZORIK_CODEC_HEVC, 128, 96, 1, {}},
      {"hevc/encoder-03-p", ZORIK_CODEC_HEVC, 128, 96, 8, {}},
  };
  CountingSink sink;
  for (Stream& stream : streams) {
    Load(stream);
    ASSERT_FALSE(stream.calls.empty()) << stream.name;
    SCOPED_TRACE(std::string(stream.name) + " on " + std::to_string(stream.threads) + " threads");
    void* handle = Zorik_New();
    const ZorikConfig config{.threads = stream.threads, .sink = &sink};
    ASSERT_EQ(Zorik_SetConfig(handle, &config), ZORIK_OK);
    // The first pass lets the library's copies of the input grow. A full ring takes the unit
    // again later, so that both passes give each unit the same slot.
    for (const bool counted : {false, true}) {
      for (size_t i = 0; i < stream.calls.size(); ++i) {
        const Stream::Call& call = stream.calls[i];
        const ZorikInputFrame input = Record(stream, call);
        ZorikOutputFrame output{};
        const long before = allocations.load();
        int32_t result;
        while ((result = Zorik_DecodeFrame(handle, &input, &output)) == ZORIK_E_BUSY) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const long made = allocations.load() - before;
        EXPECT_EQ(result, ZORIK_OK) << "call " << i;
        if (counted && call.frameType != ZORIK_FRAME_KEY) {
          EXPECT_EQ(made, 0) << "call " << i;
        }
      }
      Zorik_ResetModule(handle);
    }
    Zorik_Delete(handle);
  }
}

// One handle plays small streams of every codec in turn, on one thread and on several, until it
// has given 100,000 pictures. Once every stream has been seen, what the library holds between two
// streams must not grow.
TEST(Memory, StaysFlatOverAHundredThousandPicturesWithStreamChanges) {
  Stream streams[] = {
      {"h264/19-smallest", ZORIK_CODEC_H264, 64, 64, 1, {}},
      {"hevc/encoder-17-smallest", ZORIK_CODEC_HEVC, 64, 64, 1, {}},
      {"jpeg/hidden.jpg", ZORIK_CODEC_JPEG, 0, 0, 1, {}},
      {"h264/02-hidden-modes", ZORIK_CODEC_H264, 96, 64, 2, {}},
      {"t6/01-vlc-intra-8x8", ZORIK_CODEC_TYPE6, 80, 64, 1, {}},
      {"mpeg2/08-unaligned-size", ZORIK_CODEC_MPEG2, 150, 102, 1, {}},
      {"hevc/crafted-26-wavefronts", ZORIK_CODEC_HEVC, 104, 72, 3, {}},
      {"privavc/bilinear", ZORIK_CODEC_TYPE1, 112, 80, 1, {}},
      {"fuzz/mpeg4-p", ZORIK_CODEC_MPEG4, 128, 96, 1, {}},
  };
  for (Stream& stream : streams) {
    Load(stream);
    ASSERT_FALSE(stream.calls.empty()) << stream.name;
  }
  CountingSink sink;
  void* handle = Zorik_New();
  ASSERT_NE(handle, nullptr);
  uint64_t pictures = 0;
  int rounds = 0;
  long afterSecondRound = 0, most = 0;
  while (pictures < 100'000) {
    for (const Stream& stream : streams) {
      const ZorikConfig config{.threads = stream.threads, .sink = &sink};
      ASSERT_EQ(Zorik_SetConfig(handle, &config), ZORIK_OK);
      const uint32_t given = Play(handle, stream, sink);
      ASSERT_GT(given, 0u) << stream.name << " in round " << rounds;
      pictures += given;
    }
    ++rounds;
    if (rounds == 2) afterSecondRound = liveBytes.load();
    if (rounds > 2) most = std::max(most, liveBytes.load());
  }
  EXPECT_LE(most, afterSecondRound) << "bytes held between streams grew";
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "%llu pictures in %d rounds of %zu streams; held between rounds: %ld bytes after the "
      "second, at most %ld after; largest resident size %ld KB\n",
      static_cast<unsigned long long>(pictures), rounds, std::size(streams), afterSecondRound, most,
      usage.ru_maxrss);
  Zorik_Delete(handle);
}

}  // namespace
