/*
 * Recognises the engine's error for a missing right by its code and raises it again with a text
 * for the user. The error raised is itself an engine error with the same code, so it is recognised
 * again further up, and handlers at several levels can each call RaiseIfRightRefusal without
 * wording it twice.
 */
#include "app/kit/core/right_refusal.h"

#include "engine/core/values/engine_error_codes.h"

namespace kestal {
namespace {

// Works on its own copy, so the context of the caught error keeps its table name.
cairn::ErrorContext NamingTable(cairn::ErrorContext context, std::string_view table) {
  if (!table.empty()) context.Table = std::string(table);
  return context;
}

}  // namespace

bool IsRightRefusal(const std::exception& error) {
  const auto* engine = dynamic_cast<const cairn::ECairnEngineError*>(&error);
  return engine != nullptr && engine->Code() == cairn::CAIRN_REMOTENOTAUTH;
}

std::string RightRefusalText(const cairn::ErrorContext& refused, RefusedDoing doing, std::string_view table) {
  const std::string named = table.empty() ? refused.Table : std::string(table);
  std::string text;
  if (!named.empty()) {
    text =
        (doing == RefusedDoing::kChange ? "You may not change the table '" : "You may not do this with the table '") +
        named + "'";
  } else {
    text = doing == RefusedDoing::kChange ? "You may not change the company's tables"
                                          : "You may not do this on the database server";
  }
  // The server's own message wins; the user's name is told only when there is no message.
  if (!refused.Message.empty()) return text + " (the server refused: " + refused.Message + ").";
  if (!refused.User.empty()) return text + ": the server does not give user '" + refused.User + "' that right.";
  return text + ": the server does not give this user that right.";
}

void RaiseIfRightRefusal(const std::exception& error, RefusedDoing doing, std::string_view table) {
  if (!IsRightRefusal(error)) return;
  // Already worded further down: the first wording and table stay, and the `doing` and `table`
  // given here are not used.
  if (const auto* told = dynamic_cast<const RightRefused*>(&error)) throw *told;
  // The cast holds because IsRightRefusal has already found an engine error.
  throw RightRefused(static_cast<const cairn::ECairnEngineError&>(error), doing, table);
}

RightRefused::RightRefused(const cairn::ECairnEngineError& refused, RefusedDoing doing, std::string_view table)
    : cairn::ECairnEngineError(refused.Code(), NamingTable(refused.Context(), table),
                               RightRefusalText(refused.Context(), doing, table)) {}

}  // namespace kestal
