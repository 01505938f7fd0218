// Variant kinds and their conversions.
#include "platform/dataset/variant.h"

#include <cmath>
#include <limits>

#include "platform/locale/cp1252.h"
#include "platform/locale/date_text.h"

namespace platform {
namespace {

// Holds one value of varying kind and converts it on request. Type reads the kind from the
// alternative stored in value_, and each As method handles the kinds that need special care before
// leaving the rest to WholeNumber, which yields a 64-bit integer. Kinds without a whole number,
// such as Null, bytes and arrays, make it return false, and the caller then raises a cast error
// naming its own target. An Empty value converts to 0, false, empty text or no bytes, whereas Null
// raises an error.
bool RoundToInt64(long double value, int64_t& result) {
  if (!std::isfinite(value)) return false;
  long double rounded = std::nearbyint(value);  // ties to even in the default rounding mode
  // The limits are lopsided because -2^63 fits in 64 bits and 2^63 does not. On failure `result`
  // is left unchanged.
  if (rounded >= 9223372036854775808.0L || rounded < -9223372036854775808.0L) return false;
  result = static_cast<int64_t>(rounded);
  return true;
}

// Accepts true and false in any case, or a number, where anything but zero is true: "0" gives
// false and "2.5" true. Returns false, with `result` untouched, for other text.
bool TextToBoolean(const std::string& text, bool& result) {
  std::string upper = text;
  Cp1252UpperCase(upper);
  if (upper == "TRUE") {
    result = true;
    return true;
  }
  if (upper == "FALSE") {
    result = false;
    return true;
  }
  double number = 0;
  if (!TryStrToFloat(text, number)) return false;
  result = number != 0;
  return true;
}

}  // namespace

const char* VarTypeName(VarType type) {
  switch (type) {
    case VarType::kEmpty:
      return "Empty";
    case VarType::kNull:
      return "Null";
    case VarType::kSmallint:
      return "Smallint";
    case VarType::kInteger:
      return "Integer";
    case VarType::kWord:
      return "Word";
    case VarType::kInt64:
      return "Int64";
    case VarType::kDouble:
      return "Double";
    case VarType::kCurrency:
      return "Currency";
    case VarType::kDate:
      return "Date";
    case VarType::kBoolean:
      return "Boolean";
    case VarType::kString:
      return "String";
    case VarType::kBytes:
      return "Array of Byte";
    case VarType::kArray:
      return "Array";
  }
  // Reached only by a value outside the listed kinds.
  return "Unknown";
}

Variant Variant::Null() {
  Variant v;
  v.value_ = NullValue{};
  return v;
}

Variant Variant::FromCurrency(Currency value) {
  Variant v;
  // The wrapper type makes the amount an alternative of its own, so Type can tell it from a plain
  // number; dates are wrapped for the same reason.
  v.value_ = CurrencyValue{value};
  return v;
}

Variant Variant::FromDateTime(DateTime value) {
  Variant v;
  v.value_ = DateValue{value};
  return v;
}

Variant Variant::FromBytes(std::vector<uint8_t> bytes) {
  Variant v;
  v.value_ = BytesValue{std::move(bytes)};
  return v;
}

Variant Variant::ArrayOf(std::vector<Variant> items) {
  Variant v;
  v.value_ = ArrayValue{std::move(items)};
  return v;
}

// Depends on the enumerators of VarType standing in the same order as the alternatives of value_;
// adding or moving one means changing both.
VarType Variant::Type() const { return static_cast<VarType>(value_.index()); }

const std::vector<Variant>& Variant::Items() const {
  // Static, so the reference returned for a value that is not an array stays valid after the call.
  static const std::vector<Variant> kNone;
  const ArrayValue* array = std::get_if<ArrayValue>(&value_);
  return array != nullptr ? array->items : kNone;
}

// Callers count on this not returning: AsBytes has no return behind it, and in AsString control
// would otherwise run on into the integer case.
void Variant::CastError(VarType to) const {
  throw EVariantTypeCastError(std::string("Could not convert variant of type (") + VarTypeName(Type()) +
                              ") into type (" + VarTypeName(to) + ")");
}

bool Variant::WholeNumber(int64_t& result) const {
  switch (Type()) {
    case VarType::kEmpty:
      result = 0;
      return true;
    case VarType::kSmallint:
      result = std::get<int16_t>(value_);
      return true;
    case VarType::kInteger:
      result = std::get<int32_t>(value_);
      return true;
    case VarType::kWord:
      result = std::get<uint16_t>(value_);
      return true;
    case VarType::kInt64:
      result = std::get<int64_t>(value_);
      return true;
    case VarType::kBoolean:
      result = std::get<bool>(value_) ? 1 : 0;
      return true;
    case VarType::kDouble:
    case VarType::kDate: {
      double d = Type() == VarType::kDouble ? std::get<double>(value_) : std::get<DateValue>(value_).value;
      if (!RoundToInt64(d, result)) {
        // Names Int64 whichever method asked, because the range of the final target is not known
        // here.
        throw EVariantOverflowError(std::string("Overflow while converting variant of type (") + VarTypeName(Type()) +
                                    ") into type (Int64)");
      }
      return true;
    }
    case VarType::kCurrency:
      // Rounds to the nearest whole number, with ties going to the even one: 2.5 becomes 2 and 3.5
      // becomes 4.
      result = static_cast<int64_t>(std::nearbyint(CurrencyToFloat(std::get<CurrencyValue>(value_).value)));
      return true;
    case VarType::kString:
      // The integer reading comes first to keep all digits: 9007199254740993 has no exact double
      // and would come back changed by way of the second one. That second reading serves texts
      // such as "2.5", which gives 2.
      if (TryStrToInt64(std::get<std::string>(value_), result)) return true;
      double d;
      if (TryStrToFloat(std::get<std::string>(value_), d) && RoundToInt64(d, result)) return true;
      // Also reached by a number too large for 64 bits, such as "1e30", which is therefore a cast
      // error and not an overflow.
      throw EVariantTypeCastError(NotValidText(std::get<std::string>(value_), "integer value"));
    default:
      return false;
  }
}

int64_t Variant::AsInt64() const {
  int64_t v = 0;
  if (!WholeNumber(v)) CastError(VarType::kInt64);
  return v;
}

int32_t Variant::AsInteger() const {
  int64_t v = 0;
  if (!WholeNumber(v)) CastError(VarType::kInteger);
  // A double of 3e9 passes WholeNumber and is refused here; one of 1e30 has already failed there.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw EVariantOverflowError(std::string("Overflow while converting variant of type (") + VarTypeName(Type()) +
                                ") into type (Integer)");
  }
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  switch (Type()) {
    case VarType::kDouble:
      return std::get<double>(value_);
    case VarType::kDate:
      return std::get<DateValue>(value_).value;
    case VarType::kCurrency:
      return static_cast<double>(CurrencyToFloat(std::get<CurrencyValue>(value_).value));
    case VarType::kString:
      // Read directly, since WholeNumber would round the fraction away.
      return StrToFloat(std::get<std::string>(value_));
    default: {
      int64_t v = 0;
      // Serves the integer kinds, Booleans (1 or 0) and Empty (0).
      if (!WholeNumber(v)) CastError(VarType::kDouble);
      return static_cast<double>(v);
    }
  }
}

