// Evaluation of expression trees: operators by kind, extended operators, columns; functions are in
// function_eval.cpp.
#include "engine/expr/expression_eval.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/str_like.h"
#include "engine/expr/function_eval.h"
#include "engine/expr/operator_eval.h"

namespace cairn {

namespace {

bool IsTrue(const TExpToken& token) { return token.ReadValue<int16_t>() != 0; }

// Evaluates an operand; constants (nearly every other operand) and columns are served without a
// further call of EvaluateExpression.
inline void EvaluateOperand(TExpToken& token, const ExpEvalContext& context) {
  if (token.Kind == kTokenConstant || (token.Kind == kTokenColumn && context.ColumnsLoaded)) {
    if (token.BufferSize() >= kTokenMinBufferSize) [[likely]]
      return;
  } else if (token.Kind == kTokenColumn && context.Reader != nullptr) {
    if (token.BufferSize() >= kTokenMinBufferSize) [[likely]] {
      token.IsNull = false;
      context.Reader->ReadColumn(context.Owner, context.Row, token);
      // A data size of 0 (an empty BLOB) releases the buffer; values are read in place.
      if (token.BufferSize() < kTokenMinBufferSize) [[unlikely]]
        token.SetBufferSize(kTokenMinBufferSize);
      return;
    }
  }
  EvaluateExpression(token, context);
}

// The same for an operand that is usually a column (the left side of a comparison).
[[gnu::always_inline]] inline void EvaluateColumnFirst(TExpToken& token, const ExpEvalContext& context) {
  if (token.Kind == kTokenColumn && context.ColumnsLoaded && token.BufferSize() >= kTokenMinBufferSize) [[likely]]
    return;
  if (token.Kind == kTokenColumn && context.Reader != nullptr && token.BufferSize() >= kTokenMinBufferSize) [[likely]] {
    token.IsNull = false;
    context.Reader->ReadColumn(context.Owner, context.Row, token);
    if (token.BufferSize() < kTokenMinBufferSize) [[unlikely]]
      token.SetBufferSize(kTokenMinBufferSize);
    return;
  }
  EvaluateOperand(token, context);
}

// Error paths stay out of line so the evaluation loop keeps a small frame.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseIllegal(const char* what, unsigned value) {
  RaiseInternalExpressionError(std::string(what) + " " + std::to_string(value) + " specified illegally");
}

[[noreturn, gnu::cold, gnu::noinline]] void RaiseColumnWithoutReader(const TExpToken& token) {
  RaiseInternalExpressionError("Column \"" + token.Name + "\" specified illegally");
}

[[gnu::noinline]] void EvaluateExtended(TExpToken& token, const ExpEvalContext& context) {
  bool outcome = false;
  switch (token.Code) {
    case kOpLike:
    case kOpNotLike: {
      TExpToken& text = RequiredArgument(token, 0);
      TExpToken& pattern = RequiredArgument(token, 1);
      EvaluateExpression(text, context);
      EvaluateExpression(pattern, context);
      // The escape is a constant or a bound parameter: its value is read in place.
      const TExpToken* escape_token = token.GetArgument(2);
      const char escape = escape_token != nullptr && escape_token->BufferSize() > 0 && !escape_token->IsNull
                              ? static_cast<char>(escape_token->Value()[0])
                              : '\0';
      if (!text.IsNull && !pattern.IsNull) {
        outcome = StrLike(context.Locale, TokenText(text).data(), TokenText(pattern).data(), escape);
      }
      if (token.Code == kOpNotLike) outcome = !outcome;
      break;
    }
    case kOpInList:
    case kOpNotInList: {
      TExpToken& value = RequiredArgument(token, 0);
      EvaluateExpression(value, context);
      for (size_t i = 1; i < token.ArgumentCount() && !outcome; ++i) {
        TExpToken& item = RequiredArgument(token, i);
        EvaluateExpression(item, context);
        EvaluateBinaryOperator(kOpEqual, value, item, context.Locale, token);
        outcome = IsTrue(token);
      }
      if (token.Code == kOpNotInList) outcome = !outcome;
      break;
    }
    case kOpInSubSelect:
    case kOpNotInSubSelect: {
      TExpToken& holder = RequiredArgument(token, 1);
      auto* sub_query = dynamic_cast<ExpSubQuery*>(holder.Owner);
      if (sub_query != nullptr) {
        // The tested value is of the row being evaluated: the sub-query reads it as it stands.
        EvaluateExpression(RequiredArgument(token, 0), context);
        outcome = sub_query->ExecuteSubQuery(token) > 0;
      }
      if (token.Code == kOpNotInSubSelect) outcome = !outcome;
      break;
    }
    case kOpBetween:
    case kOpNotBetween: {
      TExpToken& value = RequiredArgument(token, 0);
      TExpToken& low = RequiredArgument(token, 1);
      TExpToken& high = RequiredArgument(token, 2);
      EvaluateExpression(value, context);
      EvaluateExpression(low, context);
      EvaluateExpression(high, context);
      EvaluateBinaryOperator(kOpGreaterOrEqual, value, low, context.Locale, token);
      if (IsTrue(token)) {
        EvaluateBinaryOperator(kOpLessOrEqual, value, high, context.Locale, token);
        outcome = IsTrue(token);
      }
      if (token.Code == kOpNotBetween) outcome = !outcome;
      break;
    }
    default:
      RaiseIllegal("Operator", token.Code);
  }
  token.IsNull = false;
  StoreBoolean(token, outcome);
}

// "+" of two texts: the result holds both (sizes counted in 64 bits and limited).
[[gnu::noinline]] void SizeConcatenation(TExpToken& token, const TExpToken& left, const TExpToken& right) {
  const int64_t size = static_cast<int64_t>(left.DataSize) + right.DataSize - 1;
  CheckTextResultSize(size, "+");
  token.SetDataSize(static_cast<int32_t>(size < 1 ? 1 : size));
  token.Scale = 0;
}

bool IsComparison(const TExpToken& token) {
  return token.Kind == kTokenBinary && token.Code >= kOpEqual && token.Code <= kOpLessOrEqual && token.Left &&
         token.Right;
}

// A conjunct or disjunct: comparisons are computed here, anything else by EvaluateOperand.
inline void EvaluateTerm(TExpToken& token, const ExpEvalContext& context) {
  if (!IsComparison(token)) {
    EvaluateOperand(token, context);
    return;
  }
  token.IsNull = false;
  EvaluateOperand(*token.Left, context);
  EvaluateOperand(*token.Right, context);
  // Evaluated operands hold buffers of at least kTokenMinBufferSize bytes.
  if (TryFastComparisonInPlace(token.Code, *token.Left, *token.Right, token)) return;
  if (context.Locale == 0 && TryFastByteTextComparison(token.Code, *token.Left, *token.Right, token)) return;
  EvaluateBinaryOperator(token.Code, *token.Left, *token.Right, context.Locale, token);
}

// AND and OR, short-circuited: the right side is evaluated only when the left side does not decide;
// otherwise the result is the left side's truth. Chains of one connective are left-deep
// (a AND b AND c is (a AND b) AND c), so they are walked in a loop instead of recursively.
// This walk finds the chain afresh; EvaluateConnective below follows the token's plan.
void EvaluateConnectiveDirect(TExpToken& token, const ExpEvalContext& context) {
  std::vector<TExpToken*> spine;
  TExpToken* leftmost = &token;
  while (leftmost->Kind == kTokenBinary && leftmost->Code == token.Code) {
    RequiredRight(*leftmost);
    spine.push_back(leftmost);
    leftmost = &RequiredLeft(*leftmost);
  }
  EvaluateTerm(*leftmost, context);
  bool value = IsTrue(*leftmost);
  const bool continue_on = token.Code == kOpAnd;
  for (size_t i = spine.size(); i-- > 0;) {
    TExpToken& node = *spine[i];
    node.IsNull = false;
    if (value == continue_on) {
      EvaluateTerm(*node.Right, context);
      value = IsTrue(*node.Right);
    }
    StoreBoolean(node, value);
  }
}

// Differences between recorded and present values, joined without branches: a chain step checks
// several fields at once and takes one branch on the result.
template <typename T>
requires std::is_integral_v<T>
[[gnu::always_inline]] inline uintptr_t Differs(T present, T recorded) {
  return static_cast<uintptr_t>(present) ^ static_cast<uintptr_t>(recorded);
}
[[gnu::always_inline]] inline uintptr_t Differs(const TExpToken* present, const TExpToken* recorded) {
  return reinterpret_cast<uintptr_t>(present) ^ reinterpret_cast<uintptr_t>(recorded);
}

// Comparisons of two non-NULL values of one type, the same answers as TryFastComparisonInPlace and
// TryFastByteTextComparison give; the caller has checked the types.
template <typename T>
[[gnu::always_inline]] inline int CompareInPlace(const TExpToken& left, const TExpToken& right) {
  T x, y;
  std::memcpy(&x, left.Value(), sizeof x);
  std::memcpy(&y, right.Value(), sizeof y);
  return (y < x) - (x < y);
}

// strcmp's order (unsigned bytes), with texts that differ in their first byte (most, against a
// short constant) decided without the call.
[[gnu::always_inline]] inline int CompareByteText(const uint8_t* a, const uint8_t* b) {
  if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
  if (a[0] == 0) return 0;
  return NormalizeCompareResult(std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)));
}

