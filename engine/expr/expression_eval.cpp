// Evaluation of expression trees: operators by kind, extended operators, columns; functions are in
// function_eval.cpp.
#include "engine/expr/expression_eval.h"

#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/engine_error_codes.h"
#include "engine/core/str_like.h"
#include "engine/expr/function_eval.h"
#include "engine/expr/operator_eval.h"

namespace cairn {

namespace {

bool IsTrue(const TExpToken& token) { return token.ReadValue<int16_t>() != 0; }

// Evaluates an operand; constants (nearly every other operand) and columns are served without a
// further call of EvaluateExpression.
inline void EvaluateOperand(TExpToken& token, const TExpEvalContext& context) {
  if (token.Kind == kTokenConstant) {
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

// Error paths stay out of line so the evaluation loop keeps a small frame.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseIllegal(const char* what, unsigned value) {
  RaiseInternalExpressionError(std::string(what) + " " + std::to_string(value) + " specified illegally");
}

[[noreturn, gnu::cold, gnu::noinline]] void RaiseColumnWithoutReader(const TExpToken& token) {
  RaiseInternalExpressionError("Column \"" + token.Name + "\" specified illegally");
}

[[gnu::noinline]] void EvaluateExtended(TExpToken& token, const TExpEvalContext& context) {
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
      auto* sub_query = dynamic_cast<TExpSubQuery*>(holder.Owner);
      if (sub_query != nullptr) outcome = sub_query->ExecuteSubQuery(token) > 0;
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
inline void EvaluateTerm(TExpToken& token, const TExpEvalContext& context) {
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
void EvaluateConnective(TExpToken& token, const TExpEvalContext& context) {
  constexpr int kMaxSpine = 64;
  TExpToken* spine[kMaxSpine];
  int n = 0;
  TExpToken* leftmost = &token;
  while (n < kMaxSpine && leftmost->Kind == kTokenBinary && leftmost->Code == token.Code) {
    RequiredRight(*leftmost);
    spine[n++] = leftmost;
    leftmost = &RequiredLeft(*leftmost);
  }
  EvaluateTerm(*leftmost, context);
  bool value = IsTrue(*leftmost);
  const bool continue_on = token.Code == kOpAnd;
  for (int i = n - 1; i >= 0; --i) {
    TExpToken& node = *spine[i];
    node.IsNull = false;
    if (value == continue_on) {
      EvaluateTerm(*node.Right, context);
      value = IsTrue(*node.Right);
    }
    StoreBoolean(node, value);
  }
}

void EvaluateBinary(TExpToken& token, const TExpEvalContext& context) {
  if (token.Code == kOpAnd || token.Code == kOpOr) {
    EvaluateConnective(token, context);
    return;
  }
  TExpToken& left = RequiredLeft(token);
  TExpToken& right = RequiredRight(token);
  EvaluateOperand(left, context);
  EvaluateOperand(right, context);
  if (TryFastComparison(token.Code, left, right, token)) return;
  if (token.Code == kOpAdd && IsTextType(left.DataType) && IsTextType(right.DataType))
    SizeConcatenation(token, left, right);
  EvaluateBinaryOperator(token.Code, left, right, context.Locale, token);
}

}  // namespace

void RaiseInternalExpressionError(const std::string& text) {
  TErrorContext error;
  error.Message = "Internal error: " + text;
  RaiseEngineError(CAIRN_SQLPARSE, error);
}

void RaiseMissingOperand() { RaiseInternalExpressionError("Operand or argument missing in expression"); }

void EvaluateExpression(TExpToken& token, const TExpEvalContext& context) {
  // A data size of 0 may have released the buffer (a NULL constant); every value is read in place.
  if (token.BufferSize() < kTokenMinBufferSize) token.SetBufferSize(kTokenMinBufferSize);
  if (token.Kind != kTokenConstant) token.IsNull = false;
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
