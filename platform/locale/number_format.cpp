// Number texts by format pictures.
#include "platform/locale/number_format.h"

#include <cmath>
#include <vector>

#include "platform/locale/decimal_digits.h"

namespace platform {
namespace {

using decimal::DecimalDigits;

// What a section asks for, read before it is written.
struct Picture {
  // Counts "0" and "#" alike; Write uses the total to line digits up with placeholders.
  int whole_placeholders = 0;
  int min_whole = 0;  // placeholders from the first "0" of the whole part up to the point
  int fraction_placeholders = 0;
  int min_fraction = 0;  // placeholders after the point up to the last "0"
  // Set by a comma anywhere before the point; where it stands has no influence on the grouping.
  bool thousands = false;
  bool scientific = false;
  int exponent_digits = 0;

  // A section without placeholders is plain text, and FormatNumber then writes neither digits nor
  // a minus.
  bool HasDigits() const { return whole_placeholders > 0 || fraction_placeholders > 0; }
};

// The position of the next ";" outside quotes from `start`, or the end of the picture.
size_t SectionEnd(std::string_view format, size_t start) {
  // Holds the opening quote, since only the same kind closes it. In "'a;b';0" the first semicolon
  // is text and the second ends the section.
  char quote = 0;
  for (size_t i = start; i < format.size(); ++i) {
    char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return i;
    }
  }
  return format.size();
}

// Splits a picture into its sections (at most three; a fourth is ignored).
std::vector<std::string_view> Sections(std::string_view format) {
  // At least one section is stored, even for an empty picture, so FormatNumber can read
  // sections[0] unchecked. A closing semicolon adds an empty section: "0;" has two.
  std::vector<std::string_view> sections;
  size_t start = 0;
  while (sections.size() < 3) {
    size_t end = SectionEnd(format, start);
    sections.push_back(format.substr(start, end - start));
    if (end >= format.size()) break;
    start = end + 1;
  }
  return sections;
}

bool IsExponentMark(std::string_view s, size_t i) {
  // The sign is required; an E without one is literal text.
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// Must read quotes, points and exponents the same way as Write, which walks the same section again
// and relies on these counts.
Picture ReadPicture(std::string_view section) {
  Picture p;
  bool before_point = true;
  int first_zero = -1;
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '\'' || c == '"') {
      size_t close = section.find(c, i + 1);
      // An unclosed quote makes the rest of the section text.
      i = close == std::string_view::npos ? section.size() : close;
    } else if (c == '0' || c == '#') {
      if (before_point) {
        if (c == '0' && first_zero < 0) first_zero = p.whole_placeholders;
        ++p.whole_placeholders;
      } else {
        ++p.fraction_placeholders;
        if (c == '0') p.min_fraction = p.fraction_placeholders;
      }
    } else if (c == '.') {
      before_point = false;
    } else if (c == ',') {
      if (before_point) p.thousands = true;
    } else if (IsExponentMark(section, i)) {
      p.scientific = true;
      // Counts the zeros after the sign as the minimum exponent width: "E+00" gives 2.
      for (i += 2; i < section.size() && section[i] == '0'; ++i) ++p.exponent_digits;
      break;  // digits after the exponent are literal text
    }
  }
  // Everything from the first "0" on is mandatory: "#,##0" has four placeholders and a minimum of
  // 1, "#0##" a minimum of 3. "#.##" has a minimum of 0, so 0.5 is written without a leading zero.
  p.min_whole = first_zero < 0 ? 0 : p.whole_placeholders - first_zero;
  return p;
}

// The digits a section writes for a value.
struct Rendered {
  std::string whole;     // without leading zeros, padded to the section's minimum
  std::string fraction;  // trailing zeros dropped down to the minimum
  int exponent = 0;      // scientific notation only
  bool zero = false;     // every digit rounded to zero
};

