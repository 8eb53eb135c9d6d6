// The waits of frame threads for the rows of the pictures they predict from.
#include "hevc/context.h"

namespace zorik::hevc {

struct FrameSync::Waiter {
  const HevcPicture* picture;
  int32_t rows;
  Waiter* next;
  bool released;
  Signal signal;
};

void FrameSync::Wait(const HevcPicture& picture, int32_t rows) {
  Waiter self{&picture, rows, nullptr, false, {}};
  waiterCount_.fetch_add(1);
  {
    auto lock = monitor_.Lock();
    if (picture.progress.load() < rows && !Stopping()) {
      self.next = waiters_;
      waiters_ = &self;
      self.signal.Wait(lock, [&] { return self.released; });
    }
  }
  waiterCount_.fetch_sub(1);
}

void FrameSync::WakeReached(const HevcPicture& picture) {
  auto lock = monitor_.Lock();
  const int32_t rows = picture.progress.load();
  for (Waiter** link = &waiters_; *link;) {
    Waiter& waiter = **link;
    if (waiter.picture != &picture || waiter.rows > rows) {
      link = &waiter.next;
      continue;
    }
    // Unlinked and raised under the lock, which the waiter needs before its stack frame goes.
    *link = waiter.next;
    waiter.released = true;
    waiter.signal.Raise();
  }
}

void FrameSync::Stop() {
  stopping_.store(1);
  auto lock = monitor_.Lock();
  for (Waiter* waiter = waiters_; waiter;) {
    Waiter* next = waiter->next;
    waiter->released = true;
    waiter->signal.Raise();
    waiter = next;
  }
  waiters_ = nullptr;
}

}  // namespace zorik::hevc
