// Built-in functions: texts, conversions, conditionals, numbers, dates, and the calls that reach
// the cursor or the engine (text search, auto-increment values, custom functions).
#include "engine/expr/function_eval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <span>
#include <string>

#include "engine/core/files/os_layer.h"
#include "engine/core/values/bcd.h"
#include "engine/core/values/date_arith.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_cstr.h"
#include "engine/core/values/field_conversion.h"
#include "engine/core/values/locale_compare.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/operator_eval.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/format_settings.h"

namespace cairn {

namespace {

// A value of type T from a value buffer that may not be aligned for it.
template <typename T>
T Load(const uint8_t* buffer) {
  // Going through a local copy keeps the read valid at any address, as when a float starts at an
  // odd byte.
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

// 24 * 60 * 60 * 1000. It is a long double so that EvaluateCurrent joins day and time before the
// one rounding to double.
constexpr long double kFunctionMSecsPerDay = 86400000.0L;

// No length travels with this pointer, so the value must end in a zero byte.
const char* TextPointer(const TExpToken& token) { return reinterpret_cast<const char*>(token.Value()); }

// Stores a text result; an empty text is NULL.
void StoreTextResult(TExpToken& token, std::string_view text) {
  // The buffer is written even for an empty text; the null flag goes up only after that.
  StoreText(token, text);
  if (text.empty()) token.IsNull = true;
}

// The null flag is not looked at here, so callers test IsNull first.
long double FloatArgument(const TExpToken& argument) { return FloatOfValue(argument.DataType, argument.Value()); }

// Stores a float result computed from a NULL-checked argument: a non-finite result is NULL when
// the function catches arithmetic errors, else it is raised.
void StoreFloatResult(TExpToken& token, long double value, bool catches_errors) {
  // Functions do not check their domain beforehand; a bad argument shows up here as infinity or
  // NaN. LOG(0) is minus infinity and becomes NULL because LOG catches errors, while SQRT(-1) is
  // NaN and is raised.
  if (!std::isfinite(value)) {
    if (catches_errors) {
      SetNullValue(token);
      return;
    }
    throw platform::ConvertError(std::isnan(value) ? "Invalid floating point operation" : "Floating point overflow");
  }
  token.WriteValue<double>(static_cast<double>(value));
}

// Each thread owns a generator, seeded once at its first use, so no lock is needed. It is returned
// by reference because every draw must advance the shared state; a copy would repeat the same
// numbers.
std::mt19937_64& RandomEngine() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

// The values stay in the argument tokens and the token itself gets no result. Empty argument slots
// are passed over.
void EvaluateAll(TExpToken& token, const ExpEvalContext& context) {
  for (auto& argument : token.Arguments) {
    if (argument) EvaluateExpression(*argument, context);
  }
}

// Every case evaluates its arguments before reading their buffers, because an argument's value
// lives in its own token and is only current after that call. The result then goes into the
// function's token.
void EvaluateTextFunction(TExpToken& token, const ExpEvalContext& context) {
  switch (token.Code) {
    case kFnUpper:
    case kFnLower: {
      TExpToken& text = RequiredArgument(token, 0);
      EvaluateExpression(text, context);
      // Case conversion works in place, so it runs on a copy and leaves the argument's value as it
      // was.
      std::string value(TokenText(text));
      if (token.Code == kFnUpper) {
        LocaleUpperCase(context.Locale, value);
      } else {
        LocaleLowerCase(context.Locale, value);
      }
      StoreTextResult(token, value);
      return;
    }
    case kFnSubstring: {
      TExpToken& text_token = RequiredArgument(token, 0);
      TExpToken& start_token = RequiredArgument(token, 1);
      EvaluateExpression(text_token, context);
      EvaluateExpression(start_token, context);
      const std::string_view text = TokenText(text_token);
      // Positions count from 1, and a start below 1 is treated as 1 without shortening the count.
      const int64_t start = std::max<int64_t>(IntegerOfValue(start_token.DataType, start_token.Value()), 1);
      // Characters left from the start on: for "hello" and start 2 this is 5 - 2 + 1 = 4; for
      // start 9 it is -3, which ends as an empty result below.
      int64_t count = static_cast<int64_t>(text.size()) - start + 1;
      if (TExpToken* length = token.GetArgument(2)) {
        EvaluateExpression(*length, context);
        // The length can only shorten the count: with 4 characters left, a length of 3 gives "ell"
        // from "hello", and a length of 50 still gives "ello". A negative length leads to the
        // empty result.
        count = std::min<int64_t>(count, IntegerOfValue(length->DataType, length->Value()));
      }
      // Besides giving the empty text, this keeps start - 1 inside the text, as substr throws for
      // a position past the end.
      if (count <= 0) {
        StoreTextResult(token, {});
        return;
      }
      StoreTextResult(token, text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
      return;
    }
    case kFnReplace: {
      // The arguments arrive as search, replacement, text, so the text to be changed is the last
      // one.
      TExpToken& text = RequiredArgument(token, 2);
      TExpToken& replacement = RequiredArgument(token, 1);
      TExpToken& search = RequiredArgument(token, 0);
      EvaluateExpression(text, context);
      EvaluateExpression(replacement, context);
      EvaluateExpression(search, context);
      // The length is computed before the text is built, so an oversized result is refused without
      // first being allocated. The extra 1 is the terminating zero.
      const int64_t length = StrReplaceLength(TextPointer(search), TextPointer(replacement), TextPointer(text));
      CheckTextResultSize(length + 1, "REPLACE");
      const std::string value = StrReplace(TextPointer(search), TextPointer(replacement), TextPointer(text));
      // The result is sized by its actual value and not by a declared size; a five-character
      // result sets 6, with the terminator.
      token.SetDataSize(static_cast<int32_t>(value.size() + 1));
      StoreTextResult(token, value);
      return;
    }
    case kFnPosition:
    case kFnOccurs: {
      TExpToken& search = RequiredArgument(token, 0);
      TExpToken& text = RequiredArgument(token, 1);
      EvaluateExpression(search, context);
      EvaluateExpression(text, context);
      int32_t value = 0;
      // A NULL text gives 0, not NULL, for both functions.
      if (!text.IsNull) {
        value = token.Code == kFnPosition ? StrPosition(TextPointer(search), TextPointer(text))
                                          : StrOccurs(TextPointer(search), TextPointer(text));
      }
      token.WriteValue<int32_t>(value);
      return;
    }
    case kFnLTrim:
    case kFnRTrim:
    case kFnAllTrim: {
      // The trim character is a constant (or bound parameter): its value is read in place.
      const TExpToken& trim_token = RequiredArgument(token, 0);
      // Only the first byte counts, so a longer trim text acts as its first character. A zero byte
      // or an empty buffer means nothing is trimmed.
      const char trim = trim_token.BufferSize() > 0 ? static_cast<char>(trim_token.Value()[0]) : '\0';
      TExpToken& text_token = RequiredArgument(token, 1);
      EvaluateExpression(text_token, context);
      std::string text(TokenText(text_token));
      if (trim != '\0') {
        if (token.Code == kFnLTrim) {
          StrTrimLeadingChar(text.data(), trim);
        } else if (token.Code == kFnRTrim) {
          StrTrimTrailingChar(text.data(), trim);
        } else {
          StrTrimChar(text.data(), trim);
        }
        // The trim helpers get only a character pointer and cannot change the string's own size.
        // Without this the result would keep its old length, with leftover bytes behind the new
        // terminator.
        text.resize(std::strlen(text.c_str()));
      }
      StoreTextResult(token, text);
      return;
    }
    case kFnLength: {
      TExpToken& text = RequiredArgument(token, 0);
      EvaluateExpression(text, context);
      // Counts bytes, so a character encoded in several bytes counts several times. NULL has
      // length 0.
      token.WriteValue<int32_t>(text.IsNull ? 0 : static_cast<int32_t>(TokenText(text).size()));
      return;
    }
    case kFnLeft:
    case kFnRight:
    case kFnRepeat: {
      TExpToken& text = RequiredArgument(token, 0);
      TExpToken& count_token = RequiredArgument(token, 1);
      EvaluateExpression(text, context);
      EvaluateExpression(count_token, context);
      // A negative count is taken as 0, for all three functions.
      const int32_t n = std::max(IntegerOfValue(count_token.DataType, count_token.Value()), 0);
      if (token.Code == kFnLeft) {
        StoreTextResult(token, StrLeft(TextPointer(text), n));
      } else if (token.Code == kFnRight) {
        StoreTextResult(token, StrRight(TextPointer(text), n));
      } else {
        const std::string_view part = TokenText(text);
        // Two sizes are computed: one from the declared size of the argument, one from its present
        // text. With DataSize 11, text "ab" and n = 3 they are 3 * 10 + 1 = 31 and 6 + 1 = 7, and
        // the larger is used. The products are 64-bit because two 32-bit factors can overflow.
        const int64_t size = static_cast<int64_t>(n) * std::max<int64_t>(text.DataSize - 1, 0) + 1;
        const int64_t length = static_cast<int64_t>(n) * static_cast<int64_t>(part.size());
        // The limit is checked before the narrowing to 32 bits on the next line.
        CheckTextResultSize(std::max(size, length + 1), "REPEAT");
        token.SetDataSize(static_cast<int32_t>(std::max(size, length + 1)));
        // An empty text repeats to the empty text however large the count: never walk the count.
        StoreTextResult(token, n == 0 || part.empty() ? std::string() : StrRepeat(TextPointer(text), n));
      }
      return;
    }
    case kFnConcat: {
      TExpToken& left = RequiredArgument(token, 0);
      TExpToken& right = RequiredArgument(token, 1);
      EvaluateExpression(left, context);
      EvaluateExpression(right, context);
      // Both data sizes include a terminator and the result needs just one: sizes 11 and 6 give
      // 16, room for 10 + 5 characters and the zero.
      const int64_t size = static_cast<int64_t>(left.DataSize) + right.DataSize - 1;
      CheckTextResultSize(size, "CONCAT");
      // Two arguments of size 0 would give -1, so the size is kept at 1 or more.
      token.SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
      token.Scale = 0;
      // The joining is left to the addition operator, which writes into this token; its size must
      // therefore be set before the call.
      EvaluateBinaryOperator(kOpAdd, left, right, context.Locale, token);
      return;
    }
    default:
      return;
  }
}

// Computes a float of one argument, NULL for a NULL argument.
template <typename F>
void UnaryFloat(TExpToken& token, const ExpEvalContext& context, bool catches_errors, F f) {
  TExpToken& argument = RequiredArgument(token, 0);
  EvaluateExpression(argument, context);
  if (argument.IsNull) {
    SetNullValue(token);
    return;
  }
  // The function works in long double, and the result is narrowed to double only when stored.
  StoreFloatResult(token, f(FloatArgument(argument)), catches_errors);
}

// Works separately for each type, so an integer or BCD value never passes through a float and
// loses no digits. Types without a case give NULL.
void EvaluateAbs(TExpToken& token, const ExpEvalContext& context) {
  TExpToken& argument = RequiredArgument(token, 0);
  EvaluateExpression(argument, context);
  if (argument.IsNull) {
    SetNullValue(token);
    return;
  }
  // Callers pass 16-bit and 32-bit values widened, so that 0 - v cannot overflow in the type it is
  // computed in.
  const auto negate_if = [](auto v) { return v < 0 ? static_cast<decltype(v)>(0 - v) : v; };
  switch (argument.DataType) {
    case kFieldTypeSmallInt:
      token.WriteValue<int16_t>(static_cast<int16_t>(negate_if(static_cast<int32_t>(argument.ReadValue<int16_t>()))));
      return;
    case kFieldTypeInteger:
      token.WriteValue<uint32_t>(negate_if(static_cast<int64_t>(argument.ReadValue<int32_t>())) & 0xFFFFFFFFu);
      return;
    case kFieldTypeLargeInt: {
      const int64_t v = argument.ReadValue<int64_t>();
      // The subtraction is unsigned because negating the lowest 64-bit value as a signed number is
      // undefined. That one value comes back unchanged.
      token.WriteValue<int64_t>(v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v);
      return;
    }
    case kFieldTypeFloat:
      token.WriteValue<double>(std::fabs(argument.ReadValue<double>()));
      return;
    case kFieldTypeBcd: {
      // A BCD is handled as a 64-bit integer counting ten-thousandths, so -12.5 is -125000 and
      // becomes 125000. If the result cannot be stored as BCD, it is NULL.
      const int64_t c = CurrencyOfBcd(argument.Value());
      if (!StoreCurrencyAsBcd(token, c < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(c)) : c, argument.Scale)) {
        SetNullValue(token);
      }
      return;
    }
    case kFieldTypeWord:
      token.WriteValue<uint16_t>(argument.ReadValue<uint16_t>());
      return;
    default:
      SetNullValue(token);
      return;
  }
}

void EvaluateRoundOrTruncate(TExpToken& token, const ExpEvalContext& context) {
  TExpToken& argument = RequiredArgument(token, 0);
  EvaluateExpression(argument, context);
  if (argument.IsNull) {
    SetNullValue(token);
    return;
  }
  // Without a second argument the value is rounded or cut to a whole number.
  int32_t places = 0;
  if (TExpToken* places_token = token.GetArgument(1)) {
    EvaluateExpression(*places_token, context);
    places = IntegerOfValue(places_token->DataType, places_token->Value());
  }
  const bool round = token.Code == kFnRound;
  switch (argument.DataType) {
    case kFieldTypeFloat: {
      const long double x = argument.ReadValue<double>();
      // The number of places is passed on as given here, negative values included, unlike in the
      // BCD case.
      token.WriteValue<double>(static_cast<double>(round ? RoundFloat(x, places) : TruncateFloat(x, places)));
      return;
    }
    case kFieldTypeBcd: {
      const int64_t c = CurrencyOfBcd(argument.Value());
      // The scaled integer has just four decimals, so 7 places act as 4 and -2 places act as 0.
      const int n = std::clamp(places, 0, 4);
      if (!StoreCurrencyAsBcd(token, round ? RoundCurrency(c, n) : TruncateCurrency(c, n), token.Scale)) {
        SetNullValue(token);
      }
      return;
    }
    default: {
      // Integers are returned unchanged.
      const int32_t size = std::min<int32_t>(8, argument.BufferSize());
      if (token.BufferSize() < size) token.SetBufferSize(size);
      CopyBytes(token.Value(), argument.Value(), static_cast<size_t>(size));
      return;
    }
  }
}

// CEILING and FLOOR over the whole 64-bit range; NULL for values outside it.
void EvaluateCeilingOrFloor(TExpToken& token, const ExpEvalContext& context) {
  TExpToken& argument = RequiredArgument(token, 0);
  EvaluateExpression(argument, context);
  if (argument.IsNull) {
    SetNullValue(token);
    return;
  }
  const long double x = FloatArgument(argument);
  const long double v = token.Code == kFnCeiling ? std::ceil(x) : std::floor(x);
  // The test is written as a negated range so that NaN, which fails every comparison, also ends as
  // NULL. The upper bound is excluded because 2^63 itself does not fit, and casting a value
  // outside the range would be undefined.
  if (!(v >= -9223372036854775808.0L && v < 9223372036854775808.0L)) {
    SetNullValue(token);
    return;
  }
  token.WriteValue<int64_t>(static_cast<int64_t>(v));
}

void EvaluateFromMSecs(TExpToken& token, const ExpEvalContext& context) {
  TExpToken& argument = RequiredArgument(token, 0);
  EvaluateExpression(argument, context);
  if (argument.IsNull) {
    SetNullValue(token);
    return;
  }
  // A fraction of a millisecond is dropped toward zero, so -1.9 counts as -1, before the value is
  // split into units.
  const int64_t ms = DoubleToInt64(std::trunc(FloatArgument(argument)));
  int64_t value = 0;
  switch (token.Code) {
    case kFnYearsFromMSecs:
      value = YearsFromMSecs(ms);
      break;
    case kFnDaysFromMSecs:
      value = DaysFromMSecs(ms);
      break;
    case kFnHoursFromMSecs:
      value = HoursFromMSecs(ms);
      break;
    case kFnMinsFromMSecs:
      value = MinsFromMSecs(ms);
      break;
    case kFnSecsFromMSecs:
      value = SecsFromMSecs(ms);
      break;
    default:
      value = MSecsFromMSecs(ms);
      break;
  }
  // The result column is 32 bits wide: the low 32 bits are kept, passing through unsigned types.
  token.WriteValue<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))));
}

