// Whole-percent progress of long cursor operations: a percentage is reported whenever it reaches
// the last reported value plus the session's step, and 100 once at the end.
#pragma once

#include <cstdint>
#include <functional>

namespace cairn {

class StepProgress {
 public:
  using Report = std::function<void(int32_t percent)>;
  StepProgress(int32_t step, Report report) : step_(step < 1 ? 1 : step), report_(std::move(report)) {}

  // done of total (nothing when total is not above 0).
  void Update(int64_t done, int64_t total) {
    if (total <= 0) return;
    const int32_t percent = static_cast<int32_t>(done * 100 / total);
    if (percent >= last_ + step_ && percent <= 100) {
      last_ = percent;
      report_(percent);
    }
  }
  // 100, unless reported already.
  void Finish() {
    if (last_ == 100) return;
    last_ = 100;
    report_(100);
  }

 private:
  int32_t step_;
  Report report_;
  int32_t last_ = 0;
};

}  // namespace cairn
