// Text forms of field values.
//
// Canonical texts are the fixed forms of SQL and filter literals, defaults, minimum and
// maximum texts and conversions to and from strings: dates "yyyy-mm-dd" (the year at least
// four digits), times "hh:mm[:ss[.z]]" on a 24-hour clock, "." as the decimal point,
// "True"/"False" written and read without regard to case. Import and export texts follow
// formats and separators the caller gives. The parsers raise platform::ConvertError with the
// messages "'%s' is not a valid date", "... time", "... date and time", "... boolean"
// (and the number routines' own); the in-place conversions and the text tests never raise.
//
// Stored forms used here: a date is an int32 day number (0001-01-01 is day 1), a time an
// int32 count of milliseconds since midnight, a timestamp a double of day number x
// 86,400,000 + milliseconds of the day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/values/currency.h"
#include "engine/core/values/field_types.h"
#include "platform/locale/date_calendar.h"

namespace cairn {

// Stored value of 1899-12-30 00:00, the value a failed date or timestamp conversion stores.
constexpr double kTimestampOfDateDelta = static_cast<double>(kDateDelta) * kMSecsPerDay;

// Canonical texts. The writers raise ConvertError for a value outside 0001-01-01..9999-12-31
// or a time outside the day.
std::string DateToText(int32_t day_number);
std::string TimeToText(int32_t milliseconds);
std::string DateTimeToText(double timestamp);
int32_t TextToDate(std::string_view text);
int32_t TextToTime(std::string_view text);
double TextToDateTime(std::string_view text);
std::string BooleanToText(bool value);
bool TextToBoolean(std::string_view text);
std::string FloatToText(double value);
double TextToFloat(std::string_view text);
std::string CurrencyToText(Currency value);
Currency TextToCurrency(std::string_view text);
std::string IntToText(int64_t value);
// Writes text with its terminator into buffer; when it does not fit, leaves an empty text and
// returns false.
bool WriteText(std::span<uint8_t> buffer, std::string_view text);
int32_t TextToInt(std::string_view text);
// FloatToStr with the system decimal separator (query plan texts).
std::string FloatToSystemText(double value);

// Text tests: true when the conversion succeeds.
bool IsIntegerText(std::string_view text);
bool IsSmallIntText(std::string_view text);
bool IsWordText(std::string_view text);
bool IsLargeIntText(std::string_view text);
bool IsBooleanText(std::string_view text);
bool IsFloatText(std::string_view text);
bool IsCurrencyText(std::string_view text);
bool IsDateText(std::string_view text);
bool IsTimeText(std::string_view text);
bool IsDateTimeText(std::string_view text);
// Under the system's regional date and time formats (upgrade of old tables only).
bool IsSystemDateText(std::string_view text);
bool IsSystemTimeText(std::string_view text);
bool IsSystemDateTimeText(std::string_view text);

// Whether a default, minimum or maximum text suits a field of the type. The empty text
// always does.
bool IsValidFieldValueText(std::string_view text, EngineFieldType type);

// The year of today's date; two-digit import years are placed around it.
int CurrentYear();

// Import parsers (see field_text.cpp for the reading of the formats). `current_year` places
// two-digit years through the two-digit-year window of the format settings.
int32_t ImportTextToDate(std::string_view text, std::string_view format);
int32_t ImportTextToDate(std::string_view text, std::string_view format, int current_year);
int32_t ImportTextToTime(std::string_view text, std::string_view format);
double ImportTextToTimestamp(std::string_view text, std::string_view date_format, std::string_view time_format);
// Every `separator` is replaced by the system decimal separator before reading.
double ImportTextToFloat(std::string_view text, char separator);
Currency ImportTextToCurrency(std::string_view text, char separator);
// FloatToStr / CurrToStr with the system decimal separator replaced by `separator`.
std::string ExportFloatToText(char separator, double value);
std::string ExportCurrencyToText(char separator, Currency value);

// Conversions in place in a value buffer (the value, or a null-terminated text, at its
// start). Each returns true on success; on failure it stores the value given and returns
// false. Texts that do not fit the buffer with their terminator fail.
//
// date, time, timestamp: the canonical text becomes the stored value; failure stores
// 1899-12-30 00:00. Other types: nothing, true.
bool TextToStoredDateTime(std::span<uint8_t> buffer, EngineFieldType type);
// The same with the import parsers.
bool ImportTextToDateTime(std::span<uint8_t> buffer, EngineFieldType type, std::string_view date_format,
                          std::string_view time_format);
// The stored date, time or timestamp becomes FormatDateTime with date_format, time_format or
// both joined by a blank (a time is formatted on day 1); failure leaves an empty text.
bool ExportDateTimeToText(std::span<uint8_t> buffer, EngineFieldType type, std::string_view date_format,
                          std::string_view time_format);
// float: ImportTextToFloat; BCD: ImportTextToCurrency, then CurrencyToBCD(scale); failure
// stores 0. Other types: nothing, true.
bool ImportTextToNumber(std::span<uint8_t> buffer, EngineFieldType type, int scale, char separator);
// float: ExportFloatToText; BCD: its currency through ExportCurrencyToText; failure leaves an
// empty text. Other types: nothing, true.
bool ExportNumberToText(std::span<uint8_t> buffer, EngineFieldType type, char separator);

// Between stored timestamps (milliseconds) and the class library's date-times (days since
// 1899-12-30). False for values outside 0001-01-01..9999-12-31.
bool StoredTimestampToDateTime(double timestamp, platform::DateTime& value);
bool DateTimeToStoredTimestamp(platform::DateTime value, double& timestamp);

}  // namespace cairn
