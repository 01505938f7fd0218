// The server's scheduled events: when an event the administrator defined is due, and its runs.
//
// A check (every minute, on the server's timer) looks at every event in name order and starts each
// one that is due and not running, on a thread of its own; the work is the host's (the engine's
// scheduled-event hook, told the event's name, answers whether it completed). A completed run
// stores its scheduled time as the event's last run; one that did not complete, or failed, leaves
// the last run as it was, so the event stays due.
//
// Due, by run type (a time of day in whole milliseconds, a date as a whole day, both ends of each
// window included; an event that never ran passes every elapsed test):
//   0 once       never ran; within the time window and the date window.
//   1 hourly     whole hours since the last run ≥ Interval; the time and date windows.
//   2 daily      whole days since the last run ≥ Interval; the time and date windows.
//   3 weekly     today is a chosen weekday, not the day of the last run, and in the last run's
//                week (weeks start on Sunday) or Interval or more weeks after it; so every chosen
//                weekday of a week the event runs in gets its run. The time and date windows.
//   4 monthly    the date window, a chosen month, the chosen day (1-31, or the first to fourth or
//                last occurrence of a weekday: 32-36), the time window, and no run completed
//                today: once a matching day, not at every check of it.
//   other        never.
// The time window is met when any instant since the previous check lies in it, so a window
// narrower than the minute between two checks is not missed; that instant is the one the other
// tests judge. The first check after the server starts looks back to the start.
//
// A run's scheduled time: the instant it became due for hourly events; otherwise that day at the
// start time. The event is marked running under the configuration's lock before its thread
// starts, so no check starts it twice.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/server/configuration/configuration.h"
#include "engine/server/wire/server_log.h"

namespace cairn {

// The instant within (previous_check, now] at which `event` is due, the latest such; none when it
// is not due. A previous check of 0 (none yet) or not before now judges `now` alone.
std::optional<double> EventDueAt(const ConfigEvent& event, double previous_check, double now);
// The scheduled time of a run due at `at`.
double ScheduledTimeOf(const ConfigEvent& event, double at);

class ScheduledEvents {
 public:
  // The host's work for an event: sets completed (false on entry) or raises.
  using Work = std::function<void(std::string_view name, bool& completed)>;
  using Clock = std::function<double()>;

  // The clock's reading now is the first check's previous one.
  ScheduledEvents(TConfiguration& store, ServerLog& log, Work work, Clock clock);
  // Waits for the runs under way.
  ~ScheduledEvents();
  ScheduledEvents(const ScheduledEvents&) = delete;
  ScheduledEvents& operator=(const ScheduledEvents&) = delete;

  // One check; the names of the events it started.
  std::vector<std::string> Check();
  // Returns once no run is under way.
  void WaitForRuns();

 private:
  struct RunThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  void Run(const std::string& name);
  void JoinEnded(bool all);

  TConfiguration& store_;
  ServerLog& log_;
  Work work_;
  Clock clock_;
  std::mutex check_mutex_;  // one check at a time; guards previous_check_
  double previous_check_;
  std::mutex runs_mutex_;
  std::vector<RunThread> runs_;
};

}  // namespace cairn
