// When scheduled events are due, over a clock the tests set, and how their runs end.
#include "engine/server/events/scheduled_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/server/wire/server_log_test_support.h"
#include "platform/locale/date_calendar.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

// December 2026: the 7th and 14th are Mondays, the 8th the second Tuesday, the 25th the last Friday.
double At(int day, int hour, int minute, int second = 0, int month = 12, int year = 2026) {
  // Times are day numbers whose fraction is the time of day, so 02:30 adds 9000 / 86400, about
  // 0.104, to the date.
  return platform::EncodeDate(year, month, day) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}
double TimeOfDay(int hour, int minute, int second = 0) { return (hour * 3600.0 + minute * 60.0 + second) / 86400.0; }

// 02:00 to 03:00 every day of December 2026, never run.
ConfigEvent Event(uint8_t run_type, uint16_t interval = 1) {
  ConfigEvent event;
  event.run_type = run_type;
  event.interval = interval;
  event.start_date = platform::EncodeDate(2026, 12, 1);
  event.end_date = platform::EncodeDate(2026, 12, 31);
  event.start_time = TimeOfDay(2, 0);
  event.end_time = TimeOfDay(3, 0);
  event.months.fill(true);
  return event;
}

// Weeks are counted from week to week, not as seven days since the last run: with an interval of
// 2, a run on Thursday the 10th skips Monday the 14th and is due on Monday the 21st, 11 days
// later.
ConfigEvent Weekly(uint16_t interval) {
  ConfigEvent event = Event(3, interval);
  // These flags count from 0, with Monday at 1, while the weekday that Monthly takes counts from
  // 1, with Tuesday at 3 and Friday at 6.
  event.weekdays[1] = event.weekdays[4] = true;  // Monday and Thursday
  return event;
}

// The cases below use 8 as a plain day of the month, 33 as the second and 36 as the last of the
// given weekday. 0 and 37 match no day.
ConfigEvent Monthly(uint8_t day_of_month, uint8_t weekday = 0) {
  ConfigEvent event = Event(4);
  event.day_of_month = day_of_month;
  event.weekday = weekday;
  return event;
}

// Takes its event by value, so a case can set a last run without changing the event it was given.
ConfigEvent LastRun(ConfigEvent event, double last_run) {
  event.last_run = last_run;
  return event;
}

