// Integer, large-integer, float, currency and BCD fields.
#include <cmath>
#include <limits>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/field_classes.h"
#include "platform/locale/number_format.h"

namespace platform {
namespace {

bool IsBlankNumberText(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Rounds to a whole number (ties to even); false outside the 64-bit range.
bool RoundWhole(long double value, int64_t& result) {
  // Infinity and NaN have to go first. NaN fails both comparisons below and would reach the cast,
  // whose result is then undefined.
  if (!std::isfinite(value)) return false;
  // With the default rounding mode, 5.5 and 6.5 both become 6, and 4.5 becomes 4.
  long double rounded = std::nearbyint(value);
  // The bounds are uneven because -2^63 fits into 64 bits while 2^63 does not.
  if (rounded >= 9223372036854775808.0L || rounded < -9223372036854775808.0L) return false;
  result = static_cast<int64_t>(rounded);
  return true;
}

}  // namespace

TNumericField::TNumericField(TFieldType type) : TField(type) { SetAlignment(taRightJustify); }

void TNumericField::SetDisplayFormat(std::string format) {
  display_format_ = std::move(format);
  PropertyChanged(false);
}

void TNumericField::SetEditFormat(std::string format) {
  edit_format_ = std::move(format);
  PropertyChanged(false);
}

// The fallback works one way only: editing uses the display format when it has no own format, but
// display never uses the edit format.
const std::string& TNumericField::FormatFor(bool display_text) const {
  return display_text || edit_format_.empty() ? display_format_ : edit_format_;
}

TIntegerField::TIntegerField(TFieldType type) : TNumericField(type) {}

int TIntegerField::DataSize() const { return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4; }

// Each type is read into a variable of its own width, because the buffer holds only DataSize
// bytes: two for ftSmallint and ftWord, four otherwise.
int32_t TIntegerField::AsInteger() const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = 0;
      return GetData(&v) ? v : 0;
    }
    case ftWord: {
      uint16_t v = 0;
      return GetData(&v) ? v : 0;
    }
    default: {
      int32_t v = 0;
      return GetData(&v) ? v : 0;
    }
  }
}

void TIntegerField::SetAsInteger(int32_t value) {
  // Limits that are both 0 count as not set. Without limits, the narrow types are checked against
  // their own range before the casts below, so 40000 is refused for ftSmallint and does not wrap
  // to a negative number.
  if (min_value_ != 0 || max_value_ != 0) {
    CheckRange(value, min_value_, max_value_);
  } else if (DataType() == ftSmallint) {
    CheckRange(value, INT16_MIN, INT16_MAX);
  } else if (DataType() == ftWord) {
    CheckRange(value, 0, UINT16_MAX);
  }
  switch (DataType()) {
    case ftSmallint: {
      int16_t v = static_cast<int16_t>(value);
      SetData(&v);
      break;
    }
    case ftWord: {
      uint16_t v = static_cast<uint16_t>(value);
      SetData(&v);
      break;
    }
    default:
      SetData(&value);
      break;
  }
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  // Has to be checked before the cast to 32 bits, which would turn a large number into a different
  // one that might pass. The message names the field's limits if it has them.
  if (value < INT32_MIN || value > INT32_MAX) {
    int64_t min = min_value_ != 0 || max_value_ != 0 ? min_value_ : INT32_MIN;
    int64_t max = min_value_ != 0 || max_value_ != 0 ? max_value_ : INT32_MAX;
    RangeError(IntToStr(value), IntToStr(min), IntToStr(max));
  }
  SetAsInteger(static_cast<int32_t>(value));
}

// Rounds first and checks the range afterwards. With a maximum of 12, 12.4 is stored as 12, while
// 12.6 becomes 13 and is refused.
void TIntegerField::SetAsFloat(double value) {
  int64_t whole = 0;
  if (!RoundWhole(value, whole)) RangeError(FloatToStr(value), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  SetAsLargeInt(whole);
}

std::string TIntegerField::AsString() const { return IsNull() ? std::string() : IntToStr(AsInteger()); }

void TIntegerField::SetAsString(std::string_view text) {
  if (IsBlankNumberText(text)) {
    Clear();
  } else {
    // Parsing with 64 bits lets a number too large for the field fail with the range message and
    // not as invalid text.
    SetAsLargeInt(StrToInt64(text));
  }
}

// The Variant has the width of the field type, so a ftWord value comes out as uint16_t and not as
// a 32-bit integer.
Variant TIntegerField::GetAsVariant() const {
  if (DataType() == ftSmallint) return Variant(static_cast<int16_t>(AsInteger()));
  if (DataType() == ftWord) return Variant(static_cast<uint16_t>(AsInteger()));
  return Variant(AsInteger());
}

std::string TIntegerField::GetText(bool display_text) const {
  if (IsNull()) return std::string();
  const std::string& format = FormatFor(display_text);
  return format.empty() ? IntToStr(AsInteger()) : FormatFloat(format, AsInteger());
}

TLargeintField::TLargeintField() : TNumericField(ftLargeint) {}

int64_t TLargeintField::AsLargeInt() const {
  int64_t v = 0;
  return GetData(&v) ? v : 0;
}

void TLargeintField::SetAsLargeInt(int64_t value) {
  if (min_value_ != 0 || max_value_ != 0) CheckRange(value, min_value_, max_value_);
  SetData(&value);
}

// Raises an error when the value does not fit into 32 bits. Null passes as 0.
int32_t TLargeintField::AsInteger() const {
  int64_t v = AsLargeInt();
  CheckRange(v, INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(v);
}

void TLargeintField::SetAsFloat(double value) {
  int64_t whole = 0;
  if (!RoundWhole(value, whole)) RangeError(FloatToStr(value), IntToStr(INT64_MIN), IntToStr(INT64_MAX));
  SetAsLargeInt(whole);
}

std::string TLargeintField::AsString() const { return IsNull() ? std::string() : IntToStr(AsLargeInt()); }

void TLargeintField::SetAsString(std::string_view text) {
  if (IsBlankNumberText(text)) {
    Clear();
  } else {
    SetAsLargeInt(StrToInt64(text));
  }
}

std::string TLargeintField::GetText(bool display_text) const {
  if (IsNull()) return std::string();
  const std::string& format = FormatFor(display_text);
  return format.empty() ? IntToStr(AsLargeInt()) : FormatFloat(format, static_cast<double>(AsLargeInt()));
}

TFloatField::TFloatField(TFieldType type) : TNumericField(type) {}

void TFloatField::SetCurrency(bool value) {
  currency_ = value;
  PropertyChanged(false);
}

void TFloatField::SetPrecision(int value) {
  // Values outside 2 to 15 are moved to the nearer end without an error. 15 is the number of
  // decimal digits a double can always keep.
  precision_ = value < 2 ? 2 : (value > 15 ? 15 : value);
  PropertyChanged(false);
}

double TFloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) {
  // Both ends belong to the range: with 0 to 100, 100 is accepted and 100.5 is not.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
    RangeError(FloatToStr(value), FloatToStr(min_value_), FloatToStr(max_value_));
  }
  SetData(&value);
}

