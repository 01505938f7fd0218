// Evaluation of expression trees against the current row.
//
// EvaluateExpression walks a type-checked tree, writing every token's value and null flag; the
// operators are those of operator_eval.h, the functions those of function_eval.h. A tree may be
// evaluated row after row: evaluation writes only values, null flags and (for texts) sizes, and
// fills Source and CustomFunction on first use; the top token of an AND/OR chain also keeps an
// EvalPlan, checked against the tree on every row, so a tree may still be edited between rows.
// Trees received from a peer are evaluated too, so a missing operand or argument is refused with
// an engine error instead of being followed. Chains (see LeftChain) of AND, of OR, or of other
// operators are walked in loops; recursion follows nesting only. A filter evaluated on records of a
// known layout runs compiled instead (EvaluateFilter, expression_compiled.cpp), with the same
// answers.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/exp_token.h"
#include "engine/expr/record_access.h"

namespace cairn {

// Computes the token and everything below it.
void EvaluateExpression(TExpToken& token, const ExpEvalContext& context);

// Whether the filter tree `root` keeps the record context.Row (TRUE; FALSE and NULL drop it), with
// the answer EvaluateExpression gives after layout.LoadColumns. The tree is compiled on first use
// (kept in root.Compiled, made again when root.EditCount, the layout or the locale changed):
// AND/OR chains and comparisons of a column with a constant of its type read the record in place
// and write no token; any other part is left to the tree evaluator, with the columns loaded
// through the layout first (context.ColumnsLoaded is then set for it). Writes no value of root.
bool EvaluateFilter(TExpToken& root, ExpRecordLayout& layout, const ExpEvalContext& context);

// A term of an AND/OR chain computed as the chain walk computes it; returns its truth (its value
// read as a Boolean, the NULL flag aside, as a chain reads its terms).
bool EvaluateChainTerm(TExpToken& term, const ExpEvalContext& context);

// The operand or argument a token must have; raises CAIRN_SQLPARSE ("Internal error: ...") when a
// tree lacks it.
[[noreturn, gnu::cold]] void RaiseMissingOperand();
inline TExpToken& RequiredLeft(TExpToken& token) {
  if (!token.Left) RaiseMissingOperand();
  return *token.Left;
}
inline TExpToken& RequiredRight(TExpToken& token) {
  if (!token.Right) RaiseMissingOperand();
  return *token.Right;
}
inline TExpToken& RequiredArgument(TExpToken& token, size_t i) {
  TExpToken* argument = token.GetArgument(i);
  if (argument == nullptr) RaiseMissingOperand();
  return *argument;
}

// Raises CAIRN_SQLPARSE with "Internal error: " + text as the message.
[[noreturn]] void RaiseInternalExpressionError(const std::string& text);

}  // namespace cairn
