// The table seam's raise path and the local clock the header writes stamp.
#include "engine/core/cache/buffer_table.h"

#include <chrono>
#include <ctime>
#include <exception>

namespace cairn {

void BufferedTable::RaiseError(uint16_t code, std::string_view index_name, std::string_view field_name) const {
  ThrowError(code, index_name, field_name);
  std::terminate();  // ThrowError must throw
}

double LocalDateTimeNow() {
  // Local wall-clock time as the class library's date-time: days since 1899-12-30.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // Seconds since the Unix epoch of the local calendar time, then shifted to 1899-12-30 (25569 days).
  const double local_seconds = static_cast<double>(timegm(&local)) + static_cast<double>(millis) / 1000.0;
  return local_seconds / 86400.0 + 25569.0;
}

}  // namespace cairn
