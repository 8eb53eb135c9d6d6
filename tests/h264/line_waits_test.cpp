// Frame workers that predict from a picture still being decoded sleep until its lines are
// published; the publisher wakes them only once one of them has its lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "h264/frame_threads.h"
#include "h264/pictures.h"

namespace zorik {
namespace {

using namespace h264;
using namespace std::chrono_literals;

// One picture being decoded in store 0 and readers of it that decode into store 1.
struct LineWaits {
  H264FrameStore stores[2];
  FrameShared shared;
  std::vector<std::unique_ptr<FrameLink>> links;
  std::vector<std::unique_ptr<H264ThreadCtx>> contexts;

  H264ThreadCtx& AddContext(int current) {
    links.push_back(std::make_unique<FrameLink>());
    links.back()->shared = &shared;
    contexts.push_back(std::make_unique<H264ThreadCtx>());
    H264ThreadCtx& ctx = *contexts.back();
    ctx.stores = stores;
    ctx.storeCount = 2;
    ctx.link = links.back().get();
    ctx.current = current;
    ctx.structure = kFrame;
    return ctx;
  }
};

// Readers that want lines of different rows, several of them the same: each returns once its
// lines are out and not before, whatever the order in which they went to sleep.
TEST(H264LineWaits, EachReaderWakesOnceItsLinesArePublished) {
  const uint32_t wanted[] = {19, 29, 29, 45, 300, 19, kAllLines};
  for (int round = 0; round < 20; ++round) {
    LineWaits waits;
    H264ThreadCtx& decoder = waits.AddContext(0);
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<uint32_t> seen(std::size(wanted), 0);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < std::size(wanted); ++i) {
      H264ThreadCtx& reader = waits.AddContext(1);
      readers.emplace_back([&, i, ctx = &reader] {
        H264RefListEntry ref;
        ref.store = 0;
        H264Dec_WaitRowProgress(*ctx, ref, wanted[i]);
        const uint32_t lines = waits.stores[0].lines[0].load();
        const std::lock_guard lock(mutex);
        seen[i] = lines;
        returned.notify_all();
      });
    }
    // Some rounds let every reader fall asleep first, others publish while they arrive.
    if (round % 2 == 0) std::this_thread::sleep_for(2ms);
    // The last count is that of the finished picture, which every reader waits for at most.
    bool late = false;
    for (uint32_t rows = 1; rows <= 21 && !late; ++rows) {
      const uint32_t lines = rows <= 20 ? FinalLines(rows) : kAllLines;
      H264Dec_SetRowProgress(decoder, lines);
      std::unique_lock lock(mutex);
      late = !returned.wait_for(lock, 10s, [&] {
        for (size_t i = 0; i < std::size(wanted); ++i) {
          if (wanted[i] <= lines && seen[i] == 0) return false;
        }
        return true;
      });
      EXPECT_FALSE(late) << "a reader of " << lines << " lines sleeps on, round " << round;
    }
    if (late) {
      H264Dec_SetRowProgress(decoder, kAllLines);
      waits.shared.progress[0].monitor.Update([] {});
    }
    for (std::thread& reader : readers) reader.join();
    for (size_t i = 0; i < std::size(wanted); ++i) {
      EXPECT_GE(seen[i], wanted[i]) << "reader " << i << " returned early, round " << round;
    }
  }
}

}  // namespace
}  // namespace zorik
