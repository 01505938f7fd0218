// The engine's locale list: one entry per installed locale with its 256-byte collation
// order, and the format settings of a locale and of the process.
//
// The list is built before any session exists and only read afterwards, so reads take no lock.
// The process-wide format settings are swapped under LockFormatSettings (the upgrade of old
// tables installs a table's locale for the length of a conversion).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/locale/format_settings.h"

namespace cairn {

// Collation order: position 0 holds the lowest character, position 255 the highest.
using CharOrder = std::array<uint8_t, 256>;

// Format settings of a locale; the engine installs them process-wide while it upgrades
// old tables.
using TLocaleSettings = platform::FormatSettings;

// The "ANSI Standard" locale: byte order and fixed format settings.
constexpr int32_t kAnsiStandardLocale = 0;
// German with the phone-book sort order.
constexpr int32_t kGermanPhoneBookLocale = 0x00010407;

class TDataLocale {
 public:
  TDataLocale(int32_t localeId, std::string name, std::string abbreviation)
      : LocaleID(localeId), Name(std::move(name)), Abbreviation(std::move(abbreviation)) {}

  // Builds the order once; concurrent first uses wait for the one build.
  const CharOrder& GetCharOrder();
  bool CharOrderBuilt() const { return built_.load(std::memory_order_acquire); }

  const int32_t LocaleID;
  const std::string Name;
  const std::string Abbreviation;

 private:
  std::once_flag once_;
  std::atomic<bool> built_{false};
  CharOrder char_order_{};
};

// The fixed format settings of locale 0.
TLocaleSettings AnsiStandardFormatSettings();

class EngineLocales {
 public:
  void LoadLocales();
  void FreeLocales();
  const std::vector<std::unique_ptr<TDataLocale>>& List() const { return locales_; }
  // True for 0, else whether the system has the locale installed.
  bool IsLocaleAvailable(int32_t localeId) const;
  bool LocaleNameExists(std::string_view name) const;
  // The id of the first entry with that name (without regard to case); 0 when none.
  int32_t LocaleIdByName(std::string_view name) const;
  // The order of the entry with that id, else of entry 0 (built on first use).
  const CharOrder& GetLocaleCharOrder(int32_t localeId);
  void LockFormatSettings();
  void UnlockFormatSettings();
  TLocaleSettings GetLocaleFormatSettings(int32_t localeId) const;
  TLocaleSettings GetFormatSettings() const;
  // Callers hold LockFormatSettings.
  void SetFormatSettings(const TLocaleSettings& settings);

 private:
  std::vector<std::unique_ptr<TDataLocale>> locales_;
};

}  // namespace cairn
