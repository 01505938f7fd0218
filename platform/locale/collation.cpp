/*
 * Compares and ranks Windows-1252 texts by the rules of a locale through ICU, and maps their case.
 * A locale id and flags lead to an ICU collator or a 256-entry table, built on first use and kept
 * in one process-wide cache behind a mutex. An id that yields nothing is cached as null, so the
 * attempt is not repeated. Collator and rank lookups first try the calling thread's last result,
 * which needs no lock.
 */
#include "platform/locale/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "platform/locale/cp1252.h"
#include "platform/locale/locale_ids.h"

namespace platform {
namespace {

// Other flag bits are masked out of the cache key, so calls that differ only in those share one
// entry.
constexpr uint32_t kKnownFlags = kNormIgnoreCase | kNormIgnoreNonSpace | kSortStringSort;

std::unique_ptr<icu::Collator> MakeCollator(uint32_t lcid, uint32_t flags) {
  const LocaleIdEntry* entry = FindLocaleId(lcid);
  if (entry == nullptr || !IsValidLocaleId(lcid)) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(entry->icu_locale), status));
  if (U_FAILURE(status) || collator == nullptr) return nullptr;

  const bool ignore_case = (flags & kNormIgnoreCase) != 0;
  const bool ignore_nonspace = (flags & kNormIgnoreNonSpace) != 0;
  // Primary strength drops accents and case together, and the separate case level brings case
  // back. With only kNormIgnoreNonSpace set, e and é are therefore equal while e and E still
  // differ.
  if (ignore_nonspace) {
    collator->setAttribute(UCOL_STRENGTH, UCOL_PRIMARY, status);
    collator->setAttribute(UCOL_CASE_LEVEL, ignore_case ? UCOL_OFF : UCOL_ON, status);
  } else {
    // Secondary strength keeps accents and drops case; tertiary keeps both.
    collator->setAttribute(UCOL_STRENGTH, ignore_case ? UCOL_SECONDARY : UCOL_TERTIARY, status);
    collator->setAttribute(UCOL_CASE_LEVEL, UCOL_OFF, status);
  }
  // Punctuation always counts as characters; see the header for word sort.
  collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  // ICU setters do nothing once status holds a failure, so this one check covers all of them.
  if (U_FAILURE(status)) return nullptr;
  return collator;
}

struct CollationCache {
  // Guards all three maps. It is not recursive, so code that holds it must not call a function
  // that locks it again.
  std::mutex mutex;
  // Entries are never removed, so pointers handed out stay valid for the process.
  std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<icu::Collator>> collators;
  std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<std::array<uint16_t, 256>>> ranks;
  std::map<std::pair<uint32_t, bool>, std::unique_ptr<std::array<uint8_t, 256>>> case_maps;
};

CollationCache& Cache() {
  static CollationCache cache;
  return cache;
}

// The caller must hold cache.mutex. The result is null when no collator can be made for the id.
const icu::Collator* GetCollatorLocked(CollationCache& cache, uint32_t lcid, uint32_t flags) {
  const auto key = std::make_pair(lcid, flags & kKnownFlags);
  auto it = cache.collators.find(key);
  if (it == cache.collators.end()) it = cache.collators.emplace(key, MakeCollator(lcid, key.second)).first;
  return it->second.get();
}

// The last lookup of each thread, so that repeated comparisons under one locale (a sort, an
// index search) do not take the cache lock. Cache entries live for the process.
template <typename T>
struct LastLookup {
  // Without this flag a first lookup with id 0 and flags 0 would match the untouched entry and
  // return null without asking the cache.
  bool valid = false;
  uint32_t lcid = 0;
  uint32_t flags = 0;
  const T* value = nullptr;
};

const icu::Collator* GetCollator(uint32_t lcid, uint32_t flags) {
  thread_local LastLookup<icu::Collator> last;
  // Flags are compared unmasked here; a difference in unknown bits costs only a trip to the cache,
  // which returns the same collator.
  if (last.valid && last.lcid == lcid && last.flags == flags) return last.value;
  CollationCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.mutex);
  last = {true, lcid, flags, GetCollatorLocked(cache, lcid, flags)};
  return last.value;
}

// Widens Windows-1252 bytes into UTF-16, on the stack for the short texts that are the rule.
class WideText {
 public:
  explicit WideText(std::string_view text) {
    // Must come before data(), which picks the buffer by whether heap_ is empty. A text of 256
    // bytes still fits inline; one of 257 goes to the heap. Each byte becomes one UTF-16 unit, so
    // the byte count is also the length.
    if (text.size() > kInline) heap_.resize(text.size());
    char16_t* out = data();
    for (size_t i = 0; i < text.size(); ++i) out[i] = Cp1252ToUnicode(static_cast<uint8_t>(text[i]));
    length_ = static_cast<int32_t>(text.size());
  }
  char16_t* data() { return heap_.empty() ? inline_ : heap_.data(); }
  int32_t length() const { return length_; }

 private:
  static constexpr size_t kInline = 256;
  char16_t inline_[kInline];
  std::vector<char16_t> heap_;
  int32_t length_ = 0;
};

