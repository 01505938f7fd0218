// Operators of the expression evaluator over the engine's value forms.
//
// Every numeric operation is computed in one of three forms: a 64-bit integer (wrapping), an
// extended-precision float, or currency units (value x 10,000, the form BCD values compute in).
// The result is then stored in the form of the result token's DataType, which the type checker
// chose; storing reads the computed form the way the operator tables ask (an integer result keeps
// the low 32 bits, a BCD result is rounded to whole currency units).
#include "engine/expr/operator_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/core/values/bcd.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/locale_compare.h"

namespace cairn {

namespace {

// Factor between a plain value and its currency units: 1.25 is held as 12500. Kept as long double
// so that scaling happens in extended precision.
constexpr long double kCurrencyUnits = 10000.0L;
// Turns a date's day count into the millisecond scale of a timestamp; day 2 becomes 172800000.
constexpr long double kOperatorMSecsPerDay = 86400000.0L;

// Groups the field types so that the operator rules can be written once for each pair of groups
// instead of for each pair of types. The four integer types share kInt, and String and Blob share
// kText.
enum class Class : uint8_t { kOther, kUntyped, kText, kDate, kTime, kTimestamp, kInt, kFloat, kBcd, kBoolean, kBytes };

// A type not listed ends as kOther, which has no rule in CompareValues, Arithmetic or Division, so
// a comparison with it gives false and arithmetic gives NULL.
Class ClassOf(const TExpToken& token) {
  switch (token.DataType) {
    case kFieldTypeUnknown:
      return Class::kUntyped;
    case kFieldTypeString:
    case kFieldTypeBlob:
      return Class::kText;
    case kFieldTypeDate:
      return Class::kDate;
    case kFieldTypeTime:
      return Class::kTime;
    case kFieldTypeTimestamp:
      return Class::kTimestamp;
    case kFieldTypeSmallInt:
    case kFieldTypeInteger:
    case kFieldTypeWord:
    case kFieldTypeLargeInt:
      return Class::kInt;
    case kFieldTypeFloat:
      return Class::kFloat;
    case kFieldTypeBcd:
      return Class::kBcd;
    case kFieldTypeBoolean:
      return Class::kBoolean;
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      return Class::kBytes;
    default:
      return Class::kOther;
  }
}

}  // namespace

// Reads exactly the width and signedness the type is stored in: the 16 bits 0xFFFF give -1 as a
// SmallInt but 65535 as a Word. Types without an integer form give 0, which looks like a real
// zero, so callers check the class first.
int64_t IntOf(const TExpToken& token) {
  switch (token.DataType) {
    case kFieldTypeSmallInt:
    case kFieldTypeBoolean:
      return token.ReadValue<int16_t>();
    case kFieldTypeWord:
      return token.ReadValue<uint16_t>();
    case kFieldTypeInteger:
    case kFieldTypeDate:
    case kFieldTypeTime:
      return token.ReadValue<int32_t>();
    case kFieldTypeLargeInt:
      return token.ReadValue<int64_t>();
    default:
      return 0;
  }
}

namespace {

// Reads the stored bytes as a double without checking the type, so call it only for a Float or a
// Timestamp. For an integer or a BCD it would reinterpret unrelated bytes.
long double FloatOf(const TExpToken& token) { return static_cast<long double>(token.ReadValue<double>()); }

int64_t CurrencyOf(const TExpToken& token) { return CurrencyOfBcd(token.Value()); }

// A computed value before it is stored.
struct Number {
  // Says which of the two payload fields counts. The default kNone stands for "no rule for this
  // pair", and StoreNumber refuses it.
  enum Kind : uint8_t { kNone, kInt, kFloat, kCurrency } kind = kNone;
  int64_t i = 0;      // kInt: the integer; kCurrency: currency units
  long double f = 0;  // kFloat
  static Number Int(int64_t v) { return {kInt, v, 0}; }
  static Number Float(long double v) { return {kFloat, 0, v}; }
  static Number Cur(int64_t v) { return {kCurrency, v, 0}; }
};

// Currency units from an extended value, rounded to the nearest unit (ties to even); none when
// outside the currency range or not a number.
std::optional<int64_t> RoundToCurrency(long double units) {
  // NaN needs its own test because it passes both range comparisons below as false and would reach
  // the cast.
  if (std::isnan(units)) return std::nullopt;
  const long double rounded = std::nearbyint(units);
  // The cast is undefined outside the int64 range, so the range is tested first. The upper test is
  // >= because, where long double is no wider than double, the literal itself rounds up to 2^63,
  // which does not fit.
  if (rounded >= 9223372036854775807.0L || rounded < -9223372036854775808.0L) return std::nullopt;
  return static_cast<int64_t>(rounded);
}

// A BCD value holds whole currency units, so a float is compared with it in those units: the
// float is rounded to the nearest unit as when it is stored into a BCD. Compared exactly, the
// double 1.23 (1.22999...) would never equal the BCD 1.23, and a filter "Price = 1.23" would find
// nothing. Outside the currency range no BCD can be equal, and the exact comparison serves.
template <typename Compare>
int CompareFloatWithCurrency(long double value, int64_t currency, Compare cmp) {
  // Every float that rounds to the same unit counts as equal: 1.23004 becomes 12300.4, then 12300,
  // and matches the BCD 1.23. The comparator is called here with two integers and below with two
  // long doubles, so it must be generic.
  if (const auto units = RoundToCurrency(value * kCurrencyUnits)) return cmp(*units, currency);
  return cmp(value * kCurrencyUnits, static_cast<long double>(currency));
}

// Only ever clears ok and never sets it, so the caller must start it as true. A cleared ok means
// the pair had a rule but the result left the currency range.
Number CurrencyFromUnits(long double units, bool& ok) {
  const auto value = RoundToCurrency(units);
  if (!value) {
    ok = false;
    return {};
  }
  return Number::Cur(*value);
}

long double AsFloat(const Number& n) {
  switch (n.kind) {
    case Number::kInt:
      return static_cast<long double>(n.i);
    case Number::kFloat:
      return n.f;
    case Number::kCurrency:
      return static_cast<long double>(n.i) / kCurrencyUnits;
    default:
      return 0;
  }
}

// Cuts toward zero in both non-integer forms: 19999 units (1.9999) give 1 and -19999 give -1. A
// float beyond int64 saturates in DoubleToInt64.
int64_t AsInt(const Number& n) {
  switch (n.kind) {
    case Number::kInt:
      return n.i;
    case Number::kFloat:
      return DoubleToInt64(n.f);
    case Number::kCurrency:
      return n.i / kCurrencyScale;
    default:
      return 0;
  }
}

// Stores a computed value in the result's own form; false when it cannot be stored (the caller
// then makes the result NULL).
bool StoreNumber(TExpToken& result, const Number& n, int bcd_places) {
  if (n.kind == Number::kNone) return false;
  switch (result.DataType) {
    case kFieldTypeBoolean:
      result.WriteValue<int16_t>(AsInt(n) != 0 ? 1 : 0);
      return true;
    case kFieldTypeSmallInt:
    case kFieldTypeWord:
      // Keeps the low 16 bits, going through unsigned types so that the narrowing is well defined.
      // 65541 is stored as 5, and 40000 stored in a SmallInt reads back as -25536.
      result.WriteValue<uint16_t>(static_cast<uint16_t>(static_cast<uint64_t>(AsInt(n))));
      return true;
    case kFieldTypeInteger:
    case kFieldTypeDate:
    case kFieldTypeTime:
      // Keeps the low 32 bits the same way, so 4294967301 is stored as 5. Dates and times follow
      // this path too, as they are 32-bit counts.
      result.WriteValue<uint32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AsInt(n))));
      return true;
    case kFieldTypeLargeInt:
      result.WriteValue<int64_t>(AsInt(n));
      return true;
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
      result.WriteValue<double>(static_cast<double>(AsFloat(n)));
      return true;
    case kFieldTypeBcd: {
      std::optional<int64_t> units;
      if (n.kind == Number::kCurrency) {
        units = n.i;
      } else if (n.kind == Number::kInt) {
        // The product is formed in long double because an int64 product could overflow before the
        // range was tested. The integer 5 becomes 50000 units.
        units = RoundToCurrency(static_cast<long double>(n.i) * kCurrencyUnits);
      } else {
        units = RoundToCurrency(n.f * kCurrencyUnits);
      }
      // There are two ways to fail here: the value has no currency form, or CurrencyToBCD refuses
      // it for the given number of places.
      return units && StoreCurrencyAsBcd(result, *units, bcd_places);
    }
    default:
      return false;
  }
}

