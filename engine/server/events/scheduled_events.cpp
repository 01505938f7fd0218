/*
 * Works out when configured events are due and runs each due one on a thread of its own. Check
 * takes the span since the previous check, has EventDueAt pick an instant in it, and claims the
 * event in the store with the time from ScheduledTimeOf. Run then reports the outcome to the store
 * and clears the running mark. Started threads stay in runs_ until JoinEnded joins them, at a
 * later check or on destruction.
 */
#include "engine/server/events/scheduled_events.h"

#include <cmath>
#include <exception>
#include <utility>

#include "engine/core/values/date_arith.h"

namespace cairn {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

int64_t Ms(double date_time) { return std::llround(date_time * kMsPerDay); }
// Floor division, so instants before day 0 land on the right day: -1 ms gives day -1, where plain
// division would give 0.
int64_t DayOf(int64_t ms) { return ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay); }
int64_t TimeOfDay(double date_time) { return Ms(date_time) - DayOf(Ms(date_time)) * kMsPerDay; }
double DateTimeOf(int64_t ms) { return static_cast<double>(ms) / kMsPerDay; }

// 0 Sunday .. 6 Saturday.
int WeekdayIndex(double date_time) { return ISODayOfWeek(date_time) % 7; }
// The Sunday on or before the day: a Wednesday has index 3, so three days are taken off.
int64_t WeekStart(int64_t day) { return day - WeekdayIndex(static_cast<double>(day)); }

bool InDateWindow(const ConfigEvent& event, int64_t day) {
  return day >= DayOf(Ms(event.start_date)) && day <= DayOf(Ms(event.end_date));
}

// Every test but the time window, judged at `at`.
bool DueAt(const ConfigEvent& event, double at) {
  const bool never_ran = event.last_run == 0;
  const int64_t day = DayOf(Ms(at));
  switch (event.run_type) {
    case 0:
      return never_ran && InDateWindow(event, day);
    case 1:
      return (never_ran || HoursBetween(event.last_run, at) >= event.interval) && InDateWindow(event, day);
    case 2:
      return (never_ran || DaysBetween(event.last_run, at) >= event.interval) && InDateWindow(event, day);
    case 3: {
      if (!event.weekdays[WeekdayIndex(at)] || !InDateWindow(event, day)) return false;
      if (never_ran) return true;
      const int64_t last_day = DayOf(Ms(event.last_run));
      if (last_day >= day) return false;
      // Both terms are Sundays, so the division is exact. With Interval 2 and a last run on
      // Friday, the next Monday gives 1 and is refused, and the Monday after gives 2 and runs.
      // After a Monday run, Wednesday of that week gives 0 and runs.
      const int64_t weeks = (WeekStart(day) - WeekStart(last_day)) / 7;
      return weeks == 0 || weeks >= event.interval;
    }
    case 4: {
      if (!InDateWindow(event, day)) return false;
      int year = 0, month = 0, day_of_month = 0;
      platform::DecodeDate(at, year, month, day_of_month);
      if (!event.months[month - 1]) return false;
      // A day the month lacks matches nothing, so 31 gets no run in April.
      if (event.day_of_month >= 1 && event.day_of_month <= 31) {
        if (event.day_of_month != day_of_month) return false;
      } else if (!IsNthWeekdayOfMonth(event.day_of_month, event.weekday, at)) {
        return false;
      }
      return never_ran || DayOf(Ms(event.last_run)) != day;
    }
    default:
      return false;
  }
}

}  // namespace

std::optional<double> EventDueAt(const ConfigEvent& event, double previous_check, double now) {
  const int64_t to = Ms(now);
  // The instants judged: (previous, now], or now alone.
  const int64_t from = previous_check > 0 && Ms(previous_check) < to ? Ms(previous_check) + 1 : to;
  const int64_t start = TimeOfDay(event.start_time);
  const int64_t end = TimeOfDay(event.end_time);
  // Each day's window from the latest back; a check that looks back further than two days (a
  // clock set forward) judges the last two.
  const int64_t last_day = DayOf(to);
  // Each day is judged by its own date: for a check just after midnight, a window late the evening
  // before is tested against that evening's weekday and date.
  for (int64_t day = last_day; day >= DayOf(from) && day > last_day - 2; --day) {
    // Clips the day's window to the span. With start and end both 02:00 and checks at 01:59:30 and
    // 02:00:30, opens and closes are both 02:00, and that instant is judged.
    const int64_t opens = std::max(day * kMsPerDay + start, from);
    const int64_t closes = std::min(day * kMsPerDay + end, to);
    if (opens > closes) continue;
    if (DueAt(event, DateTimeOf(closes))) return DateTimeOf(closes);
  }
  return std::nullopt;
}

