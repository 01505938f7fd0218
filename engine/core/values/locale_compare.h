// Locale-aware comparison and case mapping of the engine's single-byte (Windows-1252) texts.
//
// A locale id of 0 is the engine's "ANSI Standard" locale: plain unsigned byte order, with the
// locale-independent upper case of the character set where case is to be ignored; it never
// touches ICU, so tables in that locale (the rule) compare without it. Any other id goes through
// the ICU collator of platform/locale/collation.h with the flags the engine always uses:
// string sort (punctuation counts) and accents ignored, plus case ignored where asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cairn {

// Compares up to `count` bytes as unsigned values: 0 when equal, 1 when a's first differing
// byte is greater, -1 when it is less; `descending` swaps the signs. An absent a gives 1.
int CompareBytes(const void* a, const void* b, uint16_t count, bool descending = false);

// Compares two characters under a locale: -1, 0 or 1 (-2 when the locale is not supported).
int LocaleCompareChars(int32_t locale, char c1, char c2);

// Compares two null-terminated texts under a locale: -1, 0 or 1; -2 when a non-zero locale is
// not supported (callers take it as "less"). With max_length 0 the whole texts take part;
// otherwise only their first max_length characters. Locale 0 compares bytes up to and
// including the terminator, never past a terminator both texts share.
int LocaleCompareText(int32_t locale, const char* a, const char* b, bool case_insensitive, uint16_t max_length);

// Upper- or lower-cases a null-terminated text in place. Locale 0 maps with the character
// set's own case pairs; other locales map linguistically (a text keeps its length).
void LocaleUpperCase(int32_t locale, char* text);
void LocaleLowerCase(int32_t locale, char* text);
void LocaleUpperCase(int32_t locale, std::string& text);
void LocaleLowerCase(int32_t locale, std::string& text);

// Case-insensitive comparison under the user's default locale, clamped to -1, 0, 1.
// Punctuation counts (string sort), so names such as "a.b" and "ab" stay apart.
int CompareShortText(std::string_view a, std::string_view b);

}  // namespace cairn
