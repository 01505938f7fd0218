// The one raise path of the expression parser and type checker: an engine error with the
// owner's error code, the position of the text concerned and the owner's table and database.
#pragma once

#include <cstdint>
#include <string>

namespace cairn {

// Error settings a cursor or statement gives its parser and type checker before each use.
struct ExpErrorSettings {
  uint16_t ErrorCode = 0;    // 10051 for filters, 11949 for SQL
  std::string DatabaseName;  // short text
  std::string TableName;     // short text
  std::string ObjectText;    // ends every message after " in "
};

// Raises the engine error `settings.ErrorCode` with `message` (cut to 255 characters) as the
// context message, the line and column, and the table and database names.
[[noreturn]] void RaiseExpressionError(const ExpErrorSettings& settings, int32_t line, int32_t column,
                                       const std::string& message);

}  // namespace cairn
