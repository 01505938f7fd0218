// The silent exception: it stops an operation (a handler's abort answer, an aborted Before event,
// a record-error hook that answers abort) and the user interface shows nothing. It lives below
// every layer that raises or catches it, so the engine can raise it without the dataset framework.
#pragma once

#include <exception>

namespace platform {

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Raises EAbort.
[[noreturn]] void Abort();

}  // namespace platform