int Compare(const icu::Collator& collator, std::string_view a, std::string_view b) {
  WideText wa(a);
  WideText wb(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result = collator.compare(wa.data(), wa.length(), wb.data(), wb.length(), status);
  if (U_FAILURE(status)) return kCompareFailed;
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string VersionText(const UVersionInfo version) {
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}

// Looks up or builds the ranks of a locale under the cache lock.
const std::array<uint16_t, 256>* FindCharRanks(uint32_t lcid, uint32_t flags);

}  // namespace

int CollateCp1252(uint32_t lcid, uint32_t flags, std::string_view a, std::string_view b) {
  const icu::Collator* collator = GetCollator(lcid, flags);
  if (collator == nullptr) return kCompareFailed;
  return Compare(*collator, a, b);
}

// Gives each byte value a rank, so that single characters can be ordered by comparing numbers;
// equal ranks mean the collator sees no difference. Longer texts cannot in general be ordered rank
// by rank, because collation weighs base letters over the whole text before accents. Null when the
// locale has no collator.
const std::array<uint16_t, 256>* CollationCharRanks(uint32_t lcid, uint32_t flags) {
  thread_local LastLookup<std::array<uint16_t, 256>> last;
  if (last.valid && last.lcid == lcid && last.flags == flags) return last.value;
  last = {true, lcid, flags, FindCharRanks(lcid, flags)};
  return last.value;
}

namespace {

const std::array<uint16_t, 256>* FindCharRanks(uint32_t lcid, uint32_t flags) {
  CollationCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.mutex);
  const auto key = std::make_pair(lcid, flags & kKnownFlags);
  if (auto it = cache.ranks.find(key); it != cache.ranks.end()) return it->second.get();

  // The lock is already held, so this must be the Locked variant; GetCollator would lock the same
  // mutex again.
  const icu::Collator* collator = GetCollatorLocked(cache, lcid, flags);
  std::unique_ptr<std::array<uint16_t, 256>> ranks;
  if (collator != nullptr) {
    std::array<char, 256> order;
    // Where char is signed, values above 127 wrap to negative ones. All 256 bytes still occur
    // once, and the cast to uint8_t below restores the index.
    std::iota(order.begin(), order.end(), 0);
    // Takes a reference because the view points at the character itself; a copy would be gone when
    // the lambda returns.
    auto one = [](const char& c) { return std::string_view(&c, 1); };
    std::stable_sort(order.begin(), order.end(),
                     [&](const char& x, const char& y) { return Compare(*collator, one(x), one(y)) < 0; });
    ranks = std::make_unique<std::array<uint16_t, 256>>();
    uint16_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      // Sorting puts equal characters side by side, so comparing with the predecessor is enough.
      // If a, A and b came first and case were ignored, their ranks would be 0, 0 and 1.
      if (i > 0 && Compare(*collator, one(order[i - 1]), one(order[i])) != 0) ++rank;
      (*ranks)[static_cast<uint8_t>(order[i])] = rank;
    }
  }
  return cache.ranks.emplace(key, std::move(ranks)).first->second.get();
}

}  // namespace

// Empty when the id has no collator. A changed text is a sign that an order saved earlier, such as
// that of an index, may no longer match.
std::string CollatorVersion(uint32_t lcid) {
  const icu::Collator* collator = GetCollator(lcid, kNormIgnoreNonSpace | kSortStringSort);
  if (collator == nullptr) return {};
  UVersionInfo version;
  collator->getVersion(version);
  return VersionText(version);
}

std::string IcuVersion() {
  UVersionInfo version;
  u_getVersion(version);
  return VersionText(version);
}

// This lookup takes the lock on each call. Entries are never removed, so a caller with many texts
// can keep the pointer.
const std::array<uint8_t, 256>* CaseMapTable(uint32_t lcid, bool upper) {
  CollationCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.mutex);
  const auto key = std::make_pair(lcid, upper);
  if (auto it = cache.case_maps.find(key); it != cache.case_maps.end()) return it->second.get();

  std::unique_ptr<std::array<uint8_t, 256>> table;
  const LocaleIdEntry* entry = FindLocaleId(lcid);
  if (entry != nullptr && IsValidLocaleId(lcid)) {
    const icu::Locale locale(entry->icu_locale);
    table = std::make_unique<std::array<uint8_t, 256>>();
    for (int b = 0; b < 256; ++b) {
      icu::UnicodeString text(static_cast<UChar>(Cp1252ToUnicode(static_cast<uint8_t>(b))));
      if (upper) {
        text.toUpper(locale);
      } else {
        text.toLower(locale);
      }
      // A byte maps to itself when the result is not exactly one UTF-16 unit or has no
      // Windows-1252 form. The capital of ß is SS, two characters, so ß stays; under Turkish rules
      // i becomes a dotted capital that the code page lacks, so i stays too.
      uint8_t mapped;
      (*table)[b] = text.length() == 1 && UnicodeToCp1252(text.charAt(0), mapped) ? mapped : static_cast<uint8_t>(b);
    }
  }
  return cache.case_maps.emplace(key, std::move(table)).first->second.get();
}

// Works in place, since each byte maps to exactly one byte and the length cannot change. When the
// id has no table the text is left untouched.
bool LocaleCaseMapCp1252(uint32_t lcid, bool upper, char* text, size_t length) {
  const std::array<uint8_t, 256>* table = CaseMapTable(lcid, upper);
  if (table == nullptr) return false;
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((*table)[static_cast<uint8_t>(text[i])]);
  return true;
}

}  // namespace platform