// The single place where "no rule" and "does not fit" both turn into a NULL result.
void StoreOrNull(TExpToken& result, const Number& n, int bcd_places) {
  if (!StoreNumber(result, n, bcd_places)) SetNullValue(result);
}

bool TruthOf(const TExpToken& token) { return IntOf(token) != 0; }

// Three-way comparison of two non-NULL values; none when the pair has no rule for `ordering`.
std::optional<int> CompareValues(const TExpToken& left, const TExpToken& right, bool ordering) {
  const Class l = ClassOf(left);
  const Class r = ClassOf(right);
  auto cmp = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  switch (l) {
    case Class::kDate:
      if (r == Class::kDate) return cmp(left.ReadValue<int32_t>(), right.ReadValue<int32_t>());
      if (r == Class::kTimestamp) {
        // The date is raised to milliseconds, so it equals a timestamp only at the very start of
        // that day. A timestamp one millisecond later already compares as greater.
        return cmp(static_cast<long double>(left.ReadValue<int32_t>()) * kOperatorMSecsPerDay, FloatOf(right));
      }
      return std::nullopt;
    case Class::kTimestamp:
      if (r == Class::kTimestamp) return cmp(FloatOf(left), FloatOf(right));
      if (r == Class::kDate) {
        return cmp(FloatOf(left), static_cast<long double>(right.ReadValue<int32_t>()) * kOperatorMSecsPerDay);
      }
      return std::nullopt;
    case Class::kTime:
      if (r == Class::kTime) return cmp(left.ReadValue<int32_t>(), right.ReadValue<int32_t>());
      return std::nullopt;
    case Class::kBoolean:
      if (ordering || (r != Class::kBoolean && r != Class::kInt)) return std::nullopt;
      // Both sides are reduced to zero or non-zero first, so the integer 5 equals a true boolean.
      return TruthOf(left) == TruthOf(right) ? 0 : 1;
    case Class::kInt:
      switch (r) {
        case Class::kBoolean:
          if (ordering) return std::nullopt;
          return TruthOf(left) == TruthOf(right) ? 0 : 1;
        case Class::kInt:
          return cmp(IntOf(left), IntOf(right));
        case Class::kFloat:
          return cmp(static_cast<long double>(IntOf(left)), FloatOf(right));
        case Class::kBcd:
          // Brings the integer to currency units, where the comparison is exact: 2 against the BCD
          // 2.5 is 20000 against 25000. The product is 128 bits wide because a large int64 times
          // the scale would overflow 64 bits.
          return cmp(static_cast<__int128>(IntOf(left)) * kCurrencyScale, static_cast<__int128>(CurrencyOf(right)));
        default:
          return std::nullopt;
      }
    case Class::kFloat:
      switch (r) {
        case Class::kInt:
          return cmp(FloatOf(left), static_cast<long double>(IntOf(right)));
        case Class::kFloat:
          return cmp(FloatOf(left), FloatOf(right));
        case Class::kBcd:
          return CompareFloatWithCurrency(FloatOf(left), CurrencyOf(right), cmp);
        default:
          return std::nullopt;
      }
    case Class::kBcd:
      switch (r) {
        case Class::kInt:
          return cmp(static_cast<__int128>(CurrencyOf(left)), static_cast<__int128>(IntOf(right)) * kCurrencyScale);
        case Class::kFloat:
          // The helper takes the float first, so the operands are swapped and the sign is turned
          // back. BCD 2 against float 3 compares 30000 with 20000, gives 1, and becomes -1.
          return -CompareFloatWithCurrency(FloatOf(right), CurrencyOf(left), cmp);
        case Class::kBcd:
          return cmp(CurrencyOf(left), CurrencyOf(right));
        default:
          return std::nullopt;
      }
    case Class::kBytes: {
      if (ordering || r != Class::kBytes) return std::nullopt;
      // The length comes from the left operand's DataSize but is held within both buffers, so
      // neither is read past its end. It is then capped at 65535 because the count is passed on as
      // 16 bits.
      const int32_t count = std::clamp<int32_t>(left.DataSize, 0, std::min(left.BufferSize(), right.BufferSize()));
      return CompareBytes(left.Value(), right.Value(), static_cast<uint16_t>(std::min<int32_t>(count, 65535)));
    }
    default:
      return std::nullopt;
  }
}