// IF, COALESCE, IFNULL and CASE evaluate only what they need, so an error or a costly call in a
// branch not taken does not happen. Their branches may differ in type from the result, which is
// why they store through AssignConverted.
void EvaluateConditional(TExpToken& token, const ExpEvalContext& context) {
  switch (token.Code) {
    case kFnIf: {
      TExpToken& condition = RequiredArgument(token, 0);
      EvaluateExpression(condition, context);
      // Argument 1 is the value for a true condition, argument 2 the value for a false one.
      TExpToken& chosen = RequiredArgument(token, condition.ReadValue<int16_t>() != 0 ? 1 : 2);
      EvaluateExpression(chosen, context);
      AssignConverted(token, chosen);
      return;
    }
    case kFnCoalesce:
      for (size_t i = 0; i < token.ArgumentCount(); ++i) {
        TExpToken& argument = RequiredArgument(token, i);
        EvaluateExpression(argument, context);
        // The first value that is not NULL ends the loop; later arguments are not evaluated.
        if (!argument.IsNull) {
          AssignConverted(token, argument);
          return;
        }
      }
      SetNullValue(token);
      return;
    case kFnIfNull: {
      TExpToken& tested = RequiredArgument(token, 0);
      EvaluateExpression(tested, context);
      // Three arguments: the tested value, the result when it is NULL, and the result when it is
      // not.
      TExpToken& chosen = RequiredArgument(token, tested.IsNull ? 1 : 2);
      EvaluateExpression(chosen, context);
      AssignConverted(token, chosen);
      return;
    }
    case kFnNullIf: {
      TExpToken& value = RequiredArgument(token, 0);
      TExpToken& other = RequiredArgument(token, 1);
      EvaluateExpression(value, context);
      EvaluateExpression(other, context);
      TExpToken local_work;
      // The comparison needs a token to write its answer to. An optional third argument serves as
      // that token; otherwise a local Boolean of 2 bytes takes its place.
      TExpToken* work = token.GetArgument(2);
      if (work == nullptr) {
        local_work.DataType = kFieldTypeBoolean;
        local_work.DataSize = 2;
        work = &local_work;
      }
      EvaluateBinaryOperator(kOpEqual, value, other, context.Locale, *work);
      if (work->ReadValue<int16_t>() != 0) {
        SetNullValue(token);
      } else {
        // The first value is taken over as it is, without the conversion the other conditionals
        // use.
        token.AssignValue(value);
      }
      return;
    }
    case kFnCase: {
      // The two arguments are parallel lists: result i belongs to condition i, and the last result
      // is the ELSE value. With two conditions, results 0 and 1 match them and result 2 is the
      // fallback.
      TExpToken& conditions = RequiredArgument(token, 0);
      TExpToken& results = RequiredArgument(token, 1);
      // This keeps the index of the last result, count - 1, valid further down.
      if (results.ArgumentCount() == 0) RaiseInternalExpressionError("CASE without results");
      for (size_t i = 0; i < conditions.ArgumentCount(); ++i) {
        TExpToken& condition = RequiredArgument(conditions, i);
        EvaluateExpression(condition, context);
        if (condition.ReadValue<int16_t>() != 0) {
          TExpToken& result = RequiredArgument(results, i);
          EvaluateExpression(result, context);
          AssignConverted(token, result);
          return;
        }
      }
      TExpToken& otherwise = RequiredArgument(results, results.ArgumentCount() - 1);
      EvaluateExpression(otherwise, context);
      AssignConverted(token, otherwise);
      return;
    }
    default:
      return;
  }
}

