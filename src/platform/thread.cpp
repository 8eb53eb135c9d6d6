/*
 * Wraps std::thread so that a failed start becomes a false result.
 */
#include "platform/thread.h"

#include <exception>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zorik {

bool Thread::Start(Body body, void* argument) {
  try {
    // Join comes before a second Start: assigning over a joinable std::thread terminates the
    // program.
    thread_ = std::thread(body, argument);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void Thread::Join() {
  if (thread_.joinable()) thread_.join();
}

void RaiseCurrentThreadPriority() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
#endif
}

}  // namespace zorik