TEST(ScheduledEventDue, ByRunTypeAtEachCheck) {
  struct Case {
    const char* what;
    ConfigEvent event;
    double previous, now;
    bool due;
  };
  ConfigEvent no_december = Monthly(8);
  // The months count from 0, so December is at 11.
  no_december.months[11] = false;
  // A previous check of 0 means there was none, so each case is judged at its own now alone. The
  // time window includes its end: 03:00:00 is due and 03:00:01 is not.
  const Case cases[] = {
      {"once, inside both windows", Event(0), 0, At(7, 2, 30), true},
      {"once, after it ran", LastRun(Event(0), At(7, 2, 0)), 0, At(8, 2, 30), false},
      {"once, after the time window", Event(0), 0, At(7, 3, 1), false},
      {"once, before the time window", Event(0), 0, At(7, 1, 59), false},
      {"once, the window's last millisecond", Event(0), 0, At(7, 3, 0), true},
      {"once, after the date window", Event(0), 0, At(1, 2, 30, 0, 1, 2027), false},
      {"hours, one of two", LastRun(Event(1, 2), At(7, 2, 0)), 0, At(7, 2, 59), false},
      {"hours, two of two", LastRun(Event(1, 1), At(7, 2, 0)), 0, At(7, 3, 0), true},
      {"hours, interval 0 at every check", LastRun(Event(1, 0), At(7, 2, 30)), 0, At(7, 2, 30), true},
      {"days, the same day", LastRun(Event(2), At(7, 2, 0)), 0, At(7, 2, 45), false},
      {"days, next day from the start time", LastRun(Event(2), At(7, 2, 0)), 0, At(8, 2, 0), true},
      {"days, next day before the window", LastRun(Event(2), At(7, 2, 0)), 0, At(8, 1, 59), false},
      {"weeks, Monday to Thursday of its week", LastRun(Weekly(1), At(7, 2, 0)), 0, At(10, 2, 30), true},
      {"weeks, Wednesday not chosen", LastRun(Weekly(1), At(7, 2, 0)), 0, At(9, 2, 30), false},
      {"weeks, Monday again the same day", LastRun(Weekly(1), At(7, 2, 0)), 0, At(7, 2, 50), false},
      {"weeks, the next Monday", LastRun(Weekly(1), At(10, 2, 0)), 0, At(14, 2, 0), true},
      {"weeks of two, the next Monday", LastRun(Weekly(2), At(10, 2, 0)), 0, At(14, 2, 30), false},
      {"weeks of two, the Monday after", LastRun(Weekly(2), At(10, 2, 0)), 0, At(21, 2, 30), true},
      {"weeks, never run, on Thursday", Weekly(1), 0, At(10, 2, 30), true},
      {"second Tuesday", Monthly(33, 3), 0, At(8, 2, 30), true},
      {"second Tuesday, on the first", Monthly(33, 3), 0, At(1, 2, 30), false},
      {"second Tuesday, on the third", Monthly(33, 3), 0, At(15, 2, 30), false},
      {"last Friday", Monthly(36, 6), 0, At(25, 2, 30), true},
      {"last Friday, a week early", Monthly(36, 6), 0, At(18, 2, 30), false},
      {"day of month 8", Monthly(8), 0, At(8, 2, 30), true},
      {"day of month 0 never", Monthly(0), 0, At(8, 2, 30), false},
      {"day of month 37 never", Monthly(37, 3), 0, At(8, 2, 30), false},
      {"month not chosen", no_december, 0, At(8, 2, 30), false},
      {"monthly, once a day", LastRun(Monthly(8), At(8, 2, 0)), 0, At(8, 2, 40), false},
      {"monthly, a month later", LastRun(Monthly(8), At(8, 2, 0, 0, 11)), 0, At(8, 2, 40), true},
      {"other run type", Event(5), 0, At(8, 2, 30), false},
  };
  for (const Case& c : cases) {
    // An expectation rather than an assertion, so one wrong case is reported by its text and the
    // rest are still checked.
    EXPECT_EQ(EventDueAt(c.event, c.previous, c.now).has_value(), c.due) << c.what;
  }
}

// A window narrower than the minute between checks runs when its instant fell between two checks,
// at that instant; only the check that saw it pass runs it.
TEST(ScheduledEventDue, AWindowBetweenTwoChecksIsNotMissed) {
  ConfigEvent event = Event(2);
  // With equal ends the window is a single instant, which a check once a minute would hardly ever
  // hit exactly.
  event.start_time = event.end_time = TimeOfDay(2, 0);
  EXPECT_FALSE(EventDueAt(event, 0, At(7, 2, 0, 30)).has_value()) << "no earlier check: now alone";
  const std::optional<double> due = EventDueAt(event, At(7, 1, 59, 30), At(7, 2, 0, 30));
  ASSERT_TRUE(due.has_value());
  EXPECT_DOUBLE_EQ(*due, At(7, 2, 0));
  // No last run was stored, so it is the pair of checks alone that rules this out: 02:00:00 does
  // not lie between 02:00:30 and 02:01:30.
  EXPECT_FALSE(EventDueAt(event, At(7, 2, 0, 30), At(7, 2, 1, 30)).has_value());
  // Across midnight: yesterday's window judged when the last check was before it.
  event.start_time = event.end_time = TimeOfDay(23, 59, 50);
  // The window at 23:59:50 on the 7th lies between the checks, though by the second one the date
  // is already the 8th.
  EXPECT_TRUE(EventDueAt(event, At(7, 23, 59, 30), At(8, 0, 0, 30)).has_value());
  // A clock put back judges now alone.
  EXPECT_FALSE(EventDueAt(Event(0), At(7, 2, 30), At(7, 1, 30)).has_value());
}