// The digits are read as a fraction scaled by a power of ten: "12345" with exponent 4 is 1234.5.
// Rounding happens here, before Write sees the number, so FormatNumber can still change section
// when nothing is left of it.
Rendered Render(const Picture& p, const DecimalDigits& number) {
  Rendered r;
  std::string whole, fraction;
  if (p.scientific) {
    const int mantissa_whole = p.whole_placeholders > 0 ? p.whole_placeholders : 1;
    if (!number.digits.empty()) {
      decimal::FixedDigits(number.digits, mantissa_whole, p.fraction_placeholders, whole, fraction);
      // Placing the point after mantissa_whole digits takes that many powers out of the exponent:
      // 1234.5 with one whole placeholder is 1.2345 and exponent 4 - 1 = 3.
      r.exponent = number.exponent - mantissa_whole;
      if (static_cast<int>(whole.size()) > mantissa_whole) {  // rounded up to the next power of ten
        // 9.99 under "0.0E+0" rounds to "10" and "0"; dropping the last whole digit and raising
        // the exponent gives 1.0E+1.
        whole.pop_back();
        ++r.exponent;
      }
    } else {
      whole = "0";
      fraction.assign(static_cast<size_t>(p.fraction_placeholders), '0');
    }
  } else {
    decimal::FixedDigits(number.digits, number.exponent, p.fraction_placeholders, whole, fraction);
  }
  // Tested before zeros are stripped or padded, because those steps change the digits but not the
  // value.
  r.zero = decimal::IsAllZero(whole, fraction);
  size_t first = whole.find_first_not_of('0');
  r.whole = first == std::string::npos ? std::string() : whole.substr(first);
  if (static_cast<int>(r.whole.size()) < p.min_whole) {
    r.whole.insert(0, static_cast<size_t>(p.min_whole) - r.whole.size(), '0');
  }
  while (static_cast<int>(fraction.size()) > p.min_fraction && fraction.back() == '0') fraction.pop_back();
  r.fraction = fraction;
  return r;
}

// Writes a section with the rendered digits.
std::string Write(std::string_view section, const Picture& p, const Rendered& r, bool minus,
                  const FormatSettings& settings) {
  std::string out;
  if (minus) out += '-';
  const int whole_size = static_cast<int>(r.whole.size());
  auto write_whole_digit = [&](int index) {
    out += r.whole[static_cast<size_t>(index)];
    // Counts the digits still to come, so grouping runs from the right: in 1234567 separators
    // follow the 1 and the 4.
    int rest = whole_size - 1 - index;
    if (p.thousands && rest > 0 && rest % 3 == 0) out += settings.thousand_separator;
  };
  int whole_seen = 0;
  int fraction_seen = 0;
  bool before_point = true;
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '\'' || c == '"') {
      size_t close = section.find(c, i + 1);
      if (close == std::string_view::npos) close = section.size();
      out.append(section.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '0' || c == '#') {
      if (before_point) {
        // Placeholder k of n stands for digit (size - n + k); the first one also takes the
        // digits to its left.
        int index = whole_size - p.whole_placeholders + whole_seen;
        // Surplus digits go out at the first placeholder. For 1234567 under "#,##0" the index is 7
        // - 4 = 3, so "1,234," is written here and the other placeholders add 567. A negative
        // index means fewer digits than placeholders, and nothing is written.
        if (whole_seen == 0) {
          for (int k = 0; k <= index; ++k) write_whole_digit(k);
        } else if (index >= 0) {
          write_whole_digit(index);
        }
        ++whole_seen;
      } else {
        if (fraction_seen < static_cast<int>(r.fraction.size())) out += r.fraction[static_cast<size_t>(fraction_seen)];
        ++fraction_seen;
      }
    } else if (c == '.') {
      if (before_point) {
        // With no whole placeholder to carry them, the whole digits are written at the point: 12.5
        // under ".00" gives "12.50".
        if (p.whole_placeholders == 0) {
          for (int k = 0; k < whole_size; ++k) write_whole_digit(k);
        }
        // The separator appears only if a fraction digit remains, so 5 under "0.##" is "5".
        if (!r.fraction.empty()) out += settings.decimal_separator;
        before_point = false;
      }
    } else if (c == ',') {
      // Before the point a comma is a grouping switch and leaves no text; after it, it is copied.
      if (!before_point) out += c;
    } else if (p.scientific && IsExponentMark(section, i)) {
      out += c;
      int e = r.exponent;
      // A minus is written under either mark, a plus only under "E+": exponent 3 gives "E+03" for
      // "E+00" and "E03" for "E-00".
      if (e < 0) {
        out += '-';
      } else if (section[i + 1] == '+') {
        out += '+';
      }
      std::string digits = std::to_string(e < 0 ? -e : e);
      if (static_cast<int>(digits.size()) < p.exponent_digits) {
        out.append(static_cast<size_t>(p.exponent_digits) - digits.size(), '0');
      }
      out += digits;
      for (i += 2; i < section.size() && section[i] == '0'; ++i) {
      }
      out.append(section.substr(i));  // the rest is literal text
      break;
    } else {
      out += c;
    }
  }
  return out;
}

