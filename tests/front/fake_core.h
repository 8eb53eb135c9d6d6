// A core that the tests script through the bytes of each access unit, behind the adapter
// interface of the front.
//
// A unit is a command byte, then for key frames the coded size (two little-endian u16) and the
// number of reference frames. A picture's samples are the command's fill value, so that a test can
// tell which unit produced it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "front/adapter.h"

namespace zorik::test {

enum FakeCommand : uint8_t {
  kFakePicture = 'P',
  kFakeDamaged = 'D',      // a damaged picture; later decode calls answer CODEC_E_STREAM
  kFakeStreamError = 'S',  // the callback reports a broken stream
  kFakeRefuse = 'R',       // the decode call answers CODEC_E_STREAM, and so do all later ones
  kFakeBusy = 'B',         // the decode call answers CODEC_BUSY
  kFakeHold = 'H',         // the worker waits until the test releases it
  kFakeFieldPair = 'F',    // a picture coded as two stacked fields
};

// What the fake cores have done, for all of them at once.
struct FakeLog {
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> drained{0};
  std::atomic<int> decodeCalls{0};
  std::atomic<uint32_t> lastThreads{0};
  std::atomic<uint32_t> lastWidth{0};
  std::atomic<uint32_t> lastHeight{0};
  // Whether the worker calls back before the decode call returns.
  std::atomic<bool> callBackEarly{false};
  // The size delivered, when not the created one.
  std::atomic<uint32_t> deliverWidth{0};
  std::atomic<uint32_t> deliverHeight{0};

  // Held units go on when this is set.
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;

  void Release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

FakeLog& Fake();
void ResetFake();

// A key frame of the given coded size, and another frame.
std::vector<uint8_t> FakeKeyUnit(uint16_t width, uint16_t height, uint8_t refs = 1,
                                 uint8_t command = kFakePicture);
std::vector<uint8_t> FakeUnit(uint8_t command = kFakePicture);

// The fill value of a picture made by `command`.
uint8_t FakeSample(uint8_t command);

// Type 256 with threads, and type 2 on the calling thread.
const front::CodecEntry* FindFakeCodec(int32_t codecType);

}  // namespace zorik::test
