// The row workers' job hand-out and the row progress through which the rows wait for each other.
#include "hevc/row_pool.h"

namespace zorik::hevc {

// Starts threads that take row numbers from a shared batch, and lets the rows wait on each other's
// progress. HevcDec_RunRowJobs publishes a job under `jobs_` and blocks until finished_ reaches
// the count, while workers claim rows from next_ and run the job outside the lock. Progress has
// its own lock, `rows_`, and is zeroed before the batch is published.
bool HevcRowPool::HevcDec_CreateRowPool(int workers) {
  for (started_ = 0; started_ < workers && started_ < kMaxRowWorkers; ++started_) {
    if (!threads_[started_].Start(HevcDec_RowWorkerMain, this)) {
      Stop();
      return false;
    }
  }
  return true;
}

void HevcRowPool::Stop() {
  jobs_.Update([&] { stop_ = true; });
  for (int i = 0; i < started_; ++i) threads_[i].Join();
  started_ = 0;
}

void HevcRowPool::HevcDec_RowWorkerMain(void* argument) {
  auto& pool = *static_cast<HevcRowPool*>(argument);
  for (;;) {
    int row;
    Job job;
    void* context;
    {
      auto lock = pool.jobs_.WaitUntil([&] { return pool.stop_ || pool.next_ < pool.count_; });
      if (pool.stop_) return;
      row = pool.next_++;
      job = pool.job_;
      context = pool.context_;
    }
    const int result = job(context, row);
    pool.jobs_.Update([&] {
      pool.results_[row] = result;
      ++pool.finished_;
    });
  }
}

void HevcRowPool::HevcDec_RunRowJobs(int count, Job job, void* context) {
  {
    auto lock = rows_.Lock();
    for (int row = 0; row < count; ++row) progress_[row] = 0;
  }
  aborted_.store(false, std::memory_order_relaxed);
  jobs_.Update([&] {
    job_ = job;
    context_ = context;
    count_ = count;
    next_ = finished_ = 0;
  });
  auto lock = jobs_.WaitUntil([&] { return finished_ == count; });
  // With both at zero no row is left to claim, so the workers sleep until the next batch.
  count_ = next_ = 0;
}

void HevcRowPool::HevcDec_WaitRowAbove(int row) {
  if (row == 0) return;
  auto lock = rows_.Lock();
  // The difference counts CTUs: a row with 3 done waits until the row above has 5.
  rowAbove_[row % kMaxRowWorkers].Wait(lock,
                                       [&] { return progress_[row - 1] - progress_[row] >= 2; });
}

void HevcRowPool::HevcDec_AdvanceRow(int row, int ctus) {
  {
    auto lock = rows_.Lock();
    progress_[row] += ctus;
  }
  rowAbove_[(row + 1) % kMaxRowWorkers].Raise();
}

}  // namespace zorik::hevc
