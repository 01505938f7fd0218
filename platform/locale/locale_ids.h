// Windows locale ids (LCIDs) and the ICU locales that stand in for them.
//
// The engine names locales by their Windows ids: they are stored in table headers and sent
// to peers, so the ids and the names the locale list shows are those of Windows. One static
// table maps each supported id to an ICU locale, the Windows-style language name and the
// three-letter abbreviation. Id 0 is not in the table: it is the engine's "ANSI Standard"
// byte order, which needs no ICU at all.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

struct LocaleIdEntry {
  uint32_t lcid;
  const char* icu_locale;    // ICU locale id, with collation keywords where the sort order asks for them
  const char* name;          // Windows-style language name, Windows-1252 bytes
  const char* abbreviation;  // three-letter abbreviated language name
};

inline constexpr uint32_t kLocaleAnsiStandard = 0;
inline constexpr uint32_t kLocaleEnglishUS = 0x0409;
inline constexpr uint32_t kLocaleGerman = 0x0407;
// German with the phone-book sort order (sort order 1 in bits 16..19).
inline constexpr uint32_t kLocaleGermanPhoneBook = 0x00010407;

// Every supported id, ascending by id.
std::span<const LocaleIdEntry> LocaleIdTable();

// The entry of an id, or nullptr when the id is not supported.
const LocaleIdEntry* FindLocaleId(uint32_t lcid);

// True when the id is in the table and ICU has data for its language. Id 0 is not valid here:
// callers treat it on their own as the byte order.
bool IsValidLocaleId(uint32_t lcid);

// The locale of the user's default comparisons (the system's "user default locale"). The
// engine runs without a desktop locale, so this is fixed to English (United States).
uint32_t UserDefaultLocaleId();

}  // namespace platform
