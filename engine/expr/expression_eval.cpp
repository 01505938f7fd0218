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

void EvaluateExtended(TExpToken& token, const TExpEvalContext& context) {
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
      RaiseInternalExpressionError("Operator " + std::to_string(token.Code) + " specified illegally");
  }
  token.IsNull = false;
  StoreBoolean(token, outcome);
}

void EvaluateBinary(TExpToken& token, const TExpEvalContext& context) {
  TExpToken& left = RequiredLeft(token);
  TExpToken& right = RequiredRight(token);
  EvaluateExpression(left, context);
  if (token.Code == kOpAnd || token.Code == kOpOr) {
    const bool left_true = IsTrue(left);
    if (left_true == (token.Code == kOpAnd)) {
      EvaluateExpression(right, context);
      EvaluateBinaryOperator(token.Code, left, right, context.Locale, token);
    } else {
      StoreBoolean(token, left_true);
    }
    return;
  }
  EvaluateExpression(right, context);
  if (token.Code == kOpAdd && IsTextType(left.DataType) && IsTextType(right.DataType)) {
    const int64_t size = static_cast<int64_t>(left.DataSize) + right.DataSize - 1;
    CheckTextResultSize(size, "+");
    token.SetDataSize(static_cast<int32_t>(size < 1 ? 1 : size));
    token.Scale = 0;
  }
  EvaluateBinaryOperator(token.Code, left, right, context.Locale, token);
}

}  // namespace

void RaiseInternalExpressionError(const std::string& text) {
  TErrorContext error;
  error.Message = "Internal error: " + text;
  RaiseEngineError(CAIRN_SQLPARSE, error);
}

TExpToken& RequiredLeft(TExpToken& token) {
  if (!token.Left) RaiseInternalExpressionError("Operand missing in expression");
  return *token.Left;
}

TExpToken& RequiredRight(TExpToken& token) {
  if (!token.Right) RaiseInternalExpressionError("Operand missing in expression");
  return *token.Right;
}

TExpToken& RequiredArgument(TExpToken& token, size_t i) {
  TExpToken* argument = token.GetArgument(i);
  if (argument == nullptr) RaiseInternalExpressionError("Argument missing in expression");
  return *argument;
}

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
      EvaluateExpression(left, context);
      EvaluateExpression(right, context);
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
      if (context.Reader == nullptr) {
        RaiseInternalExpressionError("Column \"" + token.Name + "\" specified illegally");
      }
      context.Reader->ReadColumn(context.Owner, context.Row, token);
      return;
    case kTokenConstant:
    case 0:  // a work value the type checker added (NULLIF's comparison result)
      return;
    case kTokenFunction:
      EvaluateFunction(token, context);
      return;
    default:
      RaiseInternalExpressionError("Token kind " + std::to_string(token.Kind) + " specified illegally");
  }
}

}  // namespace cairn
