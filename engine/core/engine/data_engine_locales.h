// The engine's locale list: one entry per installed locale with its 256-byte collation
// order, and the format settings of a locale.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "platform/locale/format_settings.h"

namespace cairn {

// Collation order: position 0 holds the lowest character, position 255 the highest.
using TCharOrder = std::array<uint8_t, 256>;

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
  const TCharOrder& GetCharOrder();
  bool CharOrderBuilt() const { return built_.load(std::memory_order_acquire); }

  const int32_t LocaleID;
  const std::string Name;
  const std::string Abbreviation;

 private:
  std::once_flag once_;
  std::atomic<bool> built_{false};
  TCharOrder char_order_{};
};

// The fixed format settings of locale 0.
TLocaleSettings AnsiStandardFormatSettings();

}  // namespace cairn
