// Runs an action when a scope ends, unless dismissed: the clean-up of a
// multi-step operation that must happen also when a step raises.
#pragma once

namespace cairn {

template <typename F>
struct TFinally {
  F action;
  bool armed = true;  // cleared to dismiss
  ~TFinally() {
    if (!armed) return;
    // A clean-up failure must not replace the error that is already travelling.
    try {
      action();
    } catch (...) {
    }
  }
};
template <typename F>
TFinally(F) -> TFinally<F>;

}  // namespace cairn
