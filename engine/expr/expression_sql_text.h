// The SQL text of an expression tree, for query plans and messages.
#pragma once

#include <string>

#include "engine/expr/exp_token.h"

namespace cairn {

// Pieces joined with single blanks from the tokens' source texts; a folded constant (no Text)
// renders as nothing, a sub-select holder as its statement text, nil as the empty text.
std::string RenderExpression(const TExpToken* token);

}  // namespace cairn
