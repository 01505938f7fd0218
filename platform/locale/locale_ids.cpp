/*
 * Maps numeric locale ids to ICU locale names, display names and three-letter codes, and tells
 * whether ICU has data for their languages. Lookups run a binary search over a constant table, so
 * an entry added out of ascending order can make ids unfindable. An id counts as valid when it is
 * in the table and its language is among ICU's available locales. That second answer is worked out
 * once per language and kept for the life of the process, under a mutex, while the table itself
 * needs no lock.
 */
#include "platform/locale/locale_ids.h"

#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

// Ascending by id (checked by the tests). Names are Windows-1252 bytes.
constexpr std::array kLocaleIds = {
    LocaleIdEntry{0x0401, "ar-SA", "Arabic (Saudi Arabia)", "ARA"},
    LocaleIdEntry{0x0402, "bg-BG", "Bulgarian (Bulgaria)", "BGR"},
    LocaleIdEntry{0x0403, "ca-ES", "Catalan (Catalan)", "CAT"},
    LocaleIdEntry{0x0404, "zh-TW", "Chinese (Traditional, Taiwan)", "CHT"},
    LocaleIdEntry{0x0405, "cs-CZ", "Czech (Czech Republic)", "CSY"},
    LocaleIdEntry{0x0406, "da-DK", "Danish (Denmark)", "DAN"},
    LocaleIdEntry{0x0407, "de-DE", "German (Germany)", "DEU"},
    LocaleIdEntry{0x0408, "el-GR", "Greek (Greece)", "ELL"},
    LocaleIdEntry{0x0409, "en-US", "English (United States)", "ENU"},
    LocaleIdEntry{0x040A, "es-ES@collation=traditional", "Spanish (Spain, Traditional Sort)", "ESP"},
    LocaleIdEntry{0x040B, "fi-FI", "Finnish (Finland)", "FIN"},
    LocaleIdEntry{0x040C, "fr-FR", "French (France)", "FRA"},
    LocaleIdEntry{0x040D, "he-IL", "Hebrew (Israel)", "HEB"},
    LocaleIdEntry{0x040E, "hu-HU", "Hungarian (Hungary)", "HUN"},
    LocaleIdEntry{0x040F, "is-IS", "Icelandic (Iceland)", "ISL"},
    LocaleIdEntry{0x0410, "it-IT", "Italian (Italy)", "ITA"},
    LocaleIdEntry{0x0411, "ja-JP", "Japanese (Japan)", "JPN"},
    LocaleIdEntry{0x0412, "ko-KR", "Korean (Korea)", "KOR"},
    LocaleIdEntry{0x0413, "nl-NL", "Dutch (Netherlands)", "NLD"},
    LocaleIdEntry{0x0414, "nb-NO", "Norwegian, Bokm\xE5l (Norway)", "NOR"},
    LocaleIdEntry{0x0415, "pl-PL", "Polish (Poland)", "PLK"},
    LocaleIdEntry{0x0416, "pt-BR", "Portuguese (Brazil)", "PTB"},
    LocaleIdEntry{0x0418, "ro-RO", "Romanian (Romania)", "ROM"},
    LocaleIdEntry{0x0419, "ru-RU", "Russian (Russia)", "RUS"},
    LocaleIdEntry{0x041A, "hr-HR", "Croatian (Croatia)", "HRV"},
    LocaleIdEntry{0x041B, "sk-SK", "Slovak (Slovakia)", "SKY"},
    LocaleIdEntry{0x041C, "sq-AL", "Albanian (Albania)", "SQI"},
    LocaleIdEntry{0x041D, "sv-SE", "Swedish (Sweden)", "SVE"},
    LocaleIdEntry{0x041E, "th-TH", "Thai (Thailand)", "THA"},
    LocaleIdEntry{0x041F, "tr-TR", "Turkish (Turkey)", "TRK"},
    LocaleIdEntry{0x0420, "ur-PK", "Urdu (Islamic Republic of Pakistan)", "URD"},
    LocaleIdEntry{0x0421, "id-ID", "Indonesian (Indonesia)", "IND"},
    LocaleIdEntry{0x0422, "uk-UA", "Ukrainian (Ukraine)", "UKR"},
    LocaleIdEntry{0x0423, "be-BY", "Belarusian (Belarus)", "BEL"},
    LocaleIdEntry{0x0424, "sl-SI", "Slovenian (Slovenia)", "SLV"},
    LocaleIdEntry{0x0425, "et-EE", "Estonian (Estonia)", "ETI"},
    LocaleIdEntry{0x0426, "lv-LV", "Latvian (Latvia)", "LVI"},
    LocaleIdEntry{0x0427, "lt-LT", "Lithuanian (Lithuania)", "LTH"},
    LocaleIdEntry{0x0429, "fa-IR", "Persian (Iran)", "FAR"},
    LocaleIdEntry{0x042A, "vi-VN", "Vietnamese (Vietnam)", "VIT"},
    LocaleIdEntry{0x042D, "eu-ES", "Basque (Basque)", "EUQ"},
    LocaleIdEntry{0x042F, "mk-MK", "Macedonian (North Macedonia)", "MKI"},
    LocaleIdEntry{0x0436, "af-ZA", "Afrikaans (South Africa)", "AFK"},
    LocaleIdEntry{0x0437, "ka-GE", "Georgian (Georgia)", "KAT"},
    LocaleIdEntry{0x0438, "fo-FO", "Faroese (Faroe Islands)", "FOS"},
    LocaleIdEntry{0x0439, "hi-IN", "Hindi (India)", "HIN"},
    LocaleIdEntry{0x043E, "ms-MY", "Malay (Malaysia)", "MSL"},
    LocaleIdEntry{0x0441, "sw-KE", "Kiswahili (Kenya)", "SWK"},
    LocaleIdEntry{0x0456, "gl-ES", "Galician (Galician)", "GLC"},
    LocaleIdEntry{0x0804, "zh-CN", "Chinese (Simplified, PRC)", "CHS"},
    LocaleIdEntry{0x0807, "de-CH", "German (Switzerland)", "DES"},
    LocaleIdEntry{0x0809, "en-GB", "English (United Kingdom)", "ENG"},
    LocaleIdEntry{0x080A, "es-MX", "Spanish (Mexico)", "ESM"},
    LocaleIdEntry{0x080C, "fr-BE", "French (Belgium)", "FRB"},
    LocaleIdEntry{0x0810, "it-CH", "Italian (Switzerland)", "ITS"},
    LocaleIdEntry{0x0813, "nl-BE", "Dutch (Belgium)", "NLB"},
    LocaleIdEntry{0x0814, "nn-NO", "Norwegian, Nynorsk (Norway)", "NON"},
    LocaleIdEntry{0x0816, "pt-PT", "Portuguese (Portugal)", "PTG"},
    LocaleIdEntry{0x081A, "sr-Latn-RS", "Serbian (Latin, Serbia)", "SRL"},
    LocaleIdEntry{0x081D, "sv-FI", "Swedish (Finland)", "SVF"},
    LocaleIdEntry{0x0C01, "ar-EG", "Arabic (Egypt)", "ARE"},
    LocaleIdEntry{0x0C04, "zh-HK", "Chinese (Traditional, Hong Kong S.A.R.)", "ZHH"},
    LocaleIdEntry{0x0C07, "de-AT", "German (Austria)", "DEA"},
    LocaleIdEntry{0x0C09, "en-AU", "English (Australia)", "ENA"},
    LocaleIdEntry{0x0C0A, "es-ES", "Spanish (Spain, International Sort)", "ESN"},
    LocaleIdEntry{0x0C0C, "fr-CA", "French (Canada)", "FRC"},
    LocaleIdEntry{0x0C1A, "sr-Cyrl-RS", "Serbian (Cyrillic, Serbia)", "SRB"},
    LocaleIdEntry{0x1004, "zh-SG", "Chinese (Simplified, Singapore)", "ZHI"},
    LocaleIdEntry{0x1007, "de-LU", "German (Luxembourg)", "DEL"},
    LocaleIdEntry{0x1009, "en-CA", "English (Canada)", "ENC"},
    LocaleIdEntry{0x100C, "fr-CH", "French (Switzerland)", "FRS"},
    LocaleIdEntry{0x1407, "de-LI", "German (Liechtenstein)", "DEC"},
    LocaleIdEntry{0x1409, "en-NZ", "English (New Zealand)", "ENZ"},
    LocaleIdEntry{0x140C, "fr-LU", "French (Luxembourg)", "FRL"},
    LocaleIdEntry{0x1809, "en-IE", "English (Ireland)", "ENI"},
    LocaleIdEntry{0x1C09, "en-ZA", "English (South Africa)", "ENS"},
    LocaleIdEntry{0x240A, "es-CO", "Spanish (Colombia)", "ESO"},
    LocaleIdEntry{0x280A, "es-PE", "Spanish (Peru)", "ESR"},
    LocaleIdEntry{0x2C0A, "es-AR", "Spanish (Argentina)", "ESS"},
    LocaleIdEntry{0x340A, "es-CL", "Spanish (Chile)", "ESL"},
    LocaleIdEntry{0x4009, "en-IN", "English (India)", "ENN"},
    LocaleIdEntry{kLocaleGermanPhoneBook, "de-DE@collation=phonebook", "German (German Phone Book)", "DEP"},
};