// Maps a three-way result to the operator's truth value. Only the sign of c matters.
bool OutcomeOf(uint8_t code, int c) {
  switch (code) {
    case kOpEqual:
      return c == 0;
    case kOpNotEqual:
      return c != 0;
    case kOpGreater:
      return c > 0;
    case kOpLess:
      return c < 0;
    case kOpGreaterOrEqual:
      return c >= 0;
    case kOpLessOrEqual:
      return c <= 0;
    default:
      return false;
  }
}

// Passes the raw buffer pointers without lengths. Plain operators call it case-sensitively with a
// partial length of 0; EvaluateTextComparison passes its own settings.
int CompareTexts(int32_t locale, const TExpToken& left, const char* right, bool case_insensitive,
                 uint16_t partial_length) {
  const int c =
      LocaleCompareText(locale, reinterpret_cast<const char*>(left.Value()), right, case_insensitive, partial_length);
  return c == -2 ? -1 : c;  // an unsupported locale counts as "less"
}

// The order of the checks carries the rules: NULLs first, then untyped operands, then text, then
// everything else through CompareValues. Each stage relies on the earlier ones having returned.
void EvaluateComparison(uint8_t code, const TExpToken& left, const TExpToken& right, int32_t locale,
                        TExpToken& result) {
  const bool ordering = code != kOpEqual && code != kOpNotEqual;
  const bool text_left = ClassOf(left) == Class::kText;
  // An ordering with a text on the left skips the NULL rules and goes by the buffer contents
  // instead. SetNullValue zeroes the value bytes that DataSize covers, so a NULL text it has
  // cleared reads as an empty text.
  if (!(ordering && text_left)) {
    if (left.IsNull || right.IsNull) {
      // NULL is treated as a value equal only to itself: two NULLs satisfy =, >= and <=, while a
      // single NULL satisfies only <>.
      const bool both = left.IsNull && right.IsNull;
      bool outcome = false;
      switch (code) {
        case kOpEqual:
          outcome = both;
          break;
        case kOpNotEqual:
          outcome = !both;
          break;
        case kOpGreaterOrEqual:
        case kOpLessOrEqual:
          outcome = both;
          break;
        default:
          outcome = false;
          break;
      }
      StoreBoolean(result, outcome);
      return;
    }
  }
  // An untyped operand has no value form to compare, so = is false and <> is true. An ordering is
  // false as well, apart from the text case below.
  if (left.DataType == kFieldTypeUnknown || right.DataType == kFieldTypeUnknown) {
    if (!ordering) {
      StoreBoolean(result, code == kOpNotEqual);
      return;
    }
    // For >= and <= the untyped side stands in as an empty text, so an empty left text satisfies
    // <=. The strict > and < drop through to false.
    if (text_left && (code == kOpGreaterOrEqual || code == kOpLessOrEqual)) {
      StoreBoolean(result, OutcomeOf(code, CompareTexts(locale, left, "", false, 0)));
      return;
    }
    StoreBoolean(result, false);
    return;
  }
  if (text_left) {
    // Without this check the right operand's number or date bytes would be read as characters.
    if (ClassOf(right) != Class::kText) {
      StoreBoolean(result, false);
      return;
    }
    const int c = CompareTexts(locale, left, reinterpret_cast<const char*>(right.Value()), false, 0);
    StoreBoolean(result, OutcomeOf(code, c));
    return;
  }
  const auto c = CompareValues(left, right, ordering);
  // A pair without a rule is false for each operator, <> included, because has_value is tested
  // before the outcome. A text on the right of a non-text ends here too.
  StoreBoolean(result, c.has_value() && OutcomeOf(code, *c));
}

