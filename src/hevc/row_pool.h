// The row workers of one picture decoder: they decode the CTB rows of a wavefront slice segment
// side by side, each row two CTUs behind the row above (H.265 9.3.1).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread.h"

namespace zorik::hevc {

inline constexpr int kMaxRowWorkers = 4;

class HevcRowPool {
 public:
  using Job = int (*)(void* context, int row);

  // `progress` and `results` hold `maxRows` entries each.
  HevcRowPool(int32_t* progress, int32_t* results, int maxRows)
      : progress_(progress), results_(results), maxRows_(maxRows) {}
  HevcRowPool(const HevcRowPool&) = delete;
  ~HevcRowPool() { Stop(); }

  // False when a thread could not be started; Stop then ends those that were.
  [[nodiscard]] bool HevcDec_CreateRowPool(int workers);
  void Stop();

  int maxRows() const { return maxRows_; }

  // Runs job(context, row) once for every row below `count` and returns when all have returned.
  // Rows are handed out in increasing order, so the lowest unfinished row always has a worker.
  void HevcDec_RunRowJobs(int count, Job job, void* context);
  int32_t Result(int row) const { return results_[row]; }

  // For the jobs: a row starts a CTU once the row above has finished two more CTUs than it.
  void HevcDec_WaitRowAbove(int row);
  void HevcDec_AdvanceRow(int row, int ctus);
  // A row that finishes early or fails advances by this, so that the row below can go on.
  static constexpr int kRowEnd = 2;

  // Tells every row to stop before its next CTU.
  void Abort() { aborted_.store(true, std::memory_order_relaxed); }
  bool Aborted() const { return aborted_.load(std::memory_order_relaxed); }

 private:
  static void HevcDec_RowWorkerMain(void* argument);

  Monitor jobs_;  // guards the batch below and `stop_`
  Job job_ = nullptr;
  void* context_ = nullptr;
  int count_ = 0, next_ = 0, finished_ = 0;
  bool stop_ = false;

  Monitor rows_;  // guards `progress_`
  // Row r waits on rowAbove_[r % kMaxRowWorkers], so that an advance wakes the row below and at
  // most a row in flight that shares its signal.
  Signal rowAbove_[kMaxRowWorkers];
  int32_t* progress_;
  int32_t* results_;  // written under `jobs_`
  int maxRows_;
  std::atomic<bool> aborted_{false};

  Thread threads_[kMaxRowWorkers];
  int started_ = 0;
};

}  // namespace zorik::hevc