// Whether ICU ships data for the language of an ICU locale id.
bool IcuHasLanguage(const char* icu_locale) {
  // Both statics are shared by all callers. The mutex guards the map for reads as well as writes,
  // since an insertion can rehash it during a lookup.
  static std::mutex mutex;
  static std::unordered_map<std::string, bool> known;
  const icu::Locale locale(icu_locale);
  // The region, script and collation keyword drop out here: "de-CH" and
  // "de-DE@collation=phonebook" both give "de" and share one cache entry. A region that ICU lacks
  // therefore does not make the result false as long as the language is present. The copy into a
  // std::string also makes the comparison below one of contents, not of pointers.
  const std::string language = locale.getLanguage();
  // Held through the scan as well, so that a second thread asking for the same language waits and
  // then finds the stored answer instead of scanning again.
  std::lock_guard<std::mutex> guard(mutex);
  if (auto it = known.find(language); it != known.end()) return it->second;
  int32_t count = 0;
  // The array belongs to ICU and must not be freed; the call sets count to its length.
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  bool found = false;
  // Stops at the first locale with the same language; with an empty list the result stays false.
  for (int32_t i = 0; i < count && !found; ++i) found = language == available[i].getLanguage();
  // A negative answer is stored too, so ICU data that becomes available after the first query for
  // a language is not noticed until the process restarts.
  known.emplace(language, found);
  return found;
}

}  // namespace

