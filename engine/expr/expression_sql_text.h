// The SQL text of an expression tree, for query plans and messages.
#pragma once

#include <string>

#include "engine/expr/exp_token.h"

namespace cairn {

// Pieces joined with single blanks from the tokens' source texts; a sub-select holder renders as
// its statement text, nil as the empty text. Folded constants carry ConstantValueText as theirs.
std::string RenderExpression(const TExpToken* token);

// The literal of a constant's value as the language reads it: NULL, TRUE or FALSE, numbers (a float
// always with a point or an exponent), and texts, dates ('yyyy-mm-dd'), times ('hh:mm[:ss[.z]]')
// and timestamps quoted with inner quotes doubled. Bytes and BLOB values show their characters up
// to the first zero byte, quoted; a date or time outside the calendar shows its stored number.
std::string ConstantValueText(const TExpToken& constant);

}  // namespace cairn