double ScheduledTimeOf(const ConfigEvent& event, double at) {
  if (event.run_type == 1) return at;
  int64_t day = DayOf(Ms(at));
  if (TimeOfDay(at) < TimeOfDay(event.start_time)) --day;
  // Anchoring to the start time keeps a late check from shifting later runs: a daily event started
  // at 02:00:40 counts from 02:00, so a check at 02:00:10 the next day already sees a whole day.
  return DateTimeOf(day * kMsPerDay + TimeOfDay(event.start_time));
}

// previous_check_ must read the member clock_, declared before it and so already set; the
// parameter has been moved from by then.
ScheduledEvents::ScheduledEvents(TConfiguration& store, ServerLog& log, Work work, Clock clock)
    : store_(store), log_(log), work_(std::move(work)), clock_(std::move(clock)), previous_check_(clock_()) {}

// Run threads use this object's members, and destroying a thread that is still joinable terminates
// the process.
ScheduledEvents::~ScheduledEvents() { WaitForRuns(); }

std::vector<std::string> ScheduledEvents::Check() {
  std::lock_guard<std::mutex> guard(check_mutex_);
  const double now = clock_();
  const double previous = previous_check_;
  previous_check_ = now;
  JoinEnded(false);
  std::vector<std::string> started;
  for (const std::string& name : store_.GetEventNames()) {
    const bool claimed = store_.ClaimEvent(name, [&](const ConfigEvent& event) -> std::optional<double> {
      const std::optional<double> at = EventDueAt(event, previous, now);
      if (!at) return std::nullopt;
      return ScheduledTimeOf(event, *at);
    });
    if (!claimed) continue;
    // The flag is shared because the thread sets it while its entry in runs_ may be moved.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
      std::lock_guard<std::mutex> runs(runs_mutex_);
      runs_.push_back({std::thread([this, name, ended] {
                         Run(name);
                         ended->store(true);
                       }),
                       ended});
    } catch (const std::exception& failure) {  // no thread to be had: idle again, due at the next check
      store_.SetEventRunning(name, false);
      log_.Log(LogCategory::kError, ServerEvent::kScheduledEvent,
               "Scheduled event " + name + " error [" + failure.what() + "]");
      continue;
    }
    started.push_back(name);
  }
  return started;
}

void ScheduledEvents::Run(const std::string& name) {
  const std::string event = "Scheduled event " + name;
  log_.Log(LogCategory::kInformation, ServerEvent::kScheduledEvent, event + " started");
  try {
    bool completed = false;
    work_(name, completed);
    if (completed) {
      // Must come before the running mark is cleared below; otherwise a check in between could see
      // the event idle with its old last run and start it again.
      store_.SetEventCompleted(name);
      log_.Log(LogCategory::kInformation, ServerEvent::kScheduledEvent, event + " completed");
    } else {
      log_.Log(LogCategory::kWarning, ServerEvent::kScheduledEvent, event + " did not complete");
    }
  } catch (const std::exception& failure) {
    log_.Log(LogCategory::kError, ServerEvent::kScheduledEvent, event + " error [" + failure.what() + "]");
  } catch (...) {
    log_.Log(LogCategory::kError, ServerEvent::kScheduledEvent, event + " error [unknown failure]");
  }
  store_.SetEventRunning(name, false);
}

void ScheduledEvents::JoinEnded(bool all) {
  std::vector<RunThread> ending;
  {
    std::lock_guard<std::mutex> guard(runs_mutex_);
    for (auto run = runs_.begin(); run != runs_.end();) {
      if (all || run->ended->load()) {
        ending.push_back(std::move(*run));
        run = runs_.erase(run);
      } else {
        ++run;
      }
    }
  }
  // Joined after the lock is released, so a long run does not hold up other users of runs_.
  for (RunThread& run : ending) run.thread.join();
}

// Not to be called from the work itself, which would have a thread join itself.
void ScheduledEvents::WaitForRuns() { JoinEnded(true); }

}  // namespace cairn
