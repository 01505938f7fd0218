// The database server's refusal of a right the user lacks (engine error 11288,
// CAIRN_REMOTENOTAUTH), told in the user's words.
//
// Nothing the user does in the program mends such a refusal: no other copy holds what was asked
// for, so a retry can never succeed, and it is never offered. The words name the table and, when
// the server says it (the error's message field), the right that is missing, so the user knows
// what to ask the server's administrator for:
//   "You may not change the table 'ARInv' (the server refused: no update right)."
//   "You may not change the table 'ARInv': the server does not give user 'clerk' that right."
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "engine/core/values/engine_error.h"

namespace kestal {

// What the user was doing when refused: changing a table (posting, editing, drawing numbers), or
// anything (the program does not know which right the road needed).
enum class RefusedDoing { kChange, kAny };

// Whether `error` is the server's refusal of a right.
bool IsRightRefusal(const std::exception& error);

// The refusal `refused` in the user's words (file comment), naming the table `table`, or the one
// of its context when none is given.
std::string RightRefusalText(const cairn::ErrorContext& refused, RefusedDoing doing, std::string_view table = {});

// The refusal raised again in the user's words; its code (11288) and context are kept, the table
// named as given.
class RightRefused : public cairn::ECairnEngineError {
 public:
  RightRefused(const cairn::ECairnEngineError& refused, RefusedDoing doing, std::string_view table = {});
};

// Raises `error` again as a RightRefused when it is the server's refusal of a right (one told so
// already stays as it is); returns otherwise.
void RaiseIfRightRefusal(const std::exception& error, RefusedDoing doing, std::string_view table = {});

}  // namespace kestal