// Joins the two texts up to their first zero byte. The IsNull flags are not consulted; an operand
// contributes whatever text its buffer holds.
void EvaluateConcatenation(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::string_view a = TokenText(left);
  const std::string_view b = TokenText(right);
  const size_t total = a.size() + b.size();
  // The extra byte is for the terminating zero: "ab" and "c" need 4 bytes. Growing must come
  // before Value() is read, so that the pointer belongs to the resized buffer.
  if (static_cast<size_t>(result.BufferSize()) < total + 1) result.SetBufferSize(static_cast<int32_t>(total + 1));
  // The operands never share the result's buffer, so copying in place is safe.
  uint8_t* out = result.Value();
  CopyBytes(out, a.data(), a.size());
  CopyBytes(out + a.size(), b.data(), b.size());
  out[total] = 0;
}

// The operand's scale when it is a BCD, else 0.
int BcdPlaces(const TExpToken& left, const TExpToken& right) {
  // The left operand wins when both are BCD: scales 2 and 4 give 2 places.
  if (left.DataType == kFieldTypeBcd) return left.Scale;
  if (right.DataType == kFieldTypeBcd) return right.Scale;
  return 0;
}

// "+" and "-" and "*" of numbers, dates and times; none for a pair without a rule.
Number Arithmetic(uint8_t code, const TExpToken& left, const TExpToken& right, bool& ok) {
  const Class l = ClassOf(left);
  const Class r = ClassOf(right);
  // An integer added to or taken from a date or time counts by its low 32 bits with their sign, so
  // 4294967297 adds 1.
  const auto low32 = [](int64_t v) { return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))); };
  // Wrapping is done on unsigned values because signed overflow is undefined in C++. The largest
  // int64 plus 1 becomes the smallest.
  const auto wrap_add = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  };
  const auto wrap_sub = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
  };
  const auto wrap_mul = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
  };
  const bool l_num = l == Class::kInt || l == Class::kFloat;
  const bool r_num = r == Class::kInt || r == Class::kFloat;
  switch (code) {
    case kOpAdd:
      if ((l == Class::kDate || l == Class::kTime) && r == Class::kInt) {
        return Number::Int(wrap_add(IntOf(left), low32(IntOf(right))));
      }
      if (l == Class::kInt && (r == Class::kDate || r == Class::kTime)) {
        return Number::Int(wrap_add(IntOf(right), low32(IntOf(left))));
      }
      // The integer is added unscaled, so it counts milliseconds here, whereas added to a date it
      // counts days.
      if (l == Class::kTimestamp && r == Class::kInt) return Number::Float(FloatOf(left) + IntOf(right));
      if (l == Class::kInt && r == Class::kTimestamp) return Number::Float(FloatOf(right) + IntOf(left));
      if (l == Class::kInt && r == Class::kInt) return Number::Int(wrap_add(IntOf(left), IntOf(right)));
      // Two integers have already returned above, so at least one side is a float here and the sum
      // is taken in extended precision.
      if (l_num && r_num) {
        const long double a = l == Class::kInt ? IntOf(left) : FloatOf(left);
        const long double b = r == Class::kInt ? IntOf(right) : FloatOf(right);
        return Number::Float(a + b);
      }
      if (l == Class::kFloat && r == Class::kBcd) {
        // Adds in units and scales back, so 0.5 plus the BCD 1.25 is (12500 + 5000) / 10000 =
        // 1.75. The result stays a float, and rounding to whole units happens only if it is stored
        // as a BCD.
        return Number::Float((CurrencyOf(right) + FloatOf(left) * kCurrencyUnits) / kCurrencyUnits);
      }
      if (l == Class::kBcd && r == Class::kFloat) {
        return Number::Float((CurrencyOf(left) + FloatOf(right) * kCurrencyUnits) / kCurrencyUnits);
      }
      if (l == Class::kBcd && r == Class::kInt) {
        // The sum is formed in long double so that an overflow reaches the range test instead of
        // wrapping. BCD 1.5 plus 2 is 15000 + 20000 = 35000 units, or 3.5.
        return CurrencyFromUnits(CurrencyOf(left) + static_cast<long double>(IntOf(right)) * kCurrencyUnits, ok);
      }
      if (l == Class::kInt && r == Class::kBcd) {
        return CurrencyFromUnits(CurrencyOf(right) + static_cast<long double>(IntOf(left)) * kCurrencyUnits, ok);
      }
      if (l == Class::kBcd && r == Class::kBcd) {
        return CurrencyFromUnits(static_cast<long double>(CurrencyOf(left)) + CurrencyOf(right), ok);
      }
      return {};
    case kOpSubtract:
      // Gives the distance in days as an integer, not as a date.
      if (l == Class::kDate && r == Class::kDate) return Number::Int(wrap_sub(IntOf(left), IntOf(right)));
      if ((l == Class::kDate || l == Class::kTime) && r == Class::kInt) {
        return Number::Int(wrap_sub(IntOf(left), low32(IntOf(right))));
      }
      if (l == Class::kTime && r == Class::kTime) return Number::Int(wrap_sub(IntOf(left), IntOf(right)));
      // Each case of the inner switch returns, so a timestamp never reaches the numeric rules
      // below. Only a date has to be scaled to milliseconds; a time or an integer is subtracted as
      // it stands.
      if (l == Class::kTimestamp) {
        switch (r) {
          case Class::kDate:
            return Number::Float(FloatOf(left) - IntOf(right) * kOperatorMSecsPerDay);
          case Class::kTime:
          case Class::kInt:
            return Number::Float(FloatOf(left) - IntOf(right));
          case Class::kTimestamp:
            return Number::Float(FloatOf(left) - FloatOf(right));
          default:
            return {};
        }
      }
      if (l == Class::kInt && r == Class::kInt) return Number::Int(wrap_sub(IntOf(left), IntOf(right)));
      if (l_num && r_num) {
        const long double a = l == Class::kInt ? IntOf(left) : FloatOf(left);
        const long double b = r == Class::kInt ? IntOf(right) : FloatOf(right);
        return Number::Float(a - b);
      }
      if (l == Class::kFloat && r == Class::kBcd) {
        return Number::Float((FloatOf(left) * kCurrencyUnits - CurrencyOf(right)) / kCurrencyUnits);
      }
      if (l == Class::kBcd && r == Class::kFloat) {
        return Number::Float((CurrencyOf(left) - FloatOf(right) * kCurrencyUnits) / kCurrencyUnits);
      }
      if (l == Class::kBcd && r == Class::kInt) {
        return CurrencyFromUnits(CurrencyOf(left) - static_cast<long double>(IntOf(right)) * kCurrencyUnits, ok);
      }
      if (l == Class::kInt && r == Class::kBcd) {
        return CurrencyFromUnits(static_cast<long double>(IntOf(left)) * kCurrencyUnits - CurrencyOf(right), ok);
      }
      if (l == Class::kBcd && r == Class::kBcd) {
        return CurrencyFromUnits(static_cast<long double>(CurrencyOf(left)) - CurrencyOf(right), ok);
      }
      return {};
    case kOpMultiply:
      if (l == Class::kInt && r == Class::kInt) return Number::Int(wrap_mul(IntOf(left), IntOf(right)));
      if (l_num && r_num) {
        const long double a = l == Class::kInt ? IntOf(left) : FloatOf(left);
        const long double b = r == Class::kInt ? IntOf(right) : FloatOf(right);
        return Number::Float(a * b);
      }
      if (l == Class::kFloat && r == Class::kBcd) {
        return Number::Float(CurrencyOf(right) * FloatOf(left) / kCurrencyUnits);
      }
      if (l == Class::kBcd && r == Class::kFloat) {
        return Number::Float(CurrencyOf(left) * FloatOf(right) / kCurrencyUnits);
      }
      if (l == Class::kBcd && r == Class::kInt) {
        // The integer is not scaled, because one factor of 10,000 in the product is enough for
        // units: 15000 * 3 = 45000, or 4.5.
        return CurrencyFromUnits(static_cast<long double>(CurrencyOf(left)) * IntOf(right), ok);
      }
      if (l == Class::kInt && r == Class::kBcd) {
        return CurrencyFromUnits(static_cast<long double>(CurrencyOf(right)) * IntOf(left), ok);
      }
      if (l == Class::kBcd && r == Class::kBcd) {
        // Both factors carry the 10,000, so one is divided out: 1.5 * 2 is 15000 * 20000 / 10000 =
        // 30000 units, or 3.
        return CurrencyFromUnits(static_cast<long double>(CurrencyOf(left)) * CurrencyOf(right) / kCurrencyUnits, ok);
      }
      return {};
    default:
      return {};
  }
}

