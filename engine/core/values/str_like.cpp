#include "engine/core/values/str_like.h"

#include "engine/core/values/locale_compare.h"
#include "platform/locale/cp1252.h"

namespace cairn {
namespace {

bool OnlyPercents(const char* p) {
  for (; *p != '\0'; ++p) {
    if (*p != '%') return false;
  }
  return true;
}

bool SameCharIgnoringCase(char a, char b) {
  return platform::Cp1252UpperChar(static_cast<uint8_t>(a)) == platform::Cp1252UpperChar(static_cast<uint8_t>(b));
}

}  // namespace

void NextCharPos(int32_t /*locale*/, const char*& position) { ++position; }

int CompareCharsMBCS(int32_t locale, const char* a, const char* b) {
  return LocaleCompareChars(static_cast<uint16_t>(locale), *a, *b);
}

int CompareCharsLocale(int32_t locale, char a, char b) { return LocaleCompareChars(locale, a, b); }

bool StrLike(int32_t locale, const char* text, const char* pattern, char escape) {
  const char* t = text;
  const char* p = pattern;
  // The last "%" seen and the text position it was tried at; backtracking goes there.
  const char* saved_t = nullptr;
  const char* saved_p = nullptr;

  while (!(p[0] == '%' && p[1] == '\0')) {
    bool matched = false;
    if (*t == '\0') {
      if (*p == '\0') return true;
      // A rest made only of "%" matches the empty rest of the text.
      if (escape != '%' && OnlyPercents(p)) return true;
    } else {
      bool literal = false;
      if (escape != '\0' && *p == escape) {
        NextCharPos(locale, p);
        literal = true;
      } else if (*p == '%') {
        saved_t = t;
        saved_p = p;
        NextCharPos(locale, p);
        continue;
      }
      // Never step past the pattern's terminator, whatever the locale finds equal to it.
      if (*p != '\0' && ((!literal && *p == '_') || CompareCharsMBCS(locale, t, p) == 0)) {
        NextCharPos(locale, t);
        NextCharPos(locale, p);
        matched = true;
      }
    }
    if (matched) continue;
    if (saved_p == nullptr) return false;
    p = saved_p;
    t = saved_t;
    saved_p = nullptr;
    NextCharPos(locale, t);
  }
  return true;
}

bool MatchesPattern(std::string_view text, std::string_view mask) {
  size_t t = 0;
  size_t m = 0;
  size_t star = std::string_view::npos;  // position of the last "*" in the mask
  size_t star_t = 0;                     // text position that "*" has taken up to
  while (t < text.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      star_t = t;
    } else if (m < mask.size() && SameCharIgnoringCase(text[t], mask[m])) {
      ++t;
      ++m;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace cairn
