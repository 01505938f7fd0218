// Recursive critical sections and manual-reset events.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A recursive lock: the owning thread may enter again and leaves as often.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }
  // For std::lock_guard and friends.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};

enum class WaitResult { kSignalled, kAbandoned, kTimeout, kFailed };

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Starts not signalled; stays signalled until Reset.
class ManualResetEvent {
 public:
  void Signal();
  void Reset();
  // Waits up to ms milliseconds (kInfinite: no limit). A signalled event
  // returns at once; kAbandoned does not occur for events.
  WaitResult Wait(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace platform