ExpTermRoute RouteOfComparison(const TExpToken& left, const TExpToken& right) {
  if (left.DataType != right.DataType) return ExpTermRoute::kCompare;
  switch (left.DataType) {
    case kFieldTypeInteger:
    case kFieldTypeDate:
    case kFieldTypeTime:
      return ExpTermRoute::kInt32;
    case kFieldTypeLargeInt:
      return ExpTermRoute::kInt64;
    case kFieldTypeSmallInt:
      return ExpTermRoute::kInt16;
    case kFieldTypeWord:
      return ExpTermRoute::kUInt16;
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
      return ExpTermRoute::kDouble;
    case kFieldTypeString:
      return ExpTermRoute::kByteText;
    default:
      return ExpTermRoute::kCompare;
  }
}

ExpChainStep MakeChainStep(TExpToken* node, TExpToken& term) {
  ExpChainStep step;
  step.Node = node;
  step.Term = &term;
  if (!IsComparison(term)) return step;
  step.Left = term.Left.get();
  step.Right = term.Right.get();
  step.Code = term.Code;
  step.DataType = step.Left->DataType;
  step.Route = RouteOfComparison(*step.Left, *step.Right);
  for (int c = 0; c < 3; ++c) step.Outcome[c] = kCompareOutcome[term.Code - kOpEqual][c];
  return step;
}