// The span points at the constant table, so it stays valid for the whole run and can be used from
// several threads.
std::span<const LocaleIdEntry> LocaleIdTable() { return kLocaleIds; }

// Returns null for an id without an entry. A found pointer leads into the constant table, so
// callers neither free it nor need to copy the entry.
const LocaleIdEntry* FindLocaleId(uint32_t lcid) {
  // Finds the first entry whose id is not below lcid. For 0x0417, which has no entry, that is the
  // one for 0x0418, so the ids still have to be compared afterwards.
  const auto it = std::lower_bound(kLocaleIds.begin(), kLocaleIds.end(), lcid,
                                   [](const LocaleIdEntry& e, uint32_t id) { return e.lcid < id; });
  // The end check must come first: an id above the last entry's yields end(), which may not be
  // dereferenced.
  return it != kLocaleIds.end() && it->lcid == lcid ? &*it : nullptr;
}

// The null test guards the access to icu_locale, and an unknown id is turned down without asking
// ICU. The first call for a language pays for a scan of ICU's locale list, later ones for a map
// lookup.
bool IsValidLocaleId(uint32_t lcid) {
  const LocaleIdEntry* entry = FindLocaleId(lcid);
  return entry != nullptr && IcuHasLanguage(entry->icu_locale);
}

// A fixed answer that does not consult the host system, so it is the same on each machine and
// agrees with the United States defaults of FormatSettings.
uint32_t UserDefaultLocaleId() { return kLocaleEnglishUS; }

}  // namespace platform
