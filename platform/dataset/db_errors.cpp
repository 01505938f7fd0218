// Dataset errors and the application's exception handler.
#include "platform/dataset/db_errors.h"

#include <cstdio>
#include <mutex>

namespace platform {

// Builds error texts, throws them as EDatabaseError, and passes exceptions caught elsewhere to one
// replaceable handler for the whole process. FormatMessage scans the pattern once, so a "%s"
// inside an argument is not replaced; markers beyond the last argument stay as they are. A mutex
// guards the stored handler.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
      out.append(*next++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<std::string_view> args) {
  throw EDatabaseError(FormatMessage(pattern, args));
}

namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

ApplicationExceptionHandler& Handler() {
  static ApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

ApplicationExceptionHandler SetApplicationExceptionHandler(ApplicationExceptionHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  ApplicationExceptionHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void HandleApplicationException() {
  ApplicationExceptionHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock());
    // Copied so that the handler runs without the lock held; a handler that installs another one
    // would otherwise lock the same mutex twice.
    handler = Handler();
  }
  try {
    // Rethrows the current exception to sort it by type; with none being handled, this ends the
    // program.
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    if (handler) {
      handler(e);
    } else {
      std::fprintf(stderr, "%s\n", e.what());
    }
  } catch (...) {
    std::fprintf(stderr, "Unknown exception\n");
  }
}

}  // namespace platform