// "/" and MOD; `zero` is set when the divisor is zero.
Number Division(uint8_t code, const TExpToken& left, const TExpToken& right, bool& ok, bool& zero) {
  const Class l = ClassOf(left);
  const Class r = ClassOf(right);
  if (code == kOpMod) {
    if (l != Class::kInt || r != Class::kInt) return {};
    const int64_t divisor = IntOf(right);
    if (divisor == 0) {
      zero = true;
      return {};
    }
    const int64_t dividend = IntOf(left);
    // The most negative int64 divided by -1 overflows, which makes % undefined. The remainder by
    // -1 is 0 in any case.
    if (divisor == -1) return Number::Int(0);  // also for the most negative dividend
    // The remainder takes the sign of the dividend: -7 MOD 3 gives -1.
    return Number::Int(dividend % divisor);
  }
  // "/" never divides integers as integers.
  const auto divisor_float = [&]() -> long double {
    return r == Class::kInt ? static_cast<long double>(IntOf(right)) : FloatOf(right);
  };
  if ((l == Class::kInt || l == Class::kFloat) && (r == Class::kInt || r == Class::kFloat)) {
    // 7 / 2 is computed as 3.5 and is cut to 3 only if the result token has an integer type.
    const long double b = divisor_float();
    if (b == 0) {
      zero = true;
      return {};
    }
    const long double a = l == Class::kInt ? static_cast<long double>(IntOf(left)) : FloatOf(left);
    return Number::Float(a / b);
  }
  if (r == Class::kBcd && (l == Class::kInt || l == Class::kFloat || l == Class::kBcd)) {
    const int64_t divisor = CurrencyOf(right);
    if (divisor == 0) {
      zero = true;
      return {};
    }
    if (l == Class::kInt) {
      // The factor is 10,000 twice: once to undo the scale of the divisor and once to bring the
      // quotient to units. 3 / 1.5 is 3 / 15000 * 100000000 = 20000 units, or 2.
      return CurrencyFromUnits(static_cast<long double>(IntOf(left)) / divisor * 100000000.0L, ok);
    }
    if (l == Class::kFloat) return Number::Float(FloatOf(left) / divisor * kCurrencyUnits);
    // The two scales cancel in the quotient, so one factor restores the units: 30000 / 15000 *
    // 10000 = 20000, or 2.
    return CurrencyFromUnits(static_cast<long double>(CurrencyOf(left)) / divisor * kCurrencyUnits, ok);
  }
  if (l == Class::kBcd && (r == Class::kInt || r == Class::kFloat)) {
    const long double b = divisor_float();
    if (b == 0) {
      zero = true;
      return {};
    }
    // Dividing units by a plain integer leaves units: 30000 / 2 = 15000, or 1.5. The float case
    // below must also divide by 10,000, because its result is a plain value.
    if (r == Class::kInt) return CurrencyFromUnits(static_cast<long double>(CurrencyOf(left)) / b, ok);
    return Number::Float(static_cast<long double>(CurrencyOf(left)) / b / kCurrencyUnits);
  }
  return {};
}

}  // namespace