TEST(ScheduledEventDue, TheScheduledTimeIsTheStartTimeExceptForHourlyEvents) {
  EXPECT_DOUBLE_EQ(ScheduledTimeOf(Event(2), At(7, 2, 0, 30)), At(7, 2, 0));
  EXPECT_DOUBLE_EQ(ScheduledTimeOf(Event(1), At(7, 2, 17)), At(7, 2, 17));
  EXPECT_DOUBLE_EQ(ScheduledTimeOf(Event(2), At(7, 1, 0)), At(6, 2, 0)) << "before the start time: yesterday's";
}

// Runs over a store on a scratch folder and a clock the test sets; the host's work is the test's.
class ScheduledEventsTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs. The store gets its file in the scratch
  // folder before it loads.
  ScheduledEventsTest() {
    store.SetPassword("mornquistel");
    store.SetFileName(dir.File("cairnsrv.scf"));
    store.Load({});
  }

  // The clock reads the fixture's member at each call, so a test moves time by assigning to now,
  // with no need for new events.
  std::unique_ptr<ScheduledEvents> Events(ScheduledEvents::Work work) {
    return std::make_unique<ScheduledEvents>(store, log, std::move(work), [this] { return now; });
  }
  // Reads the event from the store afresh, so it shows what a run's end has stored there and not a
  // copy from before the run.
  double LastRunOf(const std::string& name) {
    ConfigEvent event;
    EXPECT_TRUE(store.GetEvent(name, event));
    return event.last_run;
  }

  // The order of these members matters: the capture and the log are built on the engine, and the
  // store on both the engine and the log. They are destroyed in reverse, so the store goes before
  // what it refers to.
  testing_support::TempDir dir;
  TDataEngine engine;
  server_testing::LogCapture capture{engine};
  ServerLog log{engine.Events()};
  TConfiguration store{engine.Services(), log, {}, platform::RealFileSystem()};
  double now = At(7, 1, 59);
};

TEST_F(ScheduledEventsTest, ACompletedRunStoresItsScheduledTimeAndOneNotCompletedRunsAgain) {
  ASSERT_TRUE(store.AddEvent("Nightly", Event(2)));
  ASSERT_TRUE(store.AddEvent("Once", Event(0)));
  std::vector<std::string> asked;
  std::mutex mutex;
  auto events = Events([&](std::string_view name, bool& completed) {
    // Two events can be started by one check and their runs may overlap, so the shared list is
    // guarded.
    std::lock_guard<std::mutex> guard(mutex);
    asked.emplace_back(name);
    completed = name == "Nightly";
  });
  EXPECT_TRUE(events->Check().empty()) << "before the window";
  now = At(7, 2, 0, 30);
  EXPECT_EQ(events->Check(), (std::vector<std::string>{"Nightly", "Once"}));
  // Check returns the names it started, not finished runs, so the last runs are read only after
  // this wait.
  events->WaitForRuns();
  EXPECT_DOUBLE_EQ(LastRunOf("Nightly"), At(7, 2, 0)) << "the scheduled time, not the end of the run";
  EXPECT_EQ(LastRunOf("Once"), 0) << "not completed";
  EXPECT_TRUE(capture.Saw("Scheduled event Nightly completed"));
  const std::vector<LogEntry> once = capture.Of(ServerEvent::kScheduledEvent);
  const auto incomplete = std::find_if(once.begin(), once.end(), [](const LogEntry& entry) {
    return entry.message == "Scheduled event Once did not complete";
  });
  // Must stop the test here, since the next line reads through the iterator.
  ASSERT_NE(incomplete, once.end());
  EXPECT_EQ(incomplete->category, LogCategory::kWarning);

  now = At(7, 2, 1, 30);
  EXPECT_EQ(events->Check(), std::vector<std::string>{"Once"}) << "Nightly ran today; Once is due again";
  events->WaitForRuns();
  now = At(8, 2, 2, 30);
  // Once has still not completed and its date window lasts until the 31st, so it stays due on the
  // next day as well.
  EXPECT_EQ(events->Check(), (std::vector<std::string>{"Nightly", "Once"}));
  events->WaitForRuns();
  EXPECT_DOUBLE_EQ(LastRunOf("Nightly"), At(8, 2, 0));
}

