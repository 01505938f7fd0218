/*
 * Reads the monotonic clock for ticks and the real-time clock for UTC time. Nothing is kept
 * between calls.
 */
#include "platform/os/clock.h"

#include <ctime>

namespace platform {

uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1'000'000u;
  // Keeps the low 32 bits, so 4294967296 ms reads as 0 and TicksBetween can subtract across the
  // wrap.
  return static_cast<uint32_t>(ms);
}

SystemTime NowUTC() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  return SystemTime{parts.tm_year + 1900,
                    parts.tm_mon + 1,
                    parts.tm_mday,
                    parts.tm_hour,
                    parts.tm_min,
                    parts.tm_sec,
                    static_cast<int>(now.tv_nsec / 1'000'000)};
}

double NowUTCDateTime() {
  constexpr double kUnixEpochDay = 25569.0;  // 1970-01-01 counted from 1899-12-30
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  // For example, 1970-01-02 06:00 is 108,000,000 ms, giving 25569 + 1.25 = 25570.25.
  return kUnixEpochDay + static_cast<double>(ms) / 86'400'000.0;
}

}  // namespace platform
