// Runs an action when a scope ends, unless dismissed: the clean-up of a
// multi-step operation that must happen also when a step raises.
#pragma once

#include <exception>
#include <type_traits>

namespace cairn {

template <typename F>
struct Finally {
  F action;
  bool armed = true;  // cleared to dismiss
  ~Finally() {
    if (!armed) return;
    // A clean-up failure must not replace the error that is already travelling.
    try {
      action();
    } catch (...) {
    }
  }
};
template <typename F>
Finally(F) -> Finally<F>;

// Runs body, then release. When body raises, release still runs and its own failure is swallowed,
// so the body's error is the one that travels; after a body that succeeded, a failing release
// raises. Returns what body returns.
template <typename Body, typename Release>
auto WithRelease(Body&& body, Release&& release) -> decltype(body()) {
  auto guarded = [&]() -> decltype(body()) {
    try {
      return body();
    } catch (...) {
      try {
        release();
      } catch (...) {
      }
      throw;
    }
  };
  if constexpr (std::is_void_v<decltype(body())>) {
    guarded();
    release();
  } else {
    auto result = guarded();
    release();
    return result;
  }
}

// Tries every step it is given whatever the others threw, and keeps the first failure for
// Rethrow: one step that fails does not keep the others from giving back what they hold.
class FirstFailure {
 public:
  template <typename Step>
  void Attempt(Step&& step) {
    try {
      step();
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
    }
  }
  void Rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

}  // namespace cairn