// Records the chain headed by `token`; raises, like the direct walk, when a chain node lacks an
// operand (the plan is then left empty).
void BuildChainPlan(TExpToken& token, ExpEvalPlan& plan) {
  plan.Steps.clear();
  std::vector<TExpToken*> spine;
  TExpToken* leftmost = &token;
  while (leftmost->Kind == kTokenBinary && leftmost->Code == token.Code) {
    RequiredRight(*leftmost);
    spine.push_back(leftmost);
    leftmost = &RequiredLeft(*leftmost);
  }
  std::vector<ExpChainStep> steps;
  steps.reserve(spine.size() + 1);
  steps.push_back(MakeChainStep(nullptr, *leftmost));
  for (size_t i = spine.size(); i-- > 0;) steps.push_back(MakeChainStep(spine[i], *spine[i]->Right));
  plan.Steps = std::move(steps);
  plan.Connective = token.Code;
}

// Whether the recorded chain is still the tree below `token`, followed from the top so that every
// recorded pointer is checked against a live link before it is used.
bool ChainPlanHolds(const ExpEvalPlan& plan, const TExpToken& token) {
  const size_t n = plan.Steps.size();
  if (n < 2 || plan.Connective != token.Code) return false;
  const TExpToken* node = &token;
  for (size_t i = n - 1; i >= 1; --i) {
    const ExpChainStep& step = plan.Steps[i];
    if (step.Node != node) return false;
    // The node is live now.
    if ((Differs(node->Kind, kTokenBinary) | Differs(node->Code, plan.Connective) |
         Differs(node->Right.get(), step.Term)) != 0) {
      return false;
    }
    node = node->Left.get();
  }
  // The leftmost term ends the chain only while it is not a node of the same connective.
  return node == plan.Steps[0].Term && !(node->Kind == kTokenBinary && node->Code == plan.Connective);
}

// A comparison whose operands are evaluated but have no direct routine this row.
[[gnu::noinline]] void CompareGenerally(TExpToken& term, const TExpToken& left, const TExpToken& right,
                                        const ExpEvalContext& context) {
  if (TryFastComparisonInPlace(term.Code, left, right, term)) return;
  if (context.Locale == 0 && TryFastByteTextComparison(term.Code, left, right, term)) return;
  EvaluateBinaryOperator(term.Code, left, right, context.Locale, term);
}

