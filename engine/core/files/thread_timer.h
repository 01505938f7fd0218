// An interval timer that fires on a thread of its own.
//
// Every change of a setting replaces the running thread with a new one.
// Stopping a thread signals its event and does not wait for it; the thread ends
// after its current wait and frees itself. The thread reaches its timer only
// through a shared link that stopping cuts under a lock, and a firing holds that
// lock, so a stopped thread never fires into a timer that has gone, and a timer
// that is destroyed waits for a firing in progress on another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/core/files/os_layer.h"

namespace cairn {

class TThreadTimer;

class TTimerThread : public std::enable_shared_from_this<TTimerThread> {
 public:
  TTimerThread(TThreadTimer* timer, int32_t interval);
  ~TTimerThread();  // closes the event

  // Starts the thread (the object stays alive while the thread runs).
  void Start();
  // Cuts the link to the timer and signals the event; does not wait.
  void Stop();

 private:
  void Execute();

  OSEvent Event;
  std::recursive_mutex timer_mutex_;  // recursive: OnTimer may change its own timer
  TThreadTimer* Timer;
  int32_t Interval;
};

class TThreadTimer {
 public:
  using TNotifyEvent = std::function<void(TThreadTimer* sender)>;

  TThreadTimer();
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  void SetEnabled(bool enabled);
  void SetInterval(int32_t ms);
  // Always restarts the thread (when the timer can run).
  void SetOnTimer(TNotifyEvent onTimer);
  bool Enabled() const { return Enabled_; }
  int32_t Interval() const { return Interval_; }
  // True while a thread is running for this timer.
  bool Running() const { return Thread != nullptr; }

  // Calls OnTimer with this timer when set.
  void Fire();

 private:
  void UpdateTimer();

  int32_t Interval_ = 1000;
  std::shared_ptr<TTimerThread> Thread;
  TNotifyEvent OnTimer;
  bool Enabled_ = false;
};

}  // namespace cairn
