// The dates of the sample company, all made from one "today": the documents fall in the month
// before today's month and in today's month, the opening balances at the end of the month before
// that. Every day of a month used is at most 28, so every date is valid in every month.
#pragma once

#include <cstdint>
#include <functional>

#include "app/sample/sample_value.h"

namespace kestal {

// Today's local date as a whole day; tests set it to any day.
using SampleClock = std::function<Day()>;
// Today's local date from the system clock.
Day LocalToday();

// A ledger year and period.
struct SamplePeriod {
  uint16_t year = 0;
  uint16_t month = 0;
};

class SampleDates {
 public:
  explicit SampleDates(Day today);

  Day Today() const { return today_; }
  Day TodayPlus(int days) const { return Day{today_.number + days}; }
  SamplePeriod ThisMonth() const { return this_month_; }
  SamplePeriod LastMonth() const { return last_month_; }
  SamplePeriod TwoMonthsAgo() const { return two_months_ago_; }
  // Day `day` (1..28) of this month or of last month.
  Day DayOfThisMonth(int day) const;
  Day DayOfLastMonth(int day) const;
  // The first day of this month minus one day; the first day of last month minus one day.
  Day LastDayOfLastMonth() const;
  Day LastDayOfTwoMonthsAgo() const;

 private:
  Day today_;
  SamplePeriod this_month_;
  SamplePeriod last_month_;
  SamplePeriod two_months_ago_;
};

// The day number of a calendar date; year, month and day of a day number.
Day DayOf(int year, int month, int day);
void SplitDay(Day day, int& year, int& month, int& day_of_month);

}  // namespace kestal
