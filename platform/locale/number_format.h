// Number texts by a format picture, as display and edit formats of number fields write them
// ("#,###,##0.00#;(#,###,##0.00#)" writes -1234.5 as "(1,234.50)").
//
// A picture has up to three sections separated by ";" (outside quotes): for positive,
// negative and zero values.
// - A negative value uses the negative section without a sign; when that section is empty or
//   missing, the positive section with a leading "-".
// - A value whose rounded digits are all zeros (0 itself, or -0.001 under "0.00") uses the
//   zero section; when that section is empty or missing, the positive section, without a sign.
// Within a section:
//   0        a digit; a zero where the value has none
//   #        a digit; nothing where the value has none
//   .        the decimal separator of the settings (the first "."; later ones are ignored)
//   ,        anywhere before the decimal point: thousand separators of the settings between
//            groups of three whole digits
//   E+ E- e+ e-  scientific notation: the mantissa gets as many whole digits as the section
//            has placeholders before the point (at least one); the "0"s that follow give the
//            minimum number of exponent digits; "+" writes the exponent's sign always, "-"
//            only for negative exponents
//   '...' "..."  literal text
//   any other character is copied.
// All whole digits of the value are written: the first placeholder of the whole part takes the
// digits that have no placeholder of their own. The fraction is rounded half away from zero to
// as many places as there are placeholders after the point, then trailing zeros are dropped
// down to the last "0" placeholder; the decimal separator is written only before digits.
// Double values take their 15 significant digits (as FloatToStr writes them) before rounding;
// currency values round from their exact four decimals. An empty picture writes FloatToStr or
// CurrToStr; NaN and infinities write "NAN", "INF" and "-INF".
#pragma once

#include <string>
#include <string_view>

#include "platform/locale/format_settings.h"
#include "platform/locale/number_text.h"

namespace platform {

std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const FormatSettings& settings);

std::string FormatCurr(std::string_view format, Currency value);
std::string FormatCurr(std::string_view format, Currency value, const FormatSettings& settings);

}  // namespace platform
