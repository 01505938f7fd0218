// The table seam's default error path and clock.
#include "engine/core/cache/buffer_table.h"

#include <chrono>
#include <ctime>
#include <exception>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_text.h"

namespace cairn {

void TBufferedTable::RaiseError(uint16_t code, std::string_view index_name, std::string_view field_name) const {
  ThrowError(code, index_name, field_name);
  std::terminate();  // ThrowError must throw
}

void TBufferedTable::ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const {
  RaiseEngineError(
      code, MakeErrorContext(
                code, {.database = DatabaseName(), .table = TableName(), .field = field_name, .index = index_name}));
}

bool TBufferedTable::IsValidFieldValueText(std::string_view text, uint8_t type, uint8_t /*subtype*/) const {
  return cairn::IsValidFieldValueText(text, type);
}

double TBufferedTable::Now() const {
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