// Computes a recorded term and returns its truth. The term's operands and types are checked
// against the record; anything that differs takes the general path.
[[gnu::always_inline]] inline bool EvaluateChainStep(const ExpChainStep& step, const ExpEvalContext& context) {
  TExpToken& term = *step.Term;
  if (step.Route == ExpTermRoute::kOperand ||
      (Differs(term.Kind, kTokenBinary) | Differs(term.Code, step.Code) | Differs(term.Left.get(), step.Left) |
       Differs(term.Right.get(), step.Right)) != 0) [[unlikely]] {
    EvaluateTerm(term, context);
    return IsTrue(term);
  }
  TExpToken& left = *step.Left;
  TExpToken& right = *step.Right;
  term.IsNull = false;
  EvaluateColumnFirst(left, context);
  EvaluateOperand(right, context);
  // Both operands non-NULL and of the recorded type.
  if ((Differs(left.IsNull, false) | Differs(right.IsNull, false) | Differs(left.DataType, step.DataType) |
       Differs(right.DataType, step.DataType)) == 0) [[likely]] {
    // Evaluated operands hold buffers of at least kTokenMinBufferSize bytes.
    int c;
    switch (step.Route) {
      case ExpTermRoute::kInt32:
        c = CompareInPlace<int32_t>(left, right);
        break;
      case ExpTermRoute::kDouble:
        c = CompareInPlace<double>(left, right);
        break;
      case ExpTermRoute::kInt64:
        c = CompareInPlace<int64_t>(left, right);
        break;
      case ExpTermRoute::kInt16:
        c = CompareInPlace<int16_t>(left, right);
        break;
      case ExpTermRoute::kUInt16:
        c = CompareInPlace<uint16_t>(left, right);
        break;
      case ExpTermRoute::kByteText:
        if (context.Locale != 0 || left.BufferSize() == 0 || right.BufferSize() == 0) goto general;
        c = CompareByteText(left.Value(), right.Value());
        break;
      default:
        goto general;
    }
    const bool outcome = step.Outcome[c + 1];
    StoreBoolean(term, outcome);
    return outcome;
  }
general:
  CompareGenerally(term, left, right, context);
  return IsTrue(term);
}

void EvaluateConnective(TExpToken& token, const ExpEvalContext& context) {
  ExpEvalPlan* plan = token.EvalPlan.get();
  if (plan == nullptr) [[unlikely]] {
    token.EvalPlan = std::make_unique<ExpEvalPlan>();
    plan = token.EvalPlan.get();
  } else if (plan->Running) [[unlikely]] {
    // Evaluated again from inside its own walk (a sub-query): the steps in use stay as they are.
    EvaluateConnectiveDirect(token, context);
    return;
  }
  if (!ChainPlanHolds(*plan, token)) [[unlikely]]
    BuildChainPlan(token, *plan);
  plan->Running = true;
  struct RunningReset {
    ExpEvalPlan* plan;
    ~RunningReset() { plan->Running = false; }
  } reset{plan};
  const ExpChainStep* step = plan->Steps.data();
  const ExpChainStep* const end = step + plan->Steps.size();
  const bool continue_on = plan->Connective == kOpAnd;
  bool value = EvaluateChainStep(*step, context);
  for (++step; step != end; ++step) {
    TExpToken& node = *step->Node;
    node.IsNull = false;
    if (value == continue_on) value = EvaluateChainStep(*step, context);
    StoreBoolean(node, value);
  }
}

bool IsConnectiveToken(const TExpToken& token) { return token.Code == kOpAnd || token.Code == kOpOr; }

// A binary operator other than AND and OR whose Left operand is evaluated.
[[gnu::always_inline]] inline void ApplyOperator(TExpToken& token, TExpToken& left, const ExpEvalContext& context) {
  TExpToken& right = *token.Right;
  EvaluateOperand(right, context);
  if (TryFastComparison(token.Code, left, right, token)) return;
  if (token.Code == kOpAdd && IsTextType(left.DataType) && IsTextType(right.DataType))
    SizeConcatenation(token, left, right);
  EvaluateBinaryOperator(token.Code, left, right, context.Locale, token);
}

