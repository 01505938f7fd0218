// Filter texts: the expressions a list's table is filtered with, written in one place so that no
// value can ever change what the expression says.
//
// A filter text is a list of terms joined by " AND ", each a field compared with one value in
// parentheses: "(ItemID = 10004) AND (Suspended = false)". Values are written as the engine's
// expression language reads its literals:
//   whole numbers      plain decimal, a minus sign before a negative one: 42, -7
//   other numbers      plain decimal with a point and no exponent: 0.5, 1250.0 (finite only)
//   currency           its exact decimal: 12.3456
//   texts              in single quotes, an inner quote doubled: 'O''Brien'; a text holding a
//                      line break or a character below space has no literal (the language ends
//                      a quoted text at a line break) and is refused
//   Booleans           true, false
//   null               "(Field = null)", or "(Field <> null)" for the opposite test
// A value with no literal (a date, bytes, an array, an unassigned value, a number that is not
// finite) is refused with std::invalid_argument rather than written some other way; a field
// name that is no plain name is a program error (std::logic_error). Typed input reaches a filter
// only as a value here, never as text pasted into an expression.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/variant.h"

namespace kestal {

// The literal of `value` (see the file comment); "null" for Null.
std::string FilterValue(const platform::Variant& value);

// "(field = value)"; a Null value gives "(field = null)".
std::string FilterTerm(std::string_view field, const platform::Variant& value);
// "(field = null)" and "(field <> null)".
std::string NullTerm(std::string_view field);
std::string NotNullTerm(std::string_view field);

// The terms that are not empty, joined by " AND " ("" when none is left).
std::string JoinFilterTerms(const std::vector<std::string>& terms);

}  // namespace kestal