bool IsTextType(uint8_t type) { return type == kFieldTypeString || type == kFieldTypeBlob; }

bool IsIntegerValueType(uint8_t type) {
  return type == kFieldTypeSmallInt || type == kFieldTypeInteger || type == kFieldTypeWord ||
         type == kFieldTypeLargeInt;
}

// The text ends at the first zero byte, or at the end of the buffer when there is none. The view
// points into the token's own buffer, so do not keep it across a resize or a write to that token.
std::string_view TokenText(const TExpToken& token) {
  const auto* bytes = reinterpret_cast<const char*>(token.Value());
  const size_t limit = static_cast<size_t>(std::max(token.BufferSize(), 0));
  // An empty buffer is not searched, since its pointer need not be valid for memchr.
  const void* end = limit == 0 ? nullptr : std::memchr(bytes, 0, limit);
  return std::string_view(bytes, end ? static_cast<const char*>(end) - bytes : limit);
}

// Grows the buffer when needed but never shrinks it, and adds the terminating zero. IsNull is not
// changed here.
void StoreText(TExpToken& token, std::string_view text) {
  if (static_cast<size_t>(token.BufferSize()) < text.size() + 1) {
    token.SetBufferSize(static_cast<int32_t>(text.size() + 1));
  }
  // An empty view may hold a null pointer, which must not be passed to memmove.
  if (!text.empty()) std::memmove(token.Value(), text.data(), text.size());
  token.Value()[text.size()] = 0;
}

void SetNullValue(TExpToken& token) {
  token.IsNull = true;
  // Clears only the DataSize bytes, held within the buffer. Code that reads a value without
  // looking at IsNull relies on these zeros, as AND and OR do.
  const int32_t n = std::clamp(token.DataSize, 0, token.BufferSize());
  if (n > 0) std::memset(token.Value(), 0, static_cast<size_t>(n));
}

// A BCD that cannot be expressed in currency units yields 0, so a caller cannot tell it from a
// real zero.
int64_t CurrencyOfBcd(const uint8_t* value) {
  Currency currency = 0;
  if (!BCDToCurrency(ReadBcd(value), currency)) return 0;
  return currency;
}

// Returns false without writing any value bytes when the conversion is refused, though the buffer
// may have grown by then. StoreOrNull then makes the result NULL.
bool StoreCurrencyAsBcd(TExpToken& token, int64_t currency, int places) {
  TBcd bcd;
  if (token.BufferSize() < static_cast<int32_t>(kBcdSize)) token.SetBufferSize(kBcdSize);
  if (!CurrencyToBCD(places, bcd, currency)) return false;
  WriteBcd(bcd, token.Value());
  return true;
}

// Cuts toward zero and saturates instead of failing: -1.9 gives -1, 1e30 gives the largest int64,
// and NaN gives 0. RoundToCurrency, by contrast, reports such values as having no result.
int64_t DoubleToInt64(long double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0L) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0L) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

void EvaluateBinaryOperator(uint8_t code, const TExpToken& left, const TExpToken& right, int32_t locale,
                            TExpToken& result) {
  // Drops the top bit, so a code with that bit set selects the same operator as without it.
  code &= 0x7F;
  // A true return ends the evaluation, so the fast path must have stored the result itself by
  // then.
  if (TryFastComparison(code, left, right, result)) return;
  switch (code) {
    case kOpEqual:
    case kOpNotEqual:
    case kOpGreater:
    case kOpLess:
    case kOpGreaterOrEqual:
    case kOpLessOrEqual:
      EvaluateComparison(code, left, right, locale, result);
      return;
    case kOpAnd:
      // Reads the stored 16 bits without testing IsNull, so a NULL operand whose bytes were zeroed
      // counts as false.
      StoreBoolean(result, left.ReadValue<int16_t>() != 0 && right.ReadValue<int16_t>() != 0);
      return;
    case kOpOr:
      StoreBoolean(result, left.ReadValue<int16_t>() != 0 || right.ReadValue<int16_t>() != 0);
      return;
    case kOpAdd:
      // Text wins if either side is text, and this is decided before the NULL test below. Joining
      // with a NULL therefore still gives a text and not NULL.
      if (IsTextType(left.DataType) || IsTextType(right.DataType)) {
        EvaluateConcatenation(left, right, result);
        return;
      }
      [[fallthrough]];
    case kOpSubtract:
    case kOpMultiply:
    case kOpDivide:
    case kOpMod: {
      // Must precede the arithmetic, because the readers below ignore IsNull and would compute
      // with the leftover bytes.
      if (left.IsNull || right.IsNull) {
        SetNullValue(result);
        return;
      }
      bool ok = true;
      bool zero = false;
      const Number n = (code == kOpDivide || code == kOpMod) ? Division(code, left, right, ok, zero)
                                                             : Arithmetic(code, left, right, ok);
      if (zero) {
        result.IsNull = true;  // no value is written for a zero divisor
        return;
      }
      if (!ok) {
        SetNullValue(result);
        return;
      }
      StoreOrNull(result, n, BcdPlaces(left, right));
      return;
    }
    default:
      // An unknown code gives false in a boolean result and leaves a result of another type as it
      // was.
      if (result.DataType == kFieldTypeBoolean) StoreBoolean(result, false);
      return;
  }
}

