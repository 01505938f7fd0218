// Process-wide format settings.
#include "platform/locale/format_settings.h"

#include <atomic>

namespace platform {

std::string NotValidText(std::string_view text, const char* what) {
  std::string message = "'";
  message.append(text);
  message += "' is not a valid ";
  message += what;
  return message;
}
namespace {

// Created on first use, so it is ready even during static initialization. Access it through the
// atomic functions only, because readers take no lock.
std::shared_ptr<const FormatSettings>& Slot() {
  static std::shared_ptr<const FormatSettings> slot = std::make_shared<const FormatSettings>();
  return slot;
}

}  // namespace

std::shared_ptr<const FormatSettings> CurrentFormatSettings() { return std::atomic_load(&Slot()); }

std::shared_ptr<const FormatSettings> InstallFormatSettings(std::shared_ptr<const FormatSettings> settings) {
  // Null installs the defaults, which keeps the slot from ever being null.
  if (!settings) settings = std::make_shared<const FormatSettings>();
  return std::atomic_exchange(&Slot(), std::move(settings));
}

std::mutex& FormatSettingsLock() {
  static std::mutex lock;
  return lock;
}

// guard_ is declared before previous_, so the lock is held before the swap. A second object on the
// same thread would lock the mutex again, which std::mutex forbids.
ScopedFormatSettings::ScopedFormatSettings(const FormatSettings& settings)
    : guard_(FormatSettingsLock()),
      previous_(InstallFormatSettings(std::make_shared<const FormatSettings>(settings))) {}

// The body runs before guard_ is destroyed, so the restore is still under the lock.
ScopedFormatSettings::~ScopedFormatSettings() { InstallFormatSettings(std::move(previous_)); }

}  // namespace platform
