/*
 * Adds up a column's values one at a time and prints single values through a display format. Add
 * sorts each value by its kind and hands money and whole numbers to AddWhole, which keeps an exact
 * 64-bit total, while the first double moves the total into floating point for good. Value then
 * reads whichever total the current kind selects.
 */
#include "platform/dataset/variant_sum.h"

#include "platform/locale/date_text.h"
#include "platform/locale/number_format.h"

namespace platform {

void VariantSum::Add(const Variant& value) {
  if (failed_ || value.IsNullOrEmpty()) return;
  switch (value.Type()) {
    case VarType::kCurrency:
      AddWhole(Kind::kCurrency, value.AsCurrency());
      return;
    case VarType::kSmallint:
    case VarType::kInteger:
    case VarType::kWord:
    case VarType::kInt64:
      AddWhole(Kind::kInteger, value.AsInt64());
      return;
    case VarType::kDouble:
      // The exact total moves over once, before the first double is added: 15000 money units
      // become 1.5, and adding 0.25 gives 1.75. After that whole_ is not read again.
      if (kind_ != Kind::kFloat) {
        real_ = kind_ == Kind::kCurrency ? static_cast<double>(whole_) / kCurrencyScale : static_cast<double>(whole_);
        kind_ = Kind::kFloat;
      }
      real_ += value.AsDouble();
      return;
    default:
      failed_ = true;
      return;
  }
}

void VariantSum::AddWhole(Kind kind, int64_t value) {
  if (kind_ == Kind::kFloat) {
    real_ += kind == Kind::kCurrency ? static_cast<double>(value) / kCurrencyScale : static_cast<double>(value);
    return;
  }
  // Both sides must count in 1/10,000 units before they are added, so a running total of 2 becomes
  // 20000 here.
  if (kind_ == Kind::kInteger && kind == Kind::kCurrency) {
    failed_ = __builtin_mul_overflow(whole_, kCurrencyScale, &whole_);
    kind_ = Kind::kCurrency;
  } else if (kind_ == Kind::kCurrency && kind == Kind::kInteger) {
    failed_ = __builtin_mul_overflow(value, kCurrencyScale, &value);
  } else if (kind_ == Kind::kNone) {
    kind_ = kind;
  }
  // An overflow found while scaling must survive, so the addition is skipped in that case.
  failed_ = failed_ || __builtin_add_overflow(whole_, value, &whole_);
}

Variant VariantSum::Value(const Variant& zero) const {
  if (failed_) return Variant::Null();
  switch (kind_) {
    case Kind::kNone:
      return zero;
    case Kind::kCurrency:
      return Variant::FromCurrency(whole_);
    case Kind::kInteger:
      return Variant(static_cast<long long>(whole_));
    case Kind::kFloat:
      break;
  }
  return Variant(real_);
}

std::string FormatVariant(std::string_view picture, const Variant& value) {
  switch (value.Type()) {
    // Caught before any conversion, because Null cannot be read as a string.
    case VarType::kEmpty:
    case VarType::kNull:
      return {};
    case VarType::kCurrency:
      return picture.empty() ? CurrToStr(value.AsCurrency()) : FormatCurr(picture, value.AsCurrency());
    case VarType::kDouble:
      return picture.empty() ? FloatToStr(value.AsDouble()) : FormatFloat(picture, value.AsDouble());
    case VarType::kSmallint:
    case VarType::kInteger:
    case VarType::kWord:
    case VarType::kInt64:
      return picture.empty() ? IntToStr(value.AsInt64()) : FormatFloat(picture, static_cast<double>(value.AsInt64()));
    case VarType::kDate:
      return FormatDateTime(picture.empty() ? "ddddd" : picture, value.AsDateTime());
    default:
      return value.AsString();
  }
}

}  // namespace platform