void EvaluateUnaryOperator(uint8_t code, const TExpToken& operand, TExpToken& result) {
  code &= 0x7F;
  if (code == kOpNot) {
    StoreBoolean(result, operand.ReadValue<int16_t>() == 0);
    return;
  }
  // Any other code returns without touching the result.
  if (code != kOpNegative && code != kOpPositive) return;
  if (operand.IsNull) {
    SetNullValue(result);
    return;
  }
  const bool negate = code == kOpNegative;
  Number n;
  switch (ClassOf(operand)) {
    case Class::kInt: {
      const int64_t v = IntOf(operand);
      // Negating through unsigned avoids undefined overflow; the most negative value stays as it
      // is.
      n = Number::Int(negate ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v);
      break;
    }
    case Class::kFloat:
      n = Number::Float(negate ? -FloatOf(operand) : FloatOf(operand));
      break;
    case Class::kBcd: {
      const int64_t c = CurrencyOf(operand);
      n = Number::Cur(negate ? static_cast<int64_t>(0 - static_cast<uint64_t>(c)) : c);
      break;
    }
    default:
      SetNullValue(result);
      return;
  }
  // The operand's own scale serves as the number of places, which StoreNumber uses only for a BCD
  // result.
  StoreOrNull(result, n, operand.Scale);
}

// Mind the parameter order: the result comes first, then right, then left, unlike the other
// evaluators. Only equality is decided here, and the text is compared with a partial length and
// optional case folding.
void EvaluateTextComparison(uint8_t code, int32_t partial_length, bool case_insensitive, int32_t locale,
                            TExpToken& result, const TExpToken& right, const TExpToken& left) {
  bool equal;
  // The same NULL rule as in EvaluateComparison: two NULLs are equal, while one NULL differs from
  // any value.
  if (left.IsNull != right.IsNull) {
    equal = false;
  } else if (left.IsNull) {
    equal = true;
  } else if (left.DataType == kFieldTypeUnknown || right.DataType == kFieldTypeUnknown) {
    equal = false;
  } else {
    equal = CompareTexts(locale, left, reinterpret_cast<const char*>(right.Value()), case_insensitive,
                         static_cast<uint16_t>(partial_length & 0xFFFF)) == 0;
  }
  // Only the <> code inverts the answer; every other code is answered as equality.
  StoreBoolean(result, (code & 0x7F) == kOpNotEqual ? !equal : equal);
}