int32_t TFloatField::AsInteger() const {
  int64_t whole = 0;
  double v = AsFloat();
  // Two checks are needed. This one catches what does not even fit into 64 bits, and the next one
  // narrows the range to 32 bits.
  if (!RoundWhole(v, whole)) RangeError(FloatToStr(v), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  CheckRange(whole, INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(whole);
}

int64_t TFloatField::AsLargeInt() const {
  int64_t whole = 0;
  double v = AsFloat();
  if (!RoundWhole(v, whole)) RangeError(FloatToStr(v), IntToStr(INT64_MIN), IntToStr(INT64_MAX));
  return whole;
}

std::string TFloatField::AsString() const { return IsNull() ? std::string() : FloatToStr(AsFloat()); }

void TFloatField::SetAsString(std::string_view text) {
  if (IsBlankNumberText(text)) {
    Clear();
  } else {
    SetAsFloat(StrToFloat(text));
  }
}

// An explicit format comes before the currency setting, and that before the general form. Without
// a format, a currency field shows -1234.5 as "($1,234.50)" and edits it as "-1234.50".
std::string TFloatField::GetText(bool display_text) const {
  if (IsNull()) return std::string();
  double v = AsFloat();
  const std::string& format = FormatFor(display_text);
  if (!format.empty()) return FormatFloat(format, v);
  auto settings = CurrentFormatSettings();
  if (currency_) {
    return FloatToStrF(v, display_text ? FloatFormat::kCurrency : FloatFormat::kFixed, precision_,
                       settings->currency_decimals, *settings);
  }
  return FloatToStrF(v, FloatFormat::kGeneral, precision_, 0, *settings);
}

// Stored as a double like any float field. Only the default texts differ.
TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) { SetCurrency(true); }

TBCDField::TBCDField() : TNumericField(ftBCD) { SetSize(4); }

void TBCDField::SetCurrency(bool value) {
  currency_ = value;
  PropertyChanged(false);
}

// The value is a whole number of ten-thousandths, so 12345 means 1.2345. Null gives 0.
platform::Currency TBCDField::AsCurrency() const {
  platform::Currency v = 0;
  return GetData(&v) ? v : 0;
}

void TBCDField::SetAsCurrency(platform::Currency value) {
  // The limits are kept in the same scaled unit as the value and are turned into text only for the
  // message.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
    RangeError(CurrToStr(value), CurrToStr(min_value_), CurrToStr(max_value_));
  }
  SetData(&value);
}

double TBCDField::AsFloat() const { return static_cast<double>(CurrencyToFloat(AsCurrency())); }

// Converts to the scaled form first, so the limits are checked against the value as it will be
// stored.
void TBCDField::SetAsFloat(double value) { SetAsCurrency(FloatToCurrency(value)); }

int64_t TBCDField::AsLargeInt() const {
  int64_t whole = 0;
  // The result needs no check: a 64-bit number divided by 10000 always fits into 64 bits.
  RoundWhole(CurrencyToFloat(AsCurrency()), whole);
  return whole;
}

int32_t TBCDField::AsInteger() const {
  int64_t whole = AsLargeInt();
  CheckRange(whole, INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(whole);
}

// Widened to 64 bits before multiplying. 3 becomes 30000, and even the largest 32-bit value stays
// far inside the range.
void TBCDField::SetAsInteger(int32_t value) { SetAsCurrency(static_cast<platform::Currency>(value) * kCurrencyScale); }

std::string TBCDField::AsString() const { return IsNull() ? std::string() : CurrToStr(AsCurrency()); }

void TBCDField::SetAsString(std::string_view text) {
  if (IsBlankNumberText(text)) {
    Clear();
  } else {
    SetAsCurrency(StrToCurr(text));
  }
}

std::string TBCDField::GetText(bool display_text) const {
  if (IsNull()) return std::string();
  platform::Currency v = AsCurrency();
  const std::string& format = FormatFor(display_text);
  // Formats the scaled integer itself, without a detour through a double.
  if (!format.empty()) return FormatCurr(format, v);
  auto settings = CurrentFormatSettings();
  if (currency_) {
    return CurrToStrF(v, display_text ? FloatFormat::kCurrency : FloatFormat::kFixed, settings->currency_decimals,
                      *settings);
  }
  // With neither a format nor the currency setting, display and editing give the same plain
  // number.
  return CurrToStr(v, *settings);
}

}  // namespace platform