// The search is done by the column's source, if it supports text search; the cast yields null for
// a missing or different source, and the answer is then false or 0. The column is evaluated first
// because its current text is handed to the source along with its field number and name.
void EvaluateTextSearch(TExpToken& token, const ExpEvalContext& context) {
  TExpToken& search = RequiredArgument(token, 0);
  TExpToken& column = RequiredArgument(token, 1);
  EvaluateExpression(search, context);
  EvaluateExpression(column, context);
  auto* source = dynamic_cast<ExpTextSearchSource*>(column.Source);
  if (token.Code == kFnTextSearch) {
    const bool found =
        source != nullptr && source->TextSearch(column.FieldNumber, column.Name, TokenText(column), TokenText(search));
    StoreBoolean(token, found);
  } else {
    const int32_t count =
        source != nullptr ? source->TextOccurs(column.FieldNumber, column.Name, TokenText(column), TokenText(search))
                          : 0;
    token.WriteValue<int32_t>(count);
  }
}

// Day and time come from a single reading of the clock, so a timestamp cannot mix two moments
// around midnight. Each call reads the clock anew.
void EvaluateCurrent(TExpToken& token) {
  platform::TimeStamp now{};
  // If the conversion fails, day and time are both 0.
  if (!platform::TryDateTimeToTimeStamp(platform::Now(), now)) now = {};
  switch (token.Code) {
    case kFnCurrentDate:
      token.WriteValue<int32_t>(now.day);
      return;
    case kFnCurrentTime:
      token.WriteValue<int32_t>(now.time);
      return;
    case kFnCurrentTimestamp:
      // A timestamp is one number of milliseconds: day 2 at one second past midnight is 2 *
      // 86400000 + 1000 = 172801000. ExtractDatePart takes it apart again.
      token.WriteValue<double>(
          static_cast<double>(static_cast<long double>(now.day) * kFunctionMSecsPerDay + now.time));
      return;
    default:
      StoreTextResult(token, NewGUIDText());
      return;
  }
}

}  // namespace