// Output must have room for kConvertedValueSize bytes. False means that the source is too short or
// the type pair has no rule, and output is then all zeros. A value that does not fit still returns
// true, with a substitute stored and out_of_range set.
bool ConvertConstantValue(uint8_t source_type, const uint8_t* source_value, size_t source_size, uint8_t target_type,
                          uint8_t target_scale, uint8_t* output, bool& out_of_range) {
  out_of_range = false;
  std::memset(output, 0, kConvertedValueSize);
  if (source_size < ComputeFieldSize(source_type, kSubtypeNone, 0)) return false;
  TExpToken source;  // reads the value through the same helpers as the operators (a zeroed buffer)
  source.DataType = source_type;
  CopyBytes(source.Value(), source_value, std::min(source_size, kConvertedValueSize));
  const Class s = ClassOf(source);
  // Pulls a value to the nearest limit and raises the flag: 70000 for a SmallInt becomes 32767.
  // The flag is only ever raised here; it was reset at the start.
  const auto bounded = [&](int64_t v, int64_t low, int64_t high) {
    if (v < low) {
      out_of_range = true;
      return low;
    }
    if (v > high) {
      out_of_range = true;
      return high;
    }
    return v;
  };
  // The source as an integer cut toward zero (floats and BCD), with a flag for values a float
  // cannot give as int64.
  const auto truncated = [&]() -> int64_t {
    // A float beyond int64 saturates here without a flag. The narrower targets still flag it,
    // since the saturated value lies outside their bounds; LargeInt needs its own test.
    if (s == Class::kFloat) return DoubleToInt64(std::trunc(FloatOf(source)));
    if (s == Class::kBcd) return CurrencyOf(source) / kCurrencyScale;
    return IntOf(source);
  };
  const bool numeric_source = s == Class::kInt || s == Class::kFloat || s == Class::kBcd;
  // Copies as many bytes as the argument's type has, so the cast at each call decides the stored
  // width and must match the target type.
  const auto put = [&](auto v) { std::memcpy(output, &v, sizeof v); };
  switch (target_type) {
    case kFieldTypeBoolean:
      if (s != Class::kInt) return false;
      put(static_cast<int16_t>(IntOf(source) != 0 ? 1 : 0));
      return true;
    case kFieldTypeSmallInt:
      if (s == Class::kBoolean) {
        put(static_cast<int16_t>(IntOf(source) != 0 ? 1 : 0));
        return true;
      }
      if (!numeric_source) return false;
      put(static_cast<int16_t>(bounded(truncated(), -32768, 32767)));
      return true;
    case kFieldTypeInteger:
      if (s == Class::kBoolean) {
        put(static_cast<int32_t>(IntOf(source) != 0 ? 1 : 0));
        return true;
      }
      if (!numeric_source) return false;
      put(static_cast<int32_t>(bounded(truncated(), INT32_MIN, INT32_MAX)));
      return true;
    case kFieldTypeWord:
      if (s == Class::kBoolean) {
        put(static_cast<uint16_t>(IntOf(source) != 0 ? 1 : 0));
        return true;
      }
      if (!numeric_source) return false;
      put(static_cast<uint16_t>(bounded(truncated(), 0, 65535)));
      return true;
    case kFieldTypeLargeInt:
      if (s == Class::kBoolean) {
        put(static_cast<int64_t>(IntOf(source) != 0 ? 1 : 0));
        return true;
      }
      if (!numeric_source) return false;
      if (s == Class::kFloat) {
        const long double f = std::trunc(FloatOf(source));
        // Written as a negated range so that NaN, which fails both comparisons, is flagged as
        // well. The value stored for it is 0.
        if (!(f > -9223372036854775808.0L && f < 9223372036854775807.0L)) out_of_range = true;
      }
      put(truncated());
      return true;
    case kFieldTypeFloat:
      if (s == Class::kInt) {
        put(static_cast<double>(IntOf(source)));
        return true;
      }
      if (s == Class::kBcd) {
        put(static_cast<double>(static_cast<long double>(CurrencyOf(source)) / kCurrencyUnits));
        return true;
      }
      return false;
    case kFieldTypeBcd: {
      std::optional<int64_t> units;
      if (s == Class::kInt) {
        units = RoundToCurrency(static_cast<long double>(IntOf(source)) * kCurrencyUnits);
      } else if (s == Class::kFloat) {
        units = RoundToCurrency(FloatOf(source) * kCurrencyUnits);
      } else {
        return false;
      }
      TBcd bcd;
      if (!units) {
        out_of_range = true;
        // Units were lost in the failed rounding, so the sign is taken from the source again to
        // choose which end of the range to store. NaN is not below zero and takes the upper end.
        const long double sign = s == Class::kInt ? static_cast<long double>(IntOf(source)) : FloatOf(source);
        units = sign < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      }
      // When the limit or value cannot be written at the target scale, a BCD zero is stored in its
      // place and the flag tells the caller.
      if (!CurrencyToBCD(target_scale, bcd, *units)) {
        out_of_range = true;
        CurrencyToBCD(0, bcd, 0);
      }
      WriteBcd(bcd, output);
      return true;
    }
    case kFieldTypeTimestamp:
      if (s != Class::kDate) return false;
      put(static_cast<double>(static_cast<long double>(IntOf(source)) * kOperatorMSecsPerDay));
      return true;
    case kFieldTypeDate: {
      if (s != Class::kTimestamp) return false;
      // Rounding to whole milliseconds comes before the day split, so 86399999.7 counts as
      // 86400000 and falls on day 1 instead of day 0.
      const long double ms = std::nearbyint(FloatOf(source));
      // Floor, not truncation, keeps times before day 0 on the right day: -1 millisecond belongs
      // to day -1, where cutting toward zero would give 0.
      const int64_t days = DoubleToInt64(std::floor(ms / kOperatorMSecsPerDay));
      put(static_cast<int32_t>(bounded(days, INT32_MIN, INT32_MAX)));
      return true;
    }
    default:
      return false;
  }
}

// True when the pattern is fixed text followed by one or more wildcards, or wildcards alone. With
// * as the wildcard, "abc*" and "***" qualify, while "abc", "*abc", "a*b*" and the empty text do
// not.
bool IsPrefixPattern(std::string_view text, char wildcard, char escape) {
  if (text.empty()) return false;
  // Looks back one character only. An escape of 0 means that no escape character is in use.
  const auto escaped = [&](size_t i) { return escape != 0 && i > 0 && text[i - 1] == escape; };
  if (text.front() == wildcard) {
    // A leading wildcard leaves no fixed prefix, so the pattern qualifies only if nothing but
    // wildcards follows.
    return std::all_of(text.begin(), text.end(), [&](char c) { return c == wildcard; });
  }
  const size_t last = text.size() - 1;
  if (text[last] != wildcard || escaped(last)) return false;
  for (size_t i = 0; i < last; ++i) {
    if (text[i] != wildcard) continue;
    if (escaped(i)) continue;
    // An unescaped wildcard before the end must be followed by another one, which confines them to
    // a closing run. "ab**" passes, but "a*b*" fails at index 1 because b follows. Stopping before
    // last keeps i + 1 inside the text.
    if (text[i + 1] != wildcard) return false;
  }
  return true;
}

}  // namespace cairn
