/*
 * Builds a wait with an optional time limit from a flag, a mutex and a condition variable; a
 * signal wakes all waiters, and the flag stays up for later ones until reset.
 */
#include "platform/os/sync.h"

#include <chrono>

namespace platform {

void ManualResetEvent::Signal() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  signalled_ = false;
}

WaitResult ManualResetEvent::Wait(uint32_t ms) {
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms == kInfinite) {
      changed_.wait(lock, [this] { return signalled_; });
      return WaitResult::kSignalled;
    }
    // The predicate absorbs spurious wake-ups.
    const bool signalled = changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; });
    return signalled ? WaitResult::kSignalled : WaitResult::kTimeout;
  } catch (...) {
    return WaitResult::kFailed;
  }
}

}  // namespace platform