// Operators other than AND and OR whose Left operand is such an operator too (a + b - c, a + b > c):
// the chain is as long as the text, so it is walked in a loop, down to its first operand and then
// up again, each link computed from the one below and its Right operand.
[[gnu::noinline]] void EvaluateOperatorChain(TExpToken& top, const ExpEvalContext& context) {
  constexpr size_t kHeld = 16;  // short chains, the usual ones, need no allocation per row
  TExpToken* held[kHeld];
  std::vector<TExpToken*> more;
  size_t n = 0;
  TExpToken* bottom = &top;
  while (bottom->Kind == kTokenBinary && !IsConnectiveToken(*bottom)) {
    RequiredRight(*bottom);
    if (n < kHeld) {
      held[n] = bottom;
    } else {
      if (more.empty()) more.assign(held, held + kHeld);
      more.push_back(bottom);
    }
    ++n;
    bottom = &RequiredLeft(*bottom);
  }
  TExpToken* const* links = more.empty() ? held : more.data();
  EvaluateOperand(*bottom, context);
  for (size_t i = n; i-- > 0;) {
    TExpToken& link = *links[i];
    if (link.BufferSize() < kTokenMinBufferSize) link.SetBufferSize(kTokenMinBufferSize);
    link.IsNull = false;
    ApplyOperator(link, *link.Left, context);
  }
}

void EvaluateBinary(TExpToken& token, const ExpEvalContext& context) {
  if (IsConnectiveToken(token)) {
    EvaluateConnective(token, context);
    return;
  }
  TExpToken& left = RequiredLeft(token);
  RequiredRight(token);
  if (left.Kind == kTokenBinary && !IsConnectiveToken(left)) [[unlikely]] {
    EvaluateOperatorChain(token, context);
    return;
  }
  EvaluateOperand(left, context);
  ApplyOperator(token, left, context);
}

}  // namespace

void RaiseInternalExpressionError(const std::string& text) {
  ErrorContext error;
  error.Message = "Internal error: " + text;
  RaiseEngineError(CAIRN_SQLPARSE, error);
}

bool EvaluateChainTerm(TExpToken& term, const ExpEvalContext& context) {
  EvaluateTerm(term, context);
  return IsTrue(term);
}

void RaiseMissingOperand() { RaiseInternalExpressionError("Operand or argument missing in expression"); }

void EvaluateExpression(TExpToken& token, const ExpEvalContext& context) {
  // A data size of 0 may have released the buffer (a NULL constant); every value is read in place.
  if (token.BufferSize() < kTokenMinBufferSize) token.SetBufferSize(kTokenMinBufferSize);
  // Columns the owner loaded keep the NULL flag it gave them (an argument of IN, BETWEEN, LIKE or a
  // function reaches them here, not through EvaluateOperand).
  if (token.Kind != kTokenConstant && !(token.Kind == kTokenColumn && context.ColumnsLoaded)) token.IsNull = false;
  switch (token.Kind) {
    case kTokenUnary: {
      TExpToken& operand = RequiredLeft(token);
      EvaluateExpression(operand, context);
      EvaluateUnaryOperator(token.Code, operand, token);
      return;
    }
    case kTokenBinary:
      EvaluateBinary(token, context);
      return;
    case kTokenCompare: {
      TExpToken& left = RequiredLeft(token);
      TExpToken& right = RequiredRight(token);
      EvaluateOperand(left, context);
      EvaluateOperand(right, context);
      if (IsTextType(left.DataType)) {
        EvaluateTextComparison(token.Code, token.PartialLength, token.CaseInsensitive, context.Locale, token, right,
                               left);
      } else {
        EvaluateBinaryOperator(token.Code, left, right, context.Locale, token);
      }
      return;
    }
    case kTokenExtended:
      EvaluateExtended(token, context);
      return;
    case kTokenColumn:
      if (context.ColumnsLoaded) return;
      if (context.Reader == nullptr) RaiseColumnWithoutReader(token);
      context.Reader->ReadColumn(context.Owner, context.Row, token);
      if (token.BufferSize() < kTokenMinBufferSize) token.SetBufferSize(kTokenMinBufferSize);
      return;
    case kTokenConstant:
    case 0:  // a work value the type checker added (NULLIF's comparison result)
      return;
    case kTokenFunction:
      EvaluateFunction(token, context);
      return;
    default:
      RaiseIllegal("Token kind", token.Kind);
  }
}

}  // namespace cairn