// The size includes the terminating zero, which is why the message names one character less than
// the limit. Callers run this on a 64-bit size before narrowing it to 32 bits.
void CheckTextResultSize(int64_t size, const char* what) {
  if (size > kMaxTextResultSize) {
    ErrorContext error;
    error.Message =
        std::string("Result of ") + what + " is larger than " + std::to_string(kMaxTextResultSize - 1) + " characters";
    RaiseEngineError(CAIRN_SQLEXEC, error);
  }
}

// NULL must be handled by the caller, as only the type and the raw bytes are seen here. Types
// without a case, such as texts and dates, give 0.
long double FloatOfValue(uint8_t type, const uint8_t* buffer) {
  switch (type) {
    case kFieldTypeSmallInt:
      return Load<int16_t>(buffer);
    case kFieldTypeWord:
      return Load<uint16_t>(buffer);
    case kFieldTypeInteger:
      return Load<int32_t>(buffer);
    case kFieldTypeLargeInt:
      return static_cast<long double>(Load<int64_t>(buffer));
    case kFieldTypeFloat:
      return Load<double>(buffer);
    case kFieldTypeBcd:
      // The scaled integer has four decimals: 125000 stands for 12.5.
      return static_cast<long double>(CurrencyOfBcd(buffer)) / 10000.0L;
    default:
      return 0;
  }
}

