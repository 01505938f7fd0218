// The date parts of the sample company.
#include "app/sample/sample_dates.h"

#include <cmath>
#include <stdexcept>

#include "platform/locale/date_calendar.h"

namespace kestal {

// Turns day numbers into calendar parts and back, and derives from one today the periods and dates
// of the sample documents. The constructor splits today once and steps back two months; the day
// methods build on those stored periods, so they agree even if midnight passes meanwhile.
Day DayOf(int year, int month, int day) { return Day{static_cast<int32_t>(platform::EncodeDate(year, month, day))}; }

void SplitDay(Day day, int& year, int& month, int& day_of_month) {
  platform::DecodeDate(static_cast<platform::DateTime>(day.number), year, month, day_of_month);
}

Day LocalToday() { return Day{static_cast<int32_t>(std::floor(platform::Date()))}; }

namespace {

// January steps to December of the year before: 2027-01 gives 2026-12, and a second step 2026-11.
SamplePeriod MonthBefore(SamplePeriod period) {
  if (period.month == 1) return {static_cast<uint16_t>(period.year - 1), 12};
  return {period.year, static_cast<uint16_t>(period.month - 1)};
}

Day DayOfPeriod(SamplePeriod period, int day) {
  // Even the shortest February has 28 days, so a day accepted here exists in whichever month the
  // period holds.
  if (day < 1 || day > 28) throw std::out_of_range("a sample day lies outside 1..28");
  return DayOf(period.year, period.month, day);
}

}  // namespace

SampleDates::SampleDates(Day today) : today_(today) {
  int year = 0;
  int month = 0;
  int day = 0;
  SplitDay(today, year, month, day);
  this_month_ = {static_cast<uint16_t>(year), static_cast<uint16_t>(month)};
  last_month_ = MonthBefore(this_month_);
  two_months_ago_ = MonthBefore(last_month_);
}

Day SampleDates::DayOfThisMonth(int day) const { return DayOfPeriod(this_month_, day); }
Day SampleDates::DayOfLastMonth(int day) const { return DayOfPeriod(last_month_, day); }
Day SampleDates::LastDayOfLastMonth() const { return Day{DayOfThisMonth(1).number - 1}; }
Day SampleDates::LastDayOfTwoMonthsAgo() const { return Day{DayOfLastMonth(1).number - 1}; }

}  // namespace kestal
