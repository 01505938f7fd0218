/*
 * Builds the engine's list of installed locales, sorts the 256 characters of a locale by its
 * collation on first request, and turns platform locale data into format settings. LoadLocales
 * fills the list and puts the fixed entry of locale 0 in front, which the character-order lookup
 * uses as its fallback. Names are compared through the platform under the user's locale. The
 * process-wide format settings sit behind the platform's own lock and do not depend on the list.
 */
#include "engine/core/engine/data_engine_locales.h"

#include <algorithm>
#include <numeric>

#include "platform/locale/collation.h"
#include "platform/locale/locale_ids.h"
#include "platform/locale/locale_info.h"

namespace cairn {

namespace {

// The system's case-insensitive and case-sensitive comparisons under the user's locale.
int CompareTextIgnoringCase(std::string_view a, std::string_view b) {
  return platform::CollateCp1252(platform::UserDefaultLocaleId(), platform::kNormIgnoreCase, a, b);
}

int CompareTextWithCase(std::string_view a, std::string_view b) {
  return platform::CollateCp1252(platform::UserDefaultLocaleId(), 0, a, b);
}

// The flags of the engine's one-character comparison.
constexpr uint32_t kCharCompareFlags = platform::kSortStringSort | platform::kNormIgnoreNonSpace;

}  // namespace

const CharOrder& TDataLocale::GetCharOrder() {
  std::call_once(once_, [this] {
    // Starts from the identity order, so position i holds character i. Locale 0 keeps that, and so
    // does a locale for which no ranks come back.
    std::iota(char_order_.begin(), char_order_.end(), 0);
    if (LocaleID != kAnsiStandardLocale) {
      const auto* ranks = platform::CollationCharRanks(static_cast<uint32_t>(LocaleID), kCharCompareFlags);
      if (ranks != nullptr) {
        // Characters the locale finds equal keep their code order.
        std::stable_sort(char_order_.begin() + 31, char_order_.end(),
                         [ranks](uint8_t a, uint8_t b) { return (*ranks)[a] < (*ranks)[b]; });
      }
    }
    // Set last, with release order: a thread that reads true through CharOrderBuilt also sees the
    // finished array.
    built_.store(true, std::memory_order_release);
  });
  return char_order_;
}

TLocaleSettings AnsiStandardFormatSettings() {
  TLocaleSettings s;
  s.currency_string.clear();
  s.currency_format = 0;
  s.negative_currency_format = 0;
  s.thousand_separator = ',';
  s.decimal_separator = '.';
  s.currency_decimals = 2;
  s.date_separator = '-';
  s.short_date_format = "yyyy-mm-dd";
  s.long_date_format = "dddd, mmmm dd, yyyy";
  s.time_separator = ':';
  s.time_am_string = "AM";
  s.time_pm_string = "PM";
  s.short_time_format = "hh:mm";
  s.long_time_format = "hh:mm:ss";
  // Month and day names: the English defaults of the settings record.
  return s;
}

void EngineLocales::LoadLocales() {
  // Dropping the old entries first ends the life of references into them handed out by
  // GetLocaleCharOrder, so callers must fetch those again after a reload.
  FreeLocales();
  std::vector<std::unique_ptr<TDataLocale>> list;
  for (const auto& entry : platform::LocaleIdTable()) {
    // Alternative sort orders are added below, next to their language.
    if ((entry.lcid >> 16) != 0) continue;
    if (entry.abbreviation == nullptr || entry.abbreviation[0] == '\0') continue;
    if (!platform::IsValidLocaleId(entry.lcid)) continue;
    list.push_back(std::make_unique<TDataLocale>(static_cast<int32_t>(entry.lcid), entry.name, entry.abbreviation));
    // The phone-book id is 0x00010407. Its upper half is 1, so the test at the top of the loop
    // would skip it, and it has to be added by hand here.
    if (entry.lcid == platform::kLocaleGerman && platform::IsValidLocaleId(platform::kLocaleGermanPhoneBook)) {
      list.push_back(std::make_unique<TDataLocale>(kGermanPhoneBookLocale, "German (German Phone Book)", "DEP"));
    }
  }
  // Sorting comes before the insertion below, so entry 0 is the ANSI one wherever its name would
  // fall in the user's collation.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return CompareTextWithCase(a->Name, b->Name) < 0; });
  list.insert(list.begin(), std::make_unique<TDataLocale>(kAnsiStandardLocale, "ANSI Standard", "ANSI"));
  locales_ = std::move(list);
}

void EngineLocales::FreeLocales() {
  while (!locales_.empty()) locales_.pop_back();
}

bool EngineLocales::IsLocaleAvailable(int32_t localeId) const {
  return localeId == kAnsiStandardLocale || platform::IsValidLocaleId(static_cast<uint32_t>(localeId));
}

bool EngineLocales::LocaleNameExists(std::string_view name) const {
  return std::any_of(locales_.begin(), locales_.end(),
                     [&](const auto& locale) { return CompareTextIgnoringCase(locale->Name, name) == 0; });
}

// The result 0 is also the id of the ANSI Standard entry, so it does not tell a missing name from
// that one; LocaleNameExists does.
int32_t EngineLocales::LocaleIdByName(std::string_view name) const {
  for (const auto& locale : locales_)
    if (CompareTextIgnoringCase(locale->Name, name) == 0) return locale->LocaleID;
  return kAnsiStandardLocale;
}

const CharOrder& EngineLocales::GetLocaleCharOrder(int32_t localeId) {
  for (const auto& locale : locales_)
    if (locale->LocaleID == localeId) return locale->GetCharOrder();
  // Unknown ids share the front entry's order. With an empty list, before loading or after
  // freeing, a function-local entry for locale 0 stands in.
  if (!locales_.empty()) return locales_.front()->GetCharOrder();
  static TDataLocale ansi(kAnsiStandardLocale, "ANSI Standard", "ANSI");
  return ansi.GetCharOrder();
}

TLocaleSettings EngineLocales::GetLocaleFormatSettings(int32_t localeId) const {
  if (localeId == kAnsiStandardLocale) return AnsiStandardFormatSettings();
  // The defaults below stand where the locale has no value of its own.
  TLocaleSettings s;
  const auto info = platform::ReadLocaleInfo(static_cast<uint32_t>(localeId));
  if (!info) return s;
  auto text = [](const std::string& value, const char* fallback) {
    return value.empty() ? std::string(fallback) : value;
  };
  // The separator fields hold one character, so a longer platform string is cut to its first.
  auto character = [](const std::string& value, char fallback) { return value.empty() ? fallback : value.front(); };
  auto names = [](auto& target, const auto& source) {
    for (size_t i = 0; i < target.size(); ++i)
      if (!source[i].empty()) target[i] = source[i];
  };
  s.currency_string = text(info->currency_string, "$");
  // Clamped before the narrowing cast: 300 becomes 255 and -1 becomes 0, where a bare cast would
  // give 44 and 255.
  s.currency_format = static_cast<uint8_t>(std::clamp(info->currency_format, 0, 255));
  s.negative_currency_format = static_cast<uint8_t>(std::clamp(info->negative_currency_format, 0, 255));
  s.thousand_separator = character(info->thousand_separator, ',');
  s.decimal_separator = character(info->decimal_separator, '.');
  s.currency_decimals = static_cast<uint8_t>(std::clamp(info->currency_digits, 0, 255));
  s.date_separator = character(info->date_separator, '/');
  s.short_date_format = text(info->short_date_format, "M/d/yyyy");
  s.long_date_format = text(info->long_date_format, "dddd, MMMM dd, yyyy");
  s.time_separator = character(info->time_separator, ':');
  s.time_am_string = text(info->am_string, "AM");
  s.time_pm_string = text(info->pm_string, "PM");
  // A twelve-hour locale without leading zero gets h:mm AMPM and h:mm:ss AMPM; a twenty-four-hour
  // one with it gets hh:mm and hh:mm:ss.
  const std::string hour = info->leading_zero_hour ? "hh" : "h";
  const std::string suffix = info->twenty_four_hour ? "" : " AMPM";
  s.short_time_format = hour + ":mm" + suffix;
  s.long_time_format = hour + ":mm:ss" + suffix;
  names(s.short_month_names, info->short_month_names);
  names(s.long_month_names, info->long_month_names);
  names(s.short_day_names, info->short_day_names);
  names(s.long_day_names, info->long_day_names);
  return s;
}

void EngineLocales::LockFormatSettings() { platform::FormatSettingsLock().lock(); }

void EngineLocales::UnlockFormatSettings() { platform::FormatSettingsLock().unlock(); }

TLocaleSettings EngineLocales::GetFormatSettings() const { return *platform::CurrentFormatSettings(); }

// Installs a new shared copy, so later changes to the caller's object do not reach the
// process-wide settings.
void EngineLocales::SetFormatSettings(const TLocaleSettings& settings) {
  platform::InstallFormatSettings(std::make_shared<const TLocaleSettings>(settings));
}

}  // namespace cairn