// Reads integer types only; a float, BCD or text gives 0 and is not converted.
int32_t IntegerOfValue(uint8_t type, const uint8_t* buffer) {
  switch (type) {
    case kFieldTypeSmallInt:
      return Load<int16_t>(buffer);
    case kFieldTypeWord:
      return Load<uint16_t>(buffer);
    case kFieldTypeInteger:
    case kFieldTypeLargeInt:  // the low 32 bits of a largeint
      // The first four bytes of a largeint are its low half on a little-endian machine, so 2^32 +
      // 5 reads as 5.
      return Load<int32_t>(buffer);
    default:
      return 0;
  }
}

// The value is first reduced to a day number and the milliseconds within that day, then the code
// of the result token picks the part. A part the type does not have, such as the year of a time,
// is 0, while an invalid date gives NULL.
void ExtractDatePart(const TExpToken& value, TExpToken& result) {
  if (value.IsNull) {
    SetNullValue(result);
    return;
  }
  int64_t day = 0;
  int64_t time = 0;
  bool has_date = true;
  bool has_time = true;
  switch (value.DataType) {
    case kFieldTypeDate:
      day = value.ReadValue<int32_t>();
      has_time = false;
      break;
    case kFieldTypeTime:
      time = value.ReadValue<int32_t>();
      has_date = false;
      break;
    case kFieldTypeTimestamp: {
      // The timestamp is stored as a double, so it is rounded to a whole millisecond before the
      // integer split.
      const int64_t ms = DoubleToInt64(std::nearbyint(static_cast<long double>(value.ReadValue<double>())));
      day = ms / kMSecsPerDay;
      time = ms % kMSecsPerDay;
      // Integer division rounds toward zero, so a negative timestamp leaves a negative remainder.
      // For -1 ms the split gives day 0 and time -1, corrected here to day -1 and time 86399999;
      // the range test below then turns it into NULL.
      if (time < 0) {
        time += kMSecsPerDay;
        --day;
      }
      break;
    }
    default:
      SetNullValue(result);
      return;
  }
  int year = 0, month = 0, day_of_month = 0;
  // The range is tested before the day is narrowed to 32 bits and decoded. Time values skip the
  // whole test, as they have no date.
  if (has_date && (day < 1 || day > platform::kMaxDayNumber ||
                   !platform::TryDecodeDayNumber(static_cast<int32_t>(day), year, month, day_of_month))) {
    SetNullValue(result);
    return;
  }
  if (!has_time) time = 0;
  // Shifts the day number to the day count the calendar helpers expect. For a time value this is
  // meaningless, so each use below is guarded by has_date.
  const platform::DateTime date = static_cast<double>(day - kDateDelta);
  int32_t part = 0;
  switch (result.Code) {
    case kFnExtractYear:
      part = has_date ? year : 0;
      break;
    case kFnExtractMonth:
      part = has_date ? month : 0;
      break;
    case kFnExtractWeek:
      part = has_date ? ISOWeekNumber(date) : 0;
      break;
    case kFnExtractDay:
      part = has_date ? day_of_month : 0;
      break;
    case kFnExtractDayOfWeek:
      part = has_date ? ISODayOfWeek(date) : 0;
      break;
    case kFnExtractDayOfYear:
      part = has_date ? DayOfYear(date) : 0;
      break;
    case kFnExtractHour:
      // 13:45:30.250 is 49530250 ms: hour 13, minute 825 % 60 = 45, second 49530 % 60 = 30,
      // millisecond 250. A plain date has time 0 and gives 0 for these parts.
      part = static_cast<int32_t>(time / 3600000);
      break;
    case kFnExtractMinute:
      part = static_cast<int32_t>(time / 60000 % 60);
      break;
    case kFnExtractSecond:
      part = static_cast<int32_t>(time / 1000 % 60);
      break;
    case kFnExtractMSecond:
      part = static_cast<int32_t>(time % 1000);
      break;
    default:
      break;
  }
  result.WriteValue<int32_t>(part);
}

