/*
 * Keeps the engine's last error context and raises engine errors from it. A raise stores the
 * context under the mutex first and then throws, so a handler can afterwards fetch a copy or have
 * a message built from it. The stored context is one per object, shared by its threads, and a
 * later raise replaces it.
 */
#include "engine/core/engine/engine_errors.h"

#include "engine/core/files/os_layer.h"

namespace cairn {

void EngineErrors::RaiseError(uint16_t code, const ErrorFields& fields) {
  ErrorContext context = MakeErrorContext(code, fields);
  {
    // The inner block frees the mutex before the raise, which uses the local copy, so another
    // thread's raise cannot change this error.
    std::lock_guard<std::mutex> guard(error_section_);
    error_context_ = context;
  }
  RaiseEngineError(code, context);
}

void EngineErrors::RaiseFileError(uint16_t code, std::string_view fileName) { RaiseError(code, {.table = fileName}); }

uint16_t EngineErrors::MapLastOSError() {
  const uint32_t osError = LastOSError();
  SetPendingOSError(static_cast<int32_t>(osError));
  return OSErrorToEngineCode(osError);
}

uint16_t EngineErrors::ErrorCodeOf(const std::exception_ptr& error) { return cairn::ErrorCodeOf(error); }

ErrorContext EngineErrors::LastErrorContext() const {
  std::lock_guard<std::mutex> guard(error_section_);
  return error_context_;
}

void EngineErrors::ClearErrorContext() {
  std::lock_guard<std::mutex> guard(error_section_);
  error_context_.Clear();
}

std::string EngineErrors::GetErrorMessage(uint16_t code) const {
  std::lock_guard<std::mutex> guard(error_section_);
  return cairn::GetErrorMessage(code, error_context_);
}

}  // namespace cairn
