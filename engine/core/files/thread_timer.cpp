#include "engine/core/files/thread_timer.h"

#include <thread>
#include <utility>

namespace cairn {

TTimerThread::TTimerThread(TThreadTimer* timer, int32_t interval)
    : Event(CreateEventObject()), Timer(timer), Interval(interval) {}

TTimerThread::~TTimerThread() { CloseEventObject(Event); }

void TTimerThread::Start() {
  std::thread([self = shared_from_this()] { self->Execute(); }).detach();
}

void TTimerThread::Stop() {
  {
    std::lock_guard<std::recursive_mutex> guard(timer_mutex_);
    Timer = nullptr;
  }
  SignalEvent(Event);
}

void TTimerThread::Execute() {
  for (;;) {
    const int32_t result = WaitForEventObject(Event, static_cast<uint32_t>(Interval));
    ResetEventObject(Event);
    if (result != kWaitTimeout) return;
    std::lock_guard<std::recursive_mutex> guard(timer_mutex_);
    // A stop whose signal the reset above swallowed shows here.
    if (Timer == nullptr) return;
    Timer->Fire();
  }
}

TThreadTimer::TThreadTimer() = default;

TThreadTimer::~TThreadTimer() {
  Enabled_ = false;
  UpdateTimer();
}

void TThreadTimer::SetEnabled(bool enabled) {
  if (enabled == Enabled_) return;
  Enabled_ = enabled;
  UpdateTimer();
}

void TThreadTimer::SetInterval(int32_t ms) {
  if (ms == Interval_) return;
  Interval_ = ms;
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TNotifyEvent onTimer) {
  // The running thread may be reading OnTimer; stop it before it changes.
  if (Thread) {
    Thread->Stop();
    Thread.reset();
  }
  OnTimer = std::move(onTimer);
  UpdateTimer();
}

void TThreadTimer::Fire() {
  // A copy, so that the handler may replace itself while it runs.
  const TNotifyEvent handler = OnTimer;
  if (handler) handler(this);
}

void TThreadTimer::UpdateTimer() {
  if (Thread) {
    Thread->Stop();
    Thread.reset();
  }
  if (Interval_ != 0 && Enabled_ && OnTimer) {
    Thread = std::make_shared<TTimerThread>(this, Interval_);
    Thread->Start();
  }
}

}  // namespace cairn