// The target's type, size and scale decide the outcome and must be set beforehand. NULL, blobs and
// all other values take separate paths; only a blob copy to a target that is not a string lets the
// source set the size.
void AssignConverted(TExpToken& target, const TExpToken& source) {
  const int32_t target_size = std::max(target.DataSize, 0);
  // One byte more than the data size is reserved, and a negative size counts as 0.
  if (target.BufferSize() < target_size + 1) target.SetBufferSize(target_size + 1);
  if (source.IsNull) {
    if (target.DataType == kFieldTypeBlob) target.SetDataSize(1);
    SetNullValue(target);
  } else if (source.DataType == kFieldTypeBlob || target.DataType == kFieldTypeBlob) {
    target.IsNull = false;
    // The declared size may exceed the bytes held, so the copy is limited to the buffer.
    const int32_t source_size = std::clamp(source.DataSize, 0, source.BufferSize());
    if (target.DataType == kFieldTypeString) {
      std::memset(target.Value(), 0, static_cast<size_t>(target_size));
      CopyBytes(target.Value(), source.Value(), static_cast<size_t>(std::min(source_size, target_size)));
      // The last byte always becomes the terminator, so a long blob is cut: "abcdefgh" into size 6
      // leaves "abcde".
      if (target_size > 0) target.Value()[target_size - 1] = 0;
    } else {
      target.SetDataSize(source_size);
      if (target.BufferSize() < source_size + 1) target.SetBufferSize(source_size + 1);
      CopyBytes(target.Value(), source.Value(), static_cast<size_t>(source_size));
      // This zero lies behind the data and is not counted in the data size; the buffer was
      // enlarged by one byte for it.
      target.Value()[source_size] = 0;
    }
  } else {
    // The conversion happens in place, so it runs in a local buffer and the source token stays
    // untouched. Values longer than this buffer are cut to its size.
    std::array<uint8_t, kValueBufferSize> buffer{};
    const uint32_t from_size = static_cast<uint32_t>(
        std::clamp<int32_t>(source.DataSize, 0, std::min<int32_t>(kValueBufferSize, source.BufferSize())));
    CopyBytes(buffer.data(), source.Value(), from_size);
    // A text that fills the whole buffer would otherwise reach the conversion without an end.
    if (source.DataType == kFieldTypeString) buffer[kValueBufferSize - 1] = 0;
    const uint32_t to_size = static_cast<uint32_t>(std::min<int32_t>(target_size, kValueBufferSize));
    // A value that cannot be converted becomes NULL and raises no error here.
    if (ConvertFieldData(source.DataType, from_size, source.Scale, buffer, target.Scale, to_size, target.DataType)) {
      target.IsNull = false;
      // The whole target is cleared first, because to_size may be smaller and old bytes would
      // remain behind the new value.
      std::memset(target.Value(), 0, static_cast<size_t>(target_size));
      CopyBytes(target.Value(), buffer.data(), to_size);
      if (target.DataType == kFieldTypeString && target_size > 0) target.Value()[target_size - 1] = 0;
    } else {
      SetNullValue(target);
    }
  }
  // This follows all the paths above, so a Boolean copied from a blob is normalized like a
  // converted one.
  if (target.DataType == kFieldTypeBoolean) {
    target.WriteValue<int16_t>(NormalizeBoolean(target.ReadValue<int16_t>()));
  }
}

