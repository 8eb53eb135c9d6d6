// The row waits of frame threads: a waiter returns once its picture has published the rows it
// needs, not for another picture's rows or fewer rows, and a stop releases every waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hevc/context.h"

namespace zorik::hevc {
namespace {

// Long enough for a wrongly woken waiter to have returned, most of the time; a waiter that should
// return gets much longer, so that a loaded machine cannot fail the test.
constexpr auto kSettle = std::chrono::milliseconds(30);
constexpr auto kPatience = std::chrono::seconds(10);

class Waiting {
 public:
  Waiting(FrameSync& sync, const HevcPicture& picture, int32_t rows)
      : thread_([&sync, &picture, rows, this] {
          sync.HevcDec_WaitRefRows(picture, rows);
          returned_.store(true);
        }) {}
  ~Waiting() { thread_.join(); }
  bool StillWaiting() {
    std::this_thread::sleep_for(kSettle);
    return !returned_.load();
  }
  bool Returned() {
    for (const auto start = std::chrono::steady_clock::now();
         !returned_.load() && std::chrono::steady_clock::now() - start < kPatience;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return returned_.load();
  }

 private:
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

TEST(HevcFrameSync, WakesOnlyTheWaiterWhoseRowsArePublished) {
  FrameSync sync;
  sync.threaded = true;
  HevcPicture a{}, b{};
  Waiting first(sync, a, 64), second(sync, a, 128), other(sync, b, 64);
  EXPECT_TRUE(first.StillWaiting());
  sync.HevcDec_ReportRows(b, 32);
  sync.HevcDec_ReportRows(a, 63);
  EXPECT_TRUE(first.StillWaiting());
  EXPECT_TRUE(other.StillWaiting());
  sync.HevcDec_ReportRows(a, 100);
  EXPECT_TRUE(first.Returned());
  EXPECT_TRUE(second.StillWaiting());
  EXPECT_TRUE(other.StillWaiting());
  sync.HevcDec_ReportRows(a, kAllRows);
  EXPECT_TRUE(second.Returned());
  sync.HevcDec_ReportRows(b, 64);
  EXPECT_TRUE(other.Returned());
}

TEST(HevcFrameSync, RowsPublishedBeforeTheWaitNeedNoWake) {
  FrameSync sync;
  sync.threaded = true;
  HevcPicture a{};
  sync.HevcDec_ReportRows(a, 200);
  Waiting done(sync, a, 200);
  EXPECT_TRUE(done.Returned());
}

TEST(HevcFrameSync, StopReleasesWaitersNowAndLater) {
  FrameSync sync;
  sync.threaded = true;
  HevcPicture a{};
  Waiting before(sync, a, 64);
  EXPECT_TRUE(before.StillWaiting());
  sync.Stop();
  EXPECT_TRUE(before.Returned());
  Waiting after(sync, a, 64);
  EXPECT_TRUE(after.Returned());
}

}  // namespace
}  // namespace zorik::hevc
