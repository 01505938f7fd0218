/*
 * Turns a field name and a typed value into one comparison in parentheses, and strings such
 * comparisons together with AND. FilterTerm sends the name through FieldName and the value through
 * FilterValue, which picks a writer by the variant's type; the two null tests check the name in
 * the same way but need no value. Nothing is kept between calls, and input that cannot be written
 * leaves by an exception, so a caller gets a complete term or none.
 */
#include "app/kit/core/filter_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace kestal {

namespace {

// ASCII letters, digits and underscores pass, with no digit in front: "Item2" is a name, "2Item"
// and the empty text are not.
bool PlainName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

std::string FieldName(std::string_view field) {
  // std::invalid_argument derives from std::logic_error, so a handler that tells a bad name from a
  // bad value has to catch std::invalid_argument first.
  if (!PlainName(field)) throw std::logic_error("'" + std::string(field) + "' is no field name of a filter");
  return std::string(field);
}

std::string Whole(int64_t value) { return std::to_string(value); }

// The shortest plain decimal that reads back as `value`, always with a point, so the language
// reads it as a number with a fraction (a long run of digits alone would be taken as a whole
// number and overflow).
std::string Decimal(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("A number that is not finite cannot be filtered on");
  // In fixed notation the largest double has 309 digits and the smallest ones need fewer than 330
  // characters, so the conversion cannot run out of room.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string written(text, result.ptr);
  if (written.find('.') == std::string::npos) written += ".0";
  return written;
}

std::string CurrencyDecimal(platform::Currency units) {
  const bool negative = units < 0;
  // The magnitude as unsigned, so the most negative amount does not overflow.
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::string fraction = std::to_string(magnitude % platform::kCurrencyScale);
  // The remainder loses its leading zeros as a number and gets them back here: an amount of 5
  // gives "5", then "0005", hence 0.0005. One digit survives the trimming below, so 0 is written
  // 0.0.
  fraction.insert(0, 4 - fraction.size(), '0');
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  return (negative ? "-" : "") + std::to_string(magnitude / platform::kCurrencyScale) + "." + fraction;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      throw std::invalid_argument("A text with a line break or a control character cannot be filtered on");
    }
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

}  // namespace

std::string FilterValue(const platform::Variant& value) {
  using platform::VarType;
  switch (value.Type()) {
    case VarType::kNull:
      return "null";
    case VarType::kSmallint:
    case VarType::kInteger:
    case VarType::kWord:
    case VarType::kInt64:
      return Whole(value.AsInt64());
    case VarType::kDouble:
      return Decimal(value.AsDouble());
    case VarType::kCurrency:
      return CurrencyDecimal(value.AsCurrency());
    case VarType::kBoolean:
      return value.AsBoolean() ? "true" : "false";
    case VarType::kString:
      return Quoted(value.AsString());
    case VarType::kEmpty:
    case VarType::kDate:
    case VarType::kBytes:
    case VarType::kArray:
      break;
  }
  throw std::invalid_argument(std::string("A value of the kind ") + platform::VarTypeName(value.Type()) +
                              " cannot be filtered on");
}

std::string FilterTerm(std::string_view field, const platform::Variant& value) {
  return "(" + FieldName(field) + " = " + FilterValue(value) + ")";
}

std::string NullTerm(std::string_view field) { return "(" + FieldName(field) + " = null)"; }

std::string NotNullTerm(std::string_view field) { return "(" + FieldName(field) + " <> null)"; }

std::string JoinFilterTerms(const std::vector<std::string>& terms) {
  std::string text;
  for (const std::string& term : terms) {
    if (term.empty()) continue;
    // Asks whether anything is written yet, not which term it is, so a skipped first term leaves
    // no AND in front.
    if (!text.empty()) text += " AND ";
    text += term;
  }
  return text;
}

}  // namespace kestal