// Dispatches on the function code and leaves the result in the token itself. The code is checked
// first because the switch has no default: an unknown one would otherwise return silently with the
// token's old value.
void EvaluateFunction(TExpToken& token, const ExpEvalContext& context) {
  if (ExpFunctionOf(token.Code) == nullptr) {
    RaiseInternalExpressionError("Function " + std::to_string(token.Code) + " specified illegally");
  }
  switch (static_cast<ExpFunctionCode>(token.Code)) {
    case kFnSum:
    case kFnRunSum:
    case kFnCount:
    case kFnMin:
    case kFnMax:
    case kFnAvg:
    case kFnStdDev:
    case kFnList: {
      // Accumulation over rows is the SQL engine's; here the value of the current row.
      TExpToken* argument = token.GetArgument(0);
      // COUNT(*) has no argument value to compute, so the token is left as it is.
      if (argument == nullptr || (argument->Kind == kTokenColumn && argument->Name == "*")) return;  // COUNT(*)
      EvaluateExpression(*argument, context);
      // The separator of LIST is only evaluated and stays in its own token; the result below is
      // the first argument alone.
      if (TExpToken* separator = token.GetArgument(1); separator != nullptr && token.Code == kFnList) {
        EvaluateExpression(*separator, context);
      }
      token.AssignValue(*argument);
      return;
    }
    case kFnUpper:
    case kFnLower:
    case kFnSubstring:
    case kFnReplace:
    case kFnPosition:
    case kFnOccurs:
    case kFnLTrim:
    case kFnRTrim:
    case kFnAllTrim:
    case kFnLength:
    case kFnLeft:
    case kFnRight:
    case kFnRepeat:
    case kFnConcat:
      EvaluateTextFunction(token, context);
      return;
    case kFnCast: {
      TExpToken& value = RequiredArgument(token, 0);
      EvaluateExpression(value, context);
      // The type to cast to is the token's own type, so CAST needs just one argument.
      AssignConverted(token, value);
      return;
    }
    case kFnExtractYear:
    case kFnExtractMonth:
    case kFnExtractWeek:
    case kFnExtractDay:
    case kFnExtractDayOfWeek:
    case kFnExtractDayOfYear:
    case kFnExtractHour:
    case kFnExtractMinute:
    case kFnExtractSecond:
    case kFnExtractMSecond: {
      TExpToken& value = RequiredArgument(token, 0);
      EvaluateExpression(value, context);
      ExtractDatePart(value, token);
      return;
    }
    case kFnYearsFromMSecs:
    case kFnDaysFromMSecs:
    case kFnHoursFromMSecs:
    case kFnMinsFromMSecs:
    case kFnSecsFromMSecs:
    case kFnMSecsFromMSecs:
      EvaluateFromMSecs(token, context);
      return;
    case kFnIf:
    case kFnCoalesce:
    case kFnIfNull:
    case kFnNullIf:
    case kFnCase:
      EvaluateConditional(token, context);
      return;
    case kFnAbs:
      EvaluateAbs(token, context);
      return;
    case kFnRound:
    case kFnTruncate:
      EvaluateRoundOrTruncate(token, context);
      return;
    case kFnMod: {
      TExpToken& left = RequiredArgument(token, 0);
      TExpToken& right = RequiredArgument(token, 1);
      EvaluateExpression(left, context);
      EvaluateExpression(right, context);
      // MOD shares the operator's implementation, so both follow the same rules for NULL and a
      // zero divisor.
      EvaluateBinaryOperator(kOpMod, left, right, context.Locale, token);
      return;
    }
    case kFnACos:
      // The flag passed with each function decides what a non-finite result does: true gives NULL,
      // as for ACOS(2), and false raises an error.
      UnaryFloat(token, context, true, [](long double x) { return std::acos(x); });
      return;
    case kFnASin:
      UnaryFloat(token, context, true, [](long double x) { return std::asin(x); });
      return;
    case kFnATan:
      UnaryFloat(token, context, false, [](long double x) { return std::atan(x); });
      return;
    case kFnCos:
      UnaryFloat(token, context, false, [](long double x) { return std::cos(x); });
      return;
    case kFnSin:
      UnaryFloat(token, context, false, [](long double x) { return std::sin(x); });
      return;
    case kFnTan:
      UnaryFloat(token, context, false, [](long double x) { return std::tan(x); });
      return;
    case kFnSqrt:
      UnaryFloat(token, context, false, [](long double x) { return std::sqrt(x); });
      return;
    case kFnCot:
      // COT(0) divides by zero, which yields infinity and so NULL.
      UnaryFloat(token, context, true, [](long double x) { return 1.0L / std::tan(x); });
      return;
    case kFnExp:
      UnaryFloat(token, context, true, [](long double x) { return std::exp(x); });
      return;
    case kFnLog:
      UnaryFloat(token, context, true, [](long double x) { return std::log(x); });
      return;
    case kFnLog10:
      UnaryFloat(token, context, true, [](long double x) { return std::log10(x); });
      return;
    case kFnDegrees:
      UnaryFloat(token, context, false, [](long double x) { return x * 180.0L / std::numbers::pi_v<long double>; });
      return;
    case kFnRadians:
      UnaryFloat(token, context, false, [](long double x) { return x * std::numbers::pi_v<long double> / 180.0L; });
      return;
    case kFnATan2:
    case kFnPower: {
      TExpToken& a = RequiredArgument(token, 0);
      TExpToken& b = RequiredArgument(token, 1);
      EvaluateExpression(a, context);
      EvaluateExpression(b, context);
      if (a.IsNull || b.IsNull) {
        SetNullValue(token);
        return;
      }
      const long double x = FloatArgument(a);
      const long double y = FloatArgument(b);
      // For ATAN2 the first argument is the vertical coordinate, despite its local name x. Errors
      // are raised for both functions: POWER(0, -1) is infinite and does not become NULL.
      StoreFloatResult(token, token.Code == kFnATan2 ? std::atan2(x, y) : std::pow(x, y), false);
      return;
    }
    case kFnCeiling:
    case kFnFloor:
      EvaluateCeilingOrFloor(token, context);
      return;
    case kFnPi:
      token.WriteValue<double>(std::numbers::pi);
      return;
    case kFnRand: {
      TExpToken* range = token.GetArgument(0);
      if (range != nullptr) EvaluateExpression(*range, context);
      // Without a range, or with a NULL one, the result is a fraction from 0 up to but not
      // including 1.
      if (range == nullptr || range->IsNull) {
        token.WriteValue<double>(std::uniform_real_distribution<double>(0.0, 1.0)(RandomEngine()));
      } else {
        const int32_t n = IntegerOfValue(range->DataType, range->Value());
        // A range of 6 gives a whole number from 0 to 5. For 1 or less the answer is 0 without a
        // draw, since the distribution requires its lower bound not to exceed its upper one.
        const int32_t value = n > 1 ? std::uniform_int_distribution<int32_t>(0, n - 1)(RandomEngine()) : 0;
        token.WriteValue<double>(value);
      }
      return;
    }
    case kFnSign: {
      TExpToken& argument = RequiredArgument(token, 0);
      EvaluateExpression(argument, context);
      if (argument.IsNull) {
        SetNullValue(token);
        return;
      }
      const long double x = FloatArgument(argument);
      // The result is an integer whatever the argument's type; NaN fails both comparisons and
      // gives 0.
      token.WriteValue<int32_t>(x < 0 ? -1 : (x > 0 ? 1 : 0));
      return;
    }
    case kFnTextSearch:
    case kFnTextOccurs:
      EvaluateTextSearch(token, context);
      return;
    case kFnLastAutoInc:
    case kFnIdentCurrent: {
      // The source hangs on the function's own token, not on an argument. Both functions read the
      // same value, and 0 stands for a source that cannot supply one.
      auto* source = dynamic_cast<ExpAutoIncSource*>(token.Source);
      token.WriteValue<int32_t>(source != nullptr ? source->GetLastAutoIncValue() : 0);
      return;
    }
    case kFnCustom:
      EvaluateCustomFunction(token, context);
      return;
    case kFnCurrentDate:
    case kFnCurrentTime:
    case kFnCurrentTimestamp:
    case kFnCurrentGuid:
      EvaluateCurrent(token);
      return;
    case kFnCaseWhen:
    case kFnCaseThen:
      // Evaluated by themselves, these lists compute every element. CASE does not come through
      // here: it walks its two lists directly so that it can stop at the first true condition.
      EvaluateAll(token, context);
      return;
  }
}

}  // namespace cairn
