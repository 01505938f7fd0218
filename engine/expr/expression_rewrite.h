// Whole-tree operations on expressions: preparing a tree for row-by-row evaluation (constant
// folding and the compare tokens an index can serve), and the small utilities the filter planner,
// the cursor and the SQL engine use (compare, predicates, swaps, AND-joining).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/expr/exp_token.h"
#include "engine/expr/record_access.h"

namespace cairn {

// Returns a new, prepared copy of `tree`; the input is left as it was. The prepared tree answers
// every row as the input does, except for the filter meanings of "*" and the case-insensitive
// option below.
// - Constant sub-expressions are evaluated once and, as the right side of a comparison (or a list
//   item or bound of IN and BETWEEN), converted to the type of the compared operand where that
//   keeps every answer (FoldConstantOperand). A constant part whose computation raises is kept as
//   written, so only the rows that reach it raise. CASE's condition and result lists are folded
//   entry by entry.
// - "=" and "<>" against a text constant ending in "*" (or any text constant when
//   `case_insensitive`) become compare tokens (kind 3); unless `no_partial_compare`, the final run
//   of "*" is removed and PartialLength set, and a pattern of "*" only makes the comparison always
//   TRUE ("=") or always FALSE ("<>").
// - LIKE and NOT LIKE with a prefix pattern ("abc%", no "_") become compare tokens with the
//   pattern's literal prefix (escapes resolved) as the constant; a pattern of "%" only becomes
//   IS NOT NULL (NOT LIKE: IS NULL).
// The context supplies the locale and, for sub-expressions that are folded, nothing else: folded
// parts have no columns.
std::unique_ptr<TExpToken> PrepareExpression(const TExpToken& tree, const ExpEvalContext& context,
                                             bool no_partial_compare, bool case_insensitive);

// Evaluates `expression` once (no row) and returns a constant (kind 6) holding its value, converted
// to `target`'s type, subtype, size and scale when the converted value compares equal to it and
// was not bounded. Texts, NULLs and Booleans keep their own type (numbers compare with a Boolean
// by truth, which no single number stands for), as does a value that converts inexactly (7.5 for
// an integer target), so a comparison with the constant answers as it would unprepared.
// The constant's Text is the literal of its value, so a prepared tree renders what it compares.
std::unique_ptr<TExpToken> FoldConstantOperand(const TExpToken& target, const TExpToken& expression,
                                               const ExpEvalContext& context);

// Tree equality: equal shapes and TExpToken::SameAs at every node.
bool SameExpression(const TExpToken* a, const TExpToken* b);
// Frees the tree and leaves the variable empty.
inline void FreeExpression(std::unique_ptr<TExpToken>& tree) { tree.reset(); }

bool ExpressionHasColumns(const TExpToken* tree);
bool HasColumnsOutsideAggregates(const TExpToken* tree);
bool ExpressionHasConstants(const TExpToken* tree);
bool ExpressionHasTextSearch(const TExpToken* tree);
bool ExpressionHasAggregates(const TExpToken* tree);
bool ExpressionHasNot(const TExpToken* tree);

// The first column token in depth-first order, nullptr when none.
TExpToken* FirstColumnToken(TExpToken* tree);

// Exchanges ">" and "<", ">=" and "<="; "=" and "<>" stay.
void MirrorCompareOperator(TExpToken& token);
TExpToken& SwapOperands(TExpToken& token);
// Both: "5 < x" becomes "x > 5".
TExpToken& SwapCompareOperands(TExpToken& token);
// a takes b's place as the Left or Right of b's parent and b takes a's place; a and b must have
// different parents, each holding it as Left or Right. Returns false (and changes nothing) when
// a parent does not hold its child there.
bool SwapSubtrees(TExpToken& a, TExpToken& b);
// tree := expression when empty, else (tree AND expression).
void AndExpressions(std::unique_ptr<TExpToken>& tree, std::unique_ptr<TExpToken> expression);

}  // namespace cairn
