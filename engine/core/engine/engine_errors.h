// The engine's error context and raise path.
//
// RaiseError fills the context of the last raise under the error section and raises
// ECairnEngineError; it never returns. The context names are filled by designated fields:
//
//   engine.Errors().RaiseError(CAIRN_READLOCK, {.database = name, .table = table});
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/values/engine_error.h"

namespace cairn {

class EngineErrors {
 public:
  [[noreturn]] void RaiseError(uint16_t code, const ErrorFields& fields = {});
  // Raises with the file's name as the table name (errors of engine files).
  [[noreturn]] void RaiseFileError(uint16_t code, std::string_view fileName);
  // Keeps this thread's last system error pending for the next raise and returns its engine
  // code.
  uint16_t MapLastOSError();
  // The code of an exception: an engine error's own, else 11047.
  static uint16_t ErrorCodeOf(const std::exception_ptr& error);
  // The context of the last raise (a copy, taken under the error section).
  ErrorContext LastErrorContext() const;
  void ClearErrorContext();
  // The message of the code filled from the context of the last raise.
  std::string GetErrorMessage(uint16_t code) const;

 private:
  mutable std::mutex error_section_;
  ErrorContext error_context_;
};

}  // namespace cairn