TEST_F(ScheduledEventsTest, ARunningEventIsNeverStartedTwiceAndAFailureIsLogged) {
  // Interval 0 makes both events due at every check inside the window, so only its unfinished run
  // can keep Busy from starting again.
  ConfigEvent hourly = Event(1, 0);
  ASSERT_TRUE(store.AddEvent("Busy", hourly));
  ASSERT_TRUE(store.AddEvent("Broken", hourly));
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int busy_runs = 0;
  auto events = Events([&](std::string_view name, bool& completed) {
    // Thrown before the mutex is taken, so Broken ends by itself while Busy is held. The
    // exception's text is what the log shows in brackets.
    if (name == "Broken") throw std::runtime_error("disk full");
    std::unique_lock<std::mutex> lock(mutex);
    ++busy_runs;
    // The wait gives up the mutex while it sleeps, which lets the test thread take it to set
    // release.
    changed.wait(lock, [&] { return release; });
    completed = true;
  });
  now = At(7, 2, 10);
  // Busy was added first, yet Broken is expected first: the names come in alphabetical order, not
  // in the order they were added.
  EXPECT_EQ(events->Check(), (std::vector<std::string>{"Broken", "Busy"}));
  ASSERT_TRUE(capture.Saw("Scheduled event Broken error [disk full]"));
  // Broken's run ended with its failure, so it is idle and due again; Busy runs on.
  now = At(7, 2, 11);
  bool broken_again = false;
  // Broken's run ends in its own time, so the check is repeated up to 200 times, 5 ms apart, for
  // about a second in all. Each pass also shows that Busy was not started.
  for (int i = 0; i < 200 && !broken_again; ++i) {
    const std::vector<std::string> started = events->Check();
    EXPECT_EQ(std::count(started.begin(), started.end(), "Busy"), 0) << "Busy started while it runs";
    broken_again = !started.empty();
    if (!broken_again) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(broken_again);
  {
    // Set under the mutex, so the change cannot fall between Busy's test of release and its sleep,
    // where the notification would be lost.
    std::lock_guard<std::mutex> guard(mutex);
    release = true;
  }
  changed.notify_all();
  events->WaitForRuns();
  EXPECT_EQ(busy_runs, 1);
  // An hourly event stores the time of the check that started it: 02:10, though the clock stood at
  // 02:11 when the run ended.
  EXPECT_DOUBLE_EQ(LastRunOf("Busy"), At(7, 2, 10));
  EXPECT_EQ(LastRunOf("Broken"), 0);
}

// An event deleted while it runs: its end finds nothing to change.
TEST_F(ScheduledEventsTest, AnEventDeletedWhileItRunsEndsQuietly) {
  ASSERT_TRUE(store.AddEvent("Gone", Event(0)));
  auto events = Events([&](std::string_view name, bool& completed) {
    // Deleting from within the work makes sure that the event exists when the check starts it and
    // is gone before its run ends.
    EXPECT_TRUE(store.DeleteEvent(name));
    // Reported as completed so that the end of the run has a last run to store, for an event that
    // is no longer there.
    completed = true;
  });
  now = At(7, 2, 30);
  EXPECT_EQ(events->Check(), std::vector<std::string>{"Gone"});
  events->WaitForRuns();
  // An empty list shows that the end of the run did not bring the event back by storing its last
  // run.
  EXPECT_TRUE(store.GetEventNames().empty());
  EXPECT_TRUE(capture.Saw("Scheduled event Gone completed"));
}

}  // namespace
}  // namespace cairn
