// TExpressionVerifier: argument checks and result types of the built-in functions, CAST, EXTRACT,
// custom functions and the source tables of LASTAUTOINC and IDENT_CURRENT.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/core/values/field_text.h"
#include "engine/expr/expression_verifier.h"

namespace cairn {

namespace {

using N = TypeName;

// Checks the arguments of a built-in function token and writes the type, subtype, size and scale
// of the result back into that token. VerifyFunction dispatches on the function code; a typical
// case verifies its arguments, which gives them their types, then checks those types, then derives
// the result from them, so these steps cannot be swapped. CAST, EXTRACT, custom functions and the
// auto-increment sources go to methods of their own. Where a Boolean result may be wrapped, that
// comes last, because wrapping turns the token itself into a comparison.
void SetFunctionResultType(TExpToken& token, uint8_t type, uint8_t sub_type, int32_t size, uint8_t scale = 0) {
  token.DataType = type;
  token.SubType = sub_type;
  token.SetDataSize(size);
  token.Scale = scale;
}

// Gives a text function the type of its text argument. A BLOB argument becomes a Memo result
// whatever its own subtype, and the scale goes to 0.
void SetAsArgument(TExpToken& token, const TExpToken& argument) {
  SetFunctionResultType(token, argument.DataType, argument.DataType == kFieldTypeBlob ? kSubtypeMemo : argument.SubType,
                        argument.DataSize);
}

// SUM, RUNSUM and AVG widen small integers and type an untyped argument as float.
void SetSumType(TExpToken& token, const TExpToken& argument) {
  // Expects an argument that has already been verified, as its type picks the branch.
  // SUM(c_smallint) gives Integer/4 and SUM(c_integer) gives LargeInt/8.
  switch (argument.DataType) {
    case 0:
      SetFunctionResultType(token, kFieldTypeFloat, 0, 8);
      return;
    case kFieldTypeSmallInt:
    case kFieldTypeWord:
      SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
      return;
    case kFieldTypeInteger:
      // The subtype is reset to 0 as well, so a sum over an AutoInc column is a plain LargeInt.
      SetFunctionResultType(token, kFieldTypeLargeInt, 0, 8);
      return;
    default:
      // Floats, BCD, LargeInt and, for AVG, dates keep their type. The scale is passed on here, so
      // SUM over a BCD column with scale 2 stays BCD/34.2, and Currency keeps its subtype.
      SetFunctionResultType(token, argument.DataType, argument.SubType, argument.DataSize, argument.Scale);
      return;
  }
}

}  // namespace

// Types one function token in place. Arguments are reached through VerifyArgument, which verifies
// the argument and returns it by reference, so the checks and the result see the types just set.
// The switch has no default: a new function code needs its own case, or its token leaves here
// without checks or a result type.
void TExpressionVerifier::VerifyFunction(TExpToken& token, const ExpressionCheckOptions& options) {
  // Filters out codes that are not functions before the cast to the enum.
  if (ExpFunctionOf(token.Code) == nullptr) return;
  const bool n = options.allow_null;
  switch (static_cast<ExpFunctionCode>(token.Code)) {
    case kFnSum:
    case kFnRunSum: {
      TExpToken& argument = VerifyArgument(token, 0, options);
      CheckNumericOperand(argument, n);
      SetSumType(token, argument);
      return;
    }
    case kFnCount:
      VerifyArgument(token, 0, options);
      SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
      return;
    case kFnMin:
    case kFnMax: {
      TExpToken& argument = VerifyArgument(token, 0, options);
      CheckOrderedOperand(argument, n);
      // MIN(NULL) has no type to take over, so it becomes a float, as an untyped SUM does.
      if (argument.DataType == 0) {
        SetFunctionResultType(token, kFieldTypeFloat, 0, 8);
      } else {
        // The smallest or largest value of an AutoInc column is an ordinary integer, so that
        // subtype is dropped while others, such as Currency, are kept.
        const uint8_t sub_type = argument.SubType == kSubtypeAutoInc ? 0 : argument.SubType;
        SetFunctionResultType(token, argument.DataType, sub_type, argument.DataSize, argument.Scale);
      }
      return;
    }
    case kFnAvg: {
      TExpToken& argument = VerifyArgument(token, 0, options);
      CheckAverageOperand(argument, n);
      SetSumType(token, argument);
      return;
    }
    case kFnStdDev:
      CheckNumericOperand(VerifyArgument(token, 0, options), n);
      SetFunctionResultType(token, kFieldTypeFloat, 0, 8);
      return;
    case kFnList:
      CheckTextOperand(VerifyArgument(token, 0, options), n);
      // The separator is optional, and it must be text when it is given.
      if (token.GetArgument(1) != nullptr) CheckTextOperand(VerifyArgument(token, 1, options), n);
      SetFunctionResultType(token, kFieldTypeBlob, kSubtypeMemo, 8);
      return;
    case kFnUpper:
    case kFnLower: {
      TExpToken& argument = VerifyArgument(token, 0, options);
      CheckTextOperand(argument, n);
      SetAsArgument(token, argument);
      return;
    }
    case kFnSubstring: {
      TExpToken& text = VerifyArgument(token, 0, options);
      CheckTextOperand(text, n);
      CheckIntegerOperand(VerifyArgument(token, 1, options), n);
      if (token.GetArgument(2) != nullptr) CheckIntegerOperand(VerifyArgument(token, 2, options), n);
      // The result keeps the full size of the text, an upper bound that holds whatever the start
      // and length turn out to be at run time: SUBSTRING(c_string, 1, 2) stays String/21.
      SetAsArgument(token, text);
      return;
    }
    case kFnReplace:
      for (size_t i = 0; i < 3; ++i) CheckTextOperand(VerifyArgument(token, i, options), n);
      // The text being searched is the third argument, so it decides the type: REPLACE('a', 'b',
      // c_memo) is a Memo.
      SetAsArgument(token, *token.GetArgument(2));
      return;
    case kFnPosition:
    case kFnOccurs:
      CheckTextOperand(VerifyArgument(token, 0, options), n);
      CheckTextOperand(VerifyArgument(token, 1, options), n);
      SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
      return;
    case kFnLTrim:
    case kFnRTrim:
    case kFnAllTrim:
      CheckTextOperand(VerifyArgument(token, 0, options), n);
      CheckTextOperand(VerifyArgument(token, 1, options), n);
      // Slot 0 holds the characters to trim and slot 1 the text, as in TRIM(LEADING '0' FROM
      // c_fixedchar). Both slots are required here, for ALLTRIM too.
      SetAsArgument(token, *token.GetArgument(1));
      return;
    case kFnLength:
      CheckTextOperand(VerifyArgument(token, 0, options), n);
      SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
      return;
    case kFnLeft:
    case kFnRight: {
      TExpToken& text = VerifyArgument(token, 0, options);
      CheckTextOperand(text, n);
      CheckIntegerOperand(VerifyArgument(token, 1, options), n);
      SetAsArgument(token, text);
      return;
    }
    case kFnRepeat: {
      TExpToken& text = VerifyArgument(token, 0, options);
      CheckTextOperand(text, n);
      TExpToken& count = VerifyArgument(token, 1, options);
      CheckIntegerOperand(count, n);
      SetAsArgument(token, text);
      // A better size needs a count known now. With a column or another expression as the count,
      // the size of the text copied above stays: REPEAT(c_string, c_integer) is String/21.
      if (count.Kind == kTokenConstant && !count.IsNull) {
        // Sized in 64 bits and refused past the limit: the count comes from the text.
        const int64_t times = std::max<int64_t>(IntegerArgumentValue(token, 1), 0);
        // DataSize of a text includes one place for the terminator, so 'ab' has size 3 and 2
        // characters. The lower bound of 0 covers a text without a size.
        const int64_t chars = std::max<int64_t>(text.DataSize - 1, 0);
        // Dividing the limit keeps a huge count from overflowing the product. The test on chars
        // also prevents a division by zero for an empty text, which may be repeated as often as
        // wanted.
        if (chars > 0 && times > (kMaxRepeatSize - 1) / chars) {
          ErrorAtToken(count, "Repeat count argument must give a result of at most " +
                                  std::to_string(kMaxRepeatSize - 1) + " characters");
        }
        // Must follow SetAsArgument, which sets the size of a single copy. For REPEAT('ab', 3)
        // this is 2 * 3 + 1 = 7. The limit above keeps the result within 32 bits.
        token.SetDataSize(static_cast<int32_t>(chars * times + 1));
      }
      return;
    }
    case kFnConcat: {
      TExpToken& a = VerifyArgument(token, 0, options);
      CheckTextOperand(a, n);
      TExpToken& b = VerifyArgument(token, 1, options);
      CheckTextOperand(b, n);
      // Typed like the + operator. The two sizes each count a terminator and the result needs one,
      // hence the minus 1: 'a' and 'bc' give 2 + 3 - 1 = 4.
      SetFunctionResultType(token, BinaryResultType(kOpAdd, a.DataType, b.DataType),
                            BinaryResultSubType(kOpAdd, a.DataType, b.SubType, b.DataType, a.SubType),
                            a.DataSize + b.DataSize - 1);
      return;
    }
    case kFnCast:
      VerifyCast(token, options);
      return;
    case kFnExtractYear:
    case kFnExtractMonth:
    case kFnExtractWeek:
    case kFnExtractDay:
    case kFnExtractDayOfWeek:
    case kFnExtractDayOfYear:
    case kFnExtractHour:
    case kFnExtractMinute:
    case kFnExtractSecond:
    case kFnExtractMSecond:
      VerifyExtract(token, options);
      return;
    case kFnYearsFromMSecs:
    case kFnDaysFromMSecs:
    case kFnHoursFromMSecs:
    case kFnMinsFromMSecs:
    case kFnSecsFromMSecs:
    case kFnMSecsFromMSecs:
      CheckNumericOperand(VerifyArgument(token, 0, options), n);
      SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
      return;
    case kFnIf:
      CheckConditionOperand(VerifyArgument(token, 0, options), n);
      VerifyArgument(token, 1, options);
      VerifyArgument(token, 2, options);
      // The 1 is the index of the first result argument, so the condition in slot 0 has no part in
      // the result type.
      VerifyResultArguments("IF", 1, options, token);
      return;
    case kFnCoalesce:
      // The loop runs over the slots the token has, so the number of arguments is not fixed here.
      // Each needs its type before the common result type is worked out.
      for (size_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i, options);
      VerifyResultArguments("COALESCE", 0, options, token);
      return;
    case kFnIfNull:
      for (size_t i = 0; i < 3; ++i) VerifyArgument(token, i, options);
      VerifyResultArguments("IFNULL", 1, options, token);
      return;
    case kFnAbs: {
      TExpToken& argument = VerifyArgument(token, 0, options);
      CheckNumericOperand(argument, n);
      SetFunctionResultType(token, argument.DataType, argument.SubType, argument.DataSize, argument.Scale);
      return;
    }
    case kFnRound:
    case kFnTruncate: {
      TExpToken& argument = VerifyArgument(token, 0, options);
      CheckNumericOperand(argument, n);
      if (token.GetArgument(1) != nullptr) CheckIntegerOperand(VerifyArgument(token, 1, options), n);
      SetFunctionResultType(token, argument.DataType, argument.SubType, argument.DataSize, argument.Scale);
      return;
    }
    case kFnMod: {
      TExpToken& a = VerifyArgument(token, 0, options);
      CheckIntegerOperand(a, n);
      TExpToken& b = VerifyArgument(token, 1, options);
      CheckIntegerOperand(b, n);
      const uint8_t type = BinaryResultType(kOpMod, a.DataType, b.DataType);
      // The size follows from the type alone: 8 bytes once LargeInt is involved, otherwise 4.
      SetFunctionResultType(token, type, BinaryResultSubType(kOpMod, a.DataType, b.SubType, b.DataType, a.SubType),
                            type == kFieldTypeLargeInt ? 8 : 4);
      return;
    }
    case kFnACos:
    case kFnASin:
    case kFnATan:
    case kFnCos:
    case kFnCot:
    case kFnDegrees:
    case kFnExp:
    case kFnLog:
    case kFnLog10:
    case kFnRadians:
    case kFnSin:
    case kFnSqrt:
    case kFnTan:
      CheckNumericOperand(VerifyArgument(token, 0, options), n);
      SetFunctionResultType(token, kFieldTypeFloat, 0, 8);
      return;
    case kFnATan2:
    case kFnPower:
      CheckNumericOperand(VerifyArgument(token, 0, options), n);
      CheckNumericOperand(VerifyArgument(token, 1, options), n);
      SetFunctionResultType(token, kFieldTypeFloat, 0, 8);
      return;
    case kFnCeiling:
    case kFnFloor:
      CheckNumericOperand(VerifyArgument(token, 0, options), n);
      SetFunctionResultType(token, kFieldTypeLargeInt, 0, 8);
      return;
    case kFnPi:
      SetFunctionResultType(token, kFieldTypeFloat, 0, 8);
      return;
    case kFnRand:
      if (token.GetArgument(0) != nullptr) CheckIntegerOperand(VerifyArgument(token, 0, options), n);
      SetFunctionResultType(token, kFieldTypeFloat, 0, 8);
      return;
    case kFnSign:
      CheckNumericOperand(VerifyArgument(token, 0, options), n);
      SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
      return;
    case kFnTextSearch:
    case kFnTextOccurs: {
      CheckTextOperand(VerifyArgument(token, 0, options), n);
      TExpToken& column = VerifyArgument(token, 1, options);
      CheckTextOperand(column, n);
      // The second argument must be a column, not just text: TEXTSEARCH('a', 'b') is refused at
      // 'b'.
      CheckColumnToken(column);
      if (token.Code == kFnTextSearch) {
        SetFunctionResultType(token, kFieldTypeBoolean, 0, 2);
        // The Boolean type has to be set before this call, and nothing may use token as the
        // function after it.
        WrapBooleanOperand(token, options.wrap_booleans);
      } else {
        SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
      }
      return;
    }
    case kFnLastAutoInc:
    case kFnIdentCurrent:
      VerifyAutoIncSource(token, options);
      return;
    case kFnCustom:
      VerifyCustomFunction(token, options);
      return;
    case kFnCurrentDate:
    case kFnCurrentTime:
    case kFnCurrentTimestamp:
    case kFnCurrentGuid:
      return;  // typed by the parser
    case kFnNullIf: {
      VerifyArgument(token, 0, options);
      VerifyArgument(token, 1, options);
      // Runs before the work value is added, so the result type comes from the two arguments the
      // user wrote.
      VerifyResultArguments("NULLIF", 0, options, token);
      // A work value for the evaluator (whether the two arguments were equal).
      auto work = std::make_unique<TExpToken>();
      work->DataType = kFieldTypeBoolean;
      work->SetDataSize(2);
      work->Line = token.Line;
      work->Column = token.Column;
      // The work token is built by hand rather than parsed, so its parent and position must be
      // filled in here. The function then owns it as its third argument.
      work->Parent = &token;
      token.SetArgument(2, std::move(work));
      return;
    }
    case kFnCase: {
      VerifyArgument(token, 0, options);
      // Slot 1 is the CASE..THEN token, which gets its common type in its own case below. It must
      // be verified before its type is copied to the CASE.
      TExpToken& results = VerifyArgument(token, 1, options);
      SetFunctionResultType(token, results.DataType, results.SubType, results.DataSize, results.Scale);
      return;
    }
    case kFnCaseWhen:
      // The WHEN list gets checks but no type of its own; the type of a CASE comes from the THEN
      // list.
      for (size_t i = 0; i < token.ArgumentCount(); ++i) CheckConditionOperand(VerifyArgument(token, i, options), n);
      return;
    case kFnCaseThen:
      for (size_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i, options);
      VerifyResultArguments("CASE..THEN", 0, options, token);
      return;
  }
}

// Checks the operand against the target type, then works out the size. The order decides which
// error is reported when both are at fault.
void TExpressionVerifier::VerifyCast(TExpToken& token, const ExpressionCheckOptions& options) {
  TExpToken& value = VerifyArgument(token, 0, options);
  // A NULL constant has no type to convert from, so it skips the check. That is why CAST(NULL AS
  // WIDECHAR(10)) passes while CAST(c_integer AS WIDECHAR(10)) is refused.
  if (!(value.Kind == kTokenConstant && value.IsNull)) CheckCastOperand(token, value, options.allow_null);
  SetDataTypeSize(token);
  WrapBooleanOperand(token, options.wrap_booleans);
}

// Turns a string argument into a real date, time or timestamp constant in the tree, so the
// evaluator finds a stored value there and not text.
void TExpressionVerifier::VerifyExtract(TExpToken& token, const ExpressionCheckOptions& options) {
  TExpToken& value = VerifyArgument(token, 0, options);
  if (value.DataType == kFieldTypeString) {
    // The text is copied out first, because the value token is retyped and overwritten below.
    const std::string text = value.IsNull ? std::string() : value.StringValue();
    static const struct {
      uint8_t type;
      int32_t size;
    } kAttempts[] = {{kFieldTypeDate, 4}, {kFieldTypeTime, 4}, {kFieldTypeTimestamp, 8}};
    bool converted = false;
    // The first form that accepts the text wins. '10:30' is no date, so it goes on to the second
    // attempt and is stored as a time, 37800000 milliseconds.
    for (const auto& attempt : kAttempts) {
      // The conversion works in place, so each attempt starts from a fresh copy of the text. At
      // least 16 bytes leave room for the largest stored form, 8 bytes, even when the text is
      // short.
      std::vector<uint8_t> buffer(text.begin(), text.end());
      buffer.resize(std::max<size_t>(text.size() + 1, 16), 0);
      if (TextToStoredDateTime(std::span<uint8_t>(buffer), attempt.type)) {
        SetFunctionResultType(value, attempt.type, 0, attempt.size);
        std::memcpy(value.Value(), buffer.data(), static_cast<size_t>(attempt.size));
        converted = true;
        break;
      }
    }
    if (!converted) ErrorExpectedTypes(value, {N::kDate, N::kTime, N::kTimestamp});
  }
  CheckDateTimeOperand(value, options.allow_null);
  SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
}

// Checks each argument against its declared parameter. The result type of the function is not set
// here and must already be in the token.
void TExpressionVerifier::VerifyCustomFunction(TExpToken& token, const ExpressionCheckOptions& options) {
  const CustomFunctionDescriptor* function =
      CustomFunctions != nullptr ? CustomFunctions->FindCustomFunction(token.Text) : nullptr;
  if (function == nullptr) {
    // With no declaration to check against, the arguments are still verified so that they get
    // their own types.
    for (size_t i = 0; i < token.ArgumentCount(); ++i) VerifyArgument(token, i, options);
  } else {
    for (size_t j = 0; j < function->parameters.size(); ++j) {
      TExpToken& argument = VerifyArgument(token, j, options);
      // A temporary token stands for the parameter, so an argument is accepted when it could be
      // compared with the declared type: a Date parameter takes a Timestamp. It carries the
      // argument's text and position, so an error points at what the user wrote.
      TExpToken declared;
      declared.Text = argument.Text;
      declared.DataType = function->parameters[j].data_type;
      declared.SubType = function->parameters[j].sub_type;
      declared.Line = argument.Line;
      declared.Column = argument.Column;
      CheckCompareOperands(declared, argument, options.allow_null);
    }
  }
  WrapBooleanOperand(token, options.wrap_booleans);
}

void TExpressionVerifier::VerifyAutoIncSource(TExpToken& token, const ExpressionCheckOptions& options) {
  TExpToken& table = VerifyArgument(token, 0, options);
  CheckTextOperand(table, options.allow_null);
  // The table name is read from the token below, during checking, so it must be a constant and not
  // a column.
  CheckConstantToken(table);
  SetFunctionResultType(token, kFieldTypeInteger, 0, 4);
  // An existing source is kept, so verifying the same token again does not create a second one.
  // The token holds a plain pointer and does not delete the table here.
  if (token.Source == nullptr && resolver_ != nullptr) {
    token.Source = resolver_->CreateSourceTable(table.StringValue());
  }
}

}  // namespace cairn
