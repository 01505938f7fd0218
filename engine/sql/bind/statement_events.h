// What a caller asks of one execution of a statement, and the events it hears of it: shared by the
// statement object and every stage that runs part of the statement.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace cairn {

struct ExecuteOptions {
  bool plan_wanted = false;
  // The execution is timed (ExecutionTime; a plan's footer times it as well): two clock reads a
  // statement that a caller running many small ones need not pay for.
  bool timing_wanted = false;
  bool progress_wanted = false;
  bool data_lost_wanted = false;
  bool log_wanted = false;
};

// The statement's events; an unset event is skipped.
struct StatementEvents {
  std::function<void(uint16_t percent, bool& abort)> abort_progress;
  std::function<void(uint16_t percent)> progress;
  std::function<void(std::string_view step, uint16_t percent)> status;
  std::function<void(uint8_t cause, std::string_view context, bool& go_on, bool& stop_asking)> data_lost;
  std::function<void(std::string_view text)> log;
};

}  // namespace cairn