// Chooses the section by sign, then checks the choice again after rounding. The first section
// serves positive values and stands in for an empty or absent second or third one.
std::string FormatNumber(std::string_view format, const DecimalDigits& number, const FormatSettings& settings) {
  std::vector<std::string_view> sections = Sections(format);
  auto section_at = [&](size_t k) { return k < sections.size() ? sections[k] : std::string_view(); };
  const bool negative = number.negative && !number.digits.empty();
  std::string_view section = sections[0];
  bool minus = false;
  if (negative) {
    // Without a negative section the first one is used with a minus in front; a negative section
    // supplies its own marks, such as parentheses.
    if (section_at(1).empty()) {
      minus = true;
    } else {
      section = section_at(1);
    }
  } else if (number.digits.empty() && !section_at(2).empty()) {
    section = section_at(2);
  }
  Picture picture = ReadPicture(section);
  Rendered rendered = Render(picture, number);
  // A value that rounds away is treated as zero: -0.001 under "0.00;(0.00)" gives "0.00", with
  // neither minus nor parentheses. The picture must be read again because the section may have
  // changed.
  if (rendered.zero && !number.digits.empty()) {
    section = section_at(2).empty() ? sections[0] : section_at(2);
    minus = false;
    picture = ReadPicture(section);
    rendered = Render(picture, DecimalDigits{});
  }
  if (!picture.HasDigits()) return Write(section, picture, Rendered{}, false, settings);
  return Write(section, picture, rendered, minus, settings);
}

}  // namespace

std::string FormatFloat(std::string_view format, double value, const FormatSettings& settings) {
  if (format.empty() || !std::isfinite(value)) return FloatToStr(value, settings);
  // Zero is expressed by empty digits, which is what selects the third section; -0.0 also compares
  // equal to 0 and so loses its sign.
  DecimalDigits number = value == 0 ? DecimalDigits{} : decimal::ToDecimalDigits(value, 15);
  return FormatNumber(format, number, settings);
}

std::string FormatFloat(std::string_view format, double value) {
  return FormatFloat(format, value, *CurrentFormatSettings());
}

std::string FormatCurr(std::string_view format, Currency value, const FormatSettings& settings) {
  if (format.empty()) return CurrToStr(value, settings);
  DecimalDigits number;
  std::string all = decimal::CurrencyDigits(value, number.negative);
  size_t first = all.find_first_not_of('0');
  if (first != std::string::npos) {
    number.digits = all.substr(first);
    // The last four digits are decimals. "125000" gives exponent 6 - 4 = 2, hence 12.5, and "500"
    // gives -1, hence 0.05. This must precede the removal of trailing zeros, which would shorten
    // the count.
    number.exponent = static_cast<int>(number.digits.size()) - 4;
    while (number.digits.back() == '0') number.digits.pop_back();
  }
  return FormatNumber(format, number, settings);
}

std::string FormatCurr(std::string_view format, Currency value) {
  return FormatCurr(format, value, *CurrentFormatSettings());
}

}  // namespace platform