Currency Variant::AsCurrency() const {
  switch (Type()) {
    case VarType::kCurrency:
      return std::get<CurrencyValue>(value_).value;
    case VarType::kString:
      return StrToCurr(std::get<std::string>(value_));
    case VarType::kDouble:
    case VarType::kDate: {
      Currency c = 0;
      if (!FloatToCurrency(AsDouble(), c)) {
        throw EVariantOverflowError(std::string("Overflow while converting variant of type (") + VarTypeName(Type()) +
                                    ") into type (Currency)");
      }
      return c;
    }
    default: {
      int64_t v = 0;
      if (!WholeNumber(v)) CastError(VarType::kCurrency);
      Currency c = 0;
      // A Currency is an integer scaled by kCurrencyScale, so a whole number that fits in 64 bits
      // can still be too large once multiplied.
      if (__builtin_mul_overflow(v, kCurrencyScale, &c)) {
        throw EVariantOverflowError(std::string("Overflow while converting variant of type (") + VarTypeName(Type()) +
                                    ") into type (Currency)");
      }
      return c;
    }
  }
}

DateTime Variant::AsDateTime() const {
  if (Type() == VarType::kString) return StrToDateTime(std::get<std::string>(value_));
  // Must be refused before AsDouble, which would turn true into 1.
  if (Type() == VarType::kBoolean) CastError(VarType::kDate);
  // AsDouble would refuse these kinds as well, but its error would name Double as the target
  // instead of Date.
  if (Type() == VarType::kNull || Type() == VarType::kBytes || Type() == VarType::kArray) CastError(VarType::kDate);
  return AsDouble();
}

bool Variant::AsBoolean() const {
  switch (Type()) {
    case VarType::kBoolean:
      return std::get<bool>(value_);
    case VarType::kString: {
      bool b = false;
      if (!TextToBoolean(std::get<std::string>(value_), b)) CastError(VarType::kBoolean);
      return b;
    }
    case VarType::kDouble:
    case VarType::kDate:
      // Compared before any rounding, so 0.3 is true although WholeNumber would make it 0.
      return AsDouble() != 0;
    case VarType::kCurrency:
      // The scaled integer is tested, so an amount of 0.25 is true.
      return std::get<CurrencyValue>(value_).value != 0;
    default: {
      int64_t v = 0;
      if (!WholeNumber(v)) CastError(VarType::kBoolean);
      return v != 0;
    }
  }
}

std::string Variant::AsString() const {
  switch (Type()) {
    case VarType::kEmpty:
      return std::string();
    case VarType::kString:
      return std::get<std::string>(value_);
    case VarType::kBoolean:
      return std::get<bool>(value_) ? "True" : "False";
    case VarType::kDouble:
      return FloatToStr(std::get<double>(value_));
    case VarType::kCurrency:
      return CurrToStr(std::get<CurrencyValue>(value_).value);
    case VarType::kDate:
      return DateTimeToStr(std::get<DateValue>(value_).value);
    case VarType::kBytes: {
      const std::vector<uint8_t>& b = std::get<BytesValue>(value_).bytes;
      // Bytes are copied one to one, zeros included, and AsBytes turns such a string back into the
      // same bytes.
      return std::string(b.begin(), b.end());
    }
    case VarType::kNull:
    case VarType::kArray:
      CastError(VarType::kString);
    default:
      // The remaining kinds are the integer ones, for which WholeNumber cannot fail.
      return IntToStr(AsInt64());
  }
}

std::vector<uint8_t> Variant::AsBytes() const {
  if (Type() == VarType::kBytes) return std::get<BytesValue>(value_).bytes;
  if (Type() == VarType::kString) {
    const std::string& s = std::get<std::string>(value_);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  if (Type() == VarType::kEmpty) return {};
  // Numbers, dates, Booleans, Null and arrays all end here; none of them is turned into its text
  // or memory image.
  CastError(VarType::kBytes);
}

}  // namespace platform
