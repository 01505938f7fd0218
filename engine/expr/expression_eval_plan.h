// The evaluator's cached walk of an AND/OR chain, and a filter compiled for records read in place.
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

// A filter compiled from its checked tree (EvaluateFilter): the shape questions the tree evaluator
// asks on every row (token kinds, operand types, where a column lies in the record) are answered
// once. The AND/OR chains become jumps between tests: each test, when it has its answer, names the
// test to run next or the filter's answer, so a row runs only tests. A test that is not a
// comparison read in place is a kTree test, computed by the tree evaluator. The compiled form is
// trusted while the tree's EditCount, the record layout and the locale are those it was made for;
// it is never copied, compared or written.
enum class ExpCompiledOp : uint8_t {
  kInt16,  // a column against a constant of the same type, read in place from the record
  kUInt16,
  kInt32,
  kInt64,
  kDouble,
  kByteText,  // texts in byte order (locale 0)
  kTree,      // anything else: the tree evaluator computes Token
};

// Where a test's answer leads: the index of the next test, or the filter's answer.
constexpr int32_t kCompiledKeep = -1;
constexpr int32_t kCompiledDrop = -2;

struct ExpCompiledTest {
  ExpCompiledOp Op = ExpCompiledOp::kTree;
  bool Outcome[3] = {};    // a comparison's truth for a three-way result -1, 0, 1
  bool NullTruth = false;  // its truth when the column is NULL (the constant is never NULL)
  uint16_t Offset = 0;     // the column's null byte in the record
  uint16_t Size = 0;       // the stored bytes after it
  int32_t OnTrue = kCompiledKeep;
  int32_t OnFalse = kCompiledDrop;
  uint8_t Constant[8] = {};          // a number's constant
  const TExpToken* Token = nullptr;  // kByteText: the constant, read in place; kTree: the part
};

struct ExpCompiledFilter {
  uint32_t EditCount = 0;        // the tree's EditCount when compiled
  const void* Layout = nullptr;  // the record layout it reads
  int32_t Locale = 0;
  bool Whole = false;                  // the whole tree is left to the tree evaluator (no tests)
  std::vector<ExpCompiledTest> Tests;  // the first runs first
};

}  // namespace cairn
