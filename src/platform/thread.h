// Threads, and the one wait/wake object from which the cores build their events and semaphores.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zorik {

class Thread {
 public:
  using Body = void (*)(void* argument);

  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Join(); }

  // False when the system has no thread to give.
  [[nodiscard]] bool Start(Body body, void* argument);

  // Does nothing for a thread that was never started or is joined already.
  void Join();

 private:
  std::thread thread_;
};

// Lifts the calling thread one step above normal priority, on systems where that needs no right.
void RaiseCurrentThreadPriority();

// A lock with a condition. State that waiters test is changed in Update and read in WaitUntil.
// A thread that waits under the lock on a Signal of its own is woken only through that Signal.
class Monitor {
 public:
  [[nodiscard]] std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }
  // A lock that owns nothing when another thread holds it.
  [[nodiscard]] std::unique_lock<std::mutex> TryLock() { return {mutex_, std::try_to_lock}; }

  // Returns with the lock held.
  template <typename Condition>
  std::unique_lock<std::mutex> WaitUntil(Condition condition) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, condition);
    return lock;
  }

  // Runs `change` under the lock and wakes every waiter.
  template <typename Change>
  void Update(Change change) {
    {
      const std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Wakes the threads that wait on it, normally one chosen thread, under a Monitor's lock, where
// Monitor::Update would wake every waiter. The state that a waiter tests is changed under that
// lock.
class Signal {
 public:
  template <typename Condition>
  void Wait(std::unique_lock<std::mutex>& lock, Condition condition) {
    raised_.wait(lock, condition);
  }
  void Raise() { raised_.notify_all(); }

 private:
  std::condition_variable raised_;
};

}  // namespace zorik
