// Ticks and wall-clock time.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock, wrapping at 2^32 (about 49.7 days).
uint32_t TickCount();
// b - a, correct across one wrap.
inline uint32_t TicksBetween(uint32_t a, uint32_t b) { return b - a; }

struct SystemTime {
  int year, month, day, hour, minute, second, millisecond;
};

// The current UTC time broken down.
SystemTime NowUTC();
// The current UTC time as a date-time value: days since 1899-12-30 plus the
// fraction of the day.
double NowUTCDateTime();

}  // namespace platform
