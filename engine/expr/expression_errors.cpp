// Raise path shared by the expression parser and the type checker.
#include "engine/expr/expression_errors.h"

#include "engine/core/values/engine_error.h"

namespace cairn {

// The text of settings.ObjectText is not added here, so a message meant to end with it must
// already carry it. Declared noreturn, so control must leave through RaiseEngineError.
void RaiseExpressionError(const ExpErrorSettings& settings, int32_t line, int32_t column, const std::string& message) {
  // The limit counts bytes, not characters; a shorter or empty message passes through whole, since
  // substr from position 0 is valid for any length.
  const std::string cut = message.substr(0, kErrorContextTextMax);
  RaiseEngineError(settings.ErrorCode, MakeErrorContext(settings.ErrorCode, {.database = settings.DatabaseName,
                                                                             .table = settings.TableName,
                                                                             .message = cut,
                                                                             .line = line,
                                                                             .column = column}));
}

}  // namespace cairn
