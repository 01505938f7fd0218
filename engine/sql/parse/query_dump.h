// A readable text of a parsed query, for tests and diagnostics.
//
// The form is stable: one line per setting, item or clause, in the order of the model, indented
// two blanks per level of nesting. Only what differs from a new query is written, so a dump shows
// what the statement said. Texts are quoted with their non-printable bytes escaped; expression
// trees are written in the compact form of DescribeExpression.
#pragma once

#include <string>

#include "engine/sql/parse/data_query.h"

namespace cairn {

std::string DumpQuery(const TDataQuery& query);

}  // namespace cairn
