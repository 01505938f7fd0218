// The evaluator's cached walk of an AND/OR chain.
//
// A filter is evaluated row after row on the same tree, and most of its work used to be finding
// the same things again on every row: the chain nodes, which conjuncts are comparisons, and which
// value routine their operand types need. The evaluator records these on the chain's top token the
// first time it evaluates it and, on every later row, checks each recorded link and type against
// the tree before trusting it, so a tree changed between rows is never walked through a stale
// record (the plan is simply made again). A plan is not part of the token's value: it is never
// copied, compared or written.
#pragma once

#include <cstdint>
#include <vector>

namespace cairn {

class TExpToken;

// How a conjunct is computed.
enum class ExpTermRoute : uint8_t {
  kOperand,  // anything but a comparison: evaluated as a whole, its truth read back
  kCompare,  // a comparison without a direct routine: the general operator routine
  kInt16,    // comparisons of two non-NULL values of one type, read in place
  kUInt16,
  kInt32,
  kInt64,
  kDouble,
  kByteText,  // texts in byte order (locale 0)
};

struct ExpChainStep {
  TExpToken* Node = nullptr;  // the chain node whose Right is Term; nullptr for the leftmost term
  TExpToken* Term = nullptr;
  TExpToken* Left = nullptr;  // Term's operands, for comparisons
  TExpToken* Right = nullptr;
  ExpTermRoute Route = ExpTermRoute::kOperand;
  uint8_t Code = 0;      // Term's comparison code
  uint8_t DataType = 0;  // the type both operands have for a direct routine
  bool Outcome[3] = {};  // the comparison's truth for a three-way result -1, 0, 1
};

struct ExpEvalPlan {
  uint8_t Connective = 0;  // kOpAnd or kOpOr
  bool Running = false;    // set while the steps are walked, so a nested walk never rebuilds them
  // Step 0 is the leftmost term; step i (i >= 1) is the i-th chain node from the bottom and its
  // right term; the last step's node is the token that holds the plan.
  std::vector<ExpChainStep> Steps;
};

}  // namespace cairn
