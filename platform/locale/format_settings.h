// The process-wide number and date format settings that the conversion routines read,
// and the conversion error they raise.
//
// The routines in number_text.h and date_text.h read the current settings without a
// lock (a snapshot held by a shared pointer, so a swap never frees settings a reader is
// using). The engine swaps them only while it upgrades old tables, under
// FormatSettingsLock(); ScopedFormatSettings does the swap and the restore.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// A text that does not convert (number, date, time), or an invalid date or time to encode.
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Runs f; false when it raised a conversion error (other errors travel on).
template <typename F>
bool Succeeds(F&& f) {
  try {
    f();
    return true;
  } catch (const ConvertError&) {
    return false;
  }
}

// The conversion error's text: "'<text>' is not a valid <what>".
std::string NotValidText(std::string_view text, const char* what);

// Number and date formats. The defaults are the United States English system settings.
struct FormatSettings {
  char decimal_separator = '.';
  char thousand_separator = ',';
  char date_separator = '/';
  char time_separator = ':';
  std::string currency_string = "$";
  uint8_t currency_format = 0;  // position of the currency string for positive amounts
  uint8_t negative_currency_format = 0;
  uint8_t currency_decimals = 2;
  std::string short_date_format = "M/d/yyyy";
  std::string long_date_format = "dddd, MMMM d, yyyy";
  std::string time_am_string = "AM";
  std::string time_pm_string = "PM";
  std::string short_time_format = "h:mm AMPM";
  std::string long_time_format = "h:mm:ss AMPM";
  std::array<std::string, 12> short_month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> long_month_names = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
  // Index 0 is Sunday.
  std::array<std::string, 7> short_day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> long_day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
  // Two-digit years are placed in the 100 years that start this many years before today;
  // 0 puts them in the current century.
  int two_digit_year_century_window = 50;
};

// The settings in force (never null). Cheap enough to call per conversion.
std::shared_ptr<const FormatSettings> CurrentFormatSettings();

// Installs new settings and returns the previous ones. Callers hold FormatSettingsLock().
std::shared_ptr<const FormatSettings> InstallFormatSettings(std::shared_ptr<const FormatSettings> settings);

// The lock under which the settings are changed for a while and restored.
std::mutex& FormatSettingsLock();

// Installs settings for the life of the object, under FormatSettingsLock(), and restores
// the previous ones on destruction.
class ScopedFormatSettings {
 public:
  explicit ScopedFormatSettings(const FormatSettings& settings);
  ~ScopedFormatSettings();
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
  std::shared_ptr<const FormatSettings> previous_;
};

}  // namespace platform
