// The engine's message table, shared by the formatter and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace cairn {

// A context field that fills a placeholder.
enum class ErrorField : uint8_t {
  kServer,
  kUser,
  kDatabase,
  kTable,
  kField,
  kIndex,
  kMessage,
  kProcedure,
  kEvent,
  kLine,
  kColumn,
  kOSError
};

struct ErrorMessageEntry {
  uint16_t Code;
  std::string_view ConstantName;  // empty for codes without one
  std::string_view Text;          // "%s" and "%u" placeholders
  uint8_t FieldCount;
  std::array<ErrorField, 4> Fields;  // fill the placeholders in order
};

// The entry of the code, or nullptr when the code has no message.
const ErrorMessageEntry* FindErrorMessageEntry(uint16_t code);
// Every entry, sorted by code.
std::span<const ErrorMessageEntry> ErrorMessageEntries();

}  // namespace cairn
