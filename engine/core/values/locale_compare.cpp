/*
 * Compares and case-maps single-byte text either by plain rules or by those of a locale. In the
 * functions that take a locale, 0 selects byte order and the code page 1252 case mapping, while
 * another value goes to the platform's collation and case mapping. CompareShortText takes no
 * locale and uses the user's default. Case mapping works in place on the caller's text.
 */
#include "engine/core/values/locale_compare.h"

#include <cstring>

#include "platform/locale/collation.h"
#include "platform/locale/cp1252.h"
#include "platform/locale/locale_ids.h"

namespace cairn {
namespace {

// Shared by the character and the text comparison, so that both order under the same rules.
constexpr uint32_t kEngineFlags = platform::kSortStringSort | platform::kNormIgnoreNonSpace;

// Bytes up to max_count, stopping after a terminator that both texts share there.
int CompareTerminated(const char* a, const char* b, size_t max_count) {
  for (size_t i = 0; i < max_count; ++i) {
    // Compared as unsigned: with a signed char, 0xE9 would be negative and sort before 'A'.
    const auto x = static_cast<uint8_t>(a[i]);
    const auto y = static_cast<uint8_t>(b[i]);
    if (x != y) return x > y ? 1 : -1;
    if (x == 0) return 0;
  }
  return 0;
}

size_t LimitedLength(const char* text, uint16_t max_length) {
  // Zero means no limit. With a limit the text needs no terminator within it.
  return max_length == 0 ? std::strlen(text) : strnlen(text, max_length);
}

}  // namespace

int CompareBytes(const void* a, const void* b, uint16_t count, bool descending) {
  // Decided before anything else, so descending does not turn this result round.
  if (a == nullptr) return 1;
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (uint16_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) {
      const int result = x[i] > y[i] ? 1 : -1;
      return descending ? -result : result;
    }
  }
  return 0;
}

int LocaleCompareChars(int32_t locale, char c1, char c2) {
  if (locale == 0) return CompareBytes(&c1, &c2, 1);
  const auto* ranks = platform::CollationCharRanks(static_cast<uint32_t>(locale), kEngineFlags);
  // Without ranks for the locale there is no order to report, so the result is the failure code.
  if (ranks == nullptr) return platform::kCompareFailed;
  const uint16_t r1 = (*ranks)[static_cast<uint8_t>(c1)];
  const uint16_t r2 = (*ranks)[static_cast<uint8_t>(c2)];
  // Different characters can share a rank and then compare as equal.
  return r1 == r2 ? 0 : r1 > r2 ? 1 : -1;
}

int LocaleCompareText(int32_t locale, const char* a, const char* b, bool case_insensitive, uint16_t max_length) {
  if (locale != 0) {
    const uint32_t flags = kEngineFlags | (case_insensitive ? platform::kNormIgnoreCase : 0);
    return platform::CollateCp1252(static_cast<uint32_t>(locale), flags,
                                   std::string_view(a, LimitedLength(a, max_length)),
                                   std::string_view(b, LimitedLength(b, max_length)));
  }
  // Counting the terminator of a lets a longer b win: for "ab" and "abc" the third step compares 0
  // with 'c' and gives -1.
  const size_t count = max_length == 0 ? std::strlen(a) + 1 : max_length;
  if (!case_insensitive) return CompareTerminated(a, b, count);
  // The copies run to each text's terminator even when max_length is set, so both texts must be
  // terminated here. The limit applies only to the comparison afterwards.
  std::string upper_a(a);
  std::string upper_b(b);
  platform::Cp1252UpperCase(upper_a);
  platform::Cp1252UpperCase(upper_b);
  return CompareTerminated(upper_a.c_str(), upper_b.c_str(), count);
}

void LocaleUpperCase(int32_t locale, char* text) {
  if (locale == 0) {
    platform::Cp1252UpperCase(text);
  } else {
    platform::LocaleCaseMapCp1252(static_cast<uint32_t>(locale), true, text, std::strlen(text));
  }
}

void LocaleLowerCase(int32_t locale, char* text) {
  if (locale == 0) {
    platform::Cp1252LowerCase(text);
  } else {
    platform::LocaleCaseMapCp1252(static_cast<uint32_t>(locale), false, text, std::strlen(text));
  }
}

void LocaleUpperCase(int32_t locale, std::string& text) {
  if (locale == 0) {
    platform::Cp1252UpperCase(text);
  } else {
    // Maps the whole size, so a zero byte inside the string does not end the mapping as it does in
    // the char* form.
    platform::LocaleCaseMapCp1252(static_cast<uint32_t>(locale), true, text.data(), text.size());
  }
}

void LocaleLowerCase(int32_t locale, std::string& text) {
  if (locale == 0) {
    platform::Cp1252LowerCase(text);
  } else {
    platform::LocaleCaseMapCp1252(static_cast<uint32_t>(locale), false, text.data(), text.size());
  }
}

int CompareShortText(std::string_view a, std::string_view b) {
  // The order depends on the user's settings, so it can differ from one machine to another.
  const int result = platform::CollateCp1252(platform::UserDefaultLocaleId(),
                                             platform::kNormIgnoreCase | platform::kSortStringSort, a, b);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

}  // namespace cairn
