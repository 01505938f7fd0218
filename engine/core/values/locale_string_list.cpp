/*
 * Keeps a vector of texts ordered by LocaleCompareText with case ignored, and looks texts up by
 * binary search over that order. The three find methods share Search and differ in the comparison
 * they hand it and in where they start. Add relies on Find both to detect an equal text and to
 * give the insertion place. The stored order and the searches have to use the same locale, which
 * is why a locale change sorts again.
 */
#include "engine/core/values/locale_string_list.h"

#include <algorithm>

#include "engine/core/values/locale_compare.h"

namespace cairn {

void TLocaleStringList::SetLocaleID(int32_t locale_id) {
  if (locale_id == locale_id_) return;
  locale_id_ = locale_id;
  // Sort reads locale_id_, so the new id has to be stored before this call.
  if (!items_.empty()) Sort();
}

// The comparison gives the item's order relative to the text, so a negative result moves the
// search right. After a match high is middle - 1 and low is middle, which ends the loop with index
// on the match. Without one, low ends at the insertion place: in {alpha, beta, betamax, gamma},
// "cherry" probes 1, 2 and 3 and ends at 3.
template <typename Compare>
bool TLocaleStringList::Search(int32_t low, const Compare& compare, int32_t& index) const {
  int32_t high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int result = compare(items_[static_cast<size_t>(middle)]);
    if (result < 0) {  // a failed comparison (-2) counts as less
      low = middle + 1;
    } else {
      high = middle - 1;
      if (result == 0) {
        found = true;
        low = middle;  // duplicates are never kept: the first match is the item
      }
    }
  }
  index = low;
  return found;
}

bool TLocaleStringList::Find(const std::string& text, int32_t& index) const {
  return Search(
      0, [&](const std::string& item) { return LocaleCompareText(locale_id_, item.c_str(), text.c_str(), true, 0); },
      index);
}

bool TLocaleStringList::FindWildcard(const std::string& text, int32_t& index) const {
  return Search(
      0,
      [&](const std::string& item) {
        // For the item "ab*" the length is 2, so "abc" matches on its first two characters; an
        // item without the star passes 0 and is compared whole.
        const uint16_t length =
            !item.empty() && item.back() == '*' ? static_cast<uint16_t>(item.size() - 1) : uint16_t{0};
        return LocaleCompareText(locale_id_, item.c_str(), text.c_str(), true, length);
      },
      index);
}

// The index is both input and output: its clamped value is copied into low before Search
// overwrites it. With 4 items, 99 becomes 4, the loop does not run, and the result is false with
// index 4.
bool TLocaleStringList::FindPrefix(const std::string& text, int32_t& index, uint16_t length) const {
  return Search(
      std::clamp(index, 0, Count()),
      [&](const std::string& item) { return LocaleCompareText(locale_id_, item.c_str(), text.c_str(), true, length); },
      index);
}

int32_t TLocaleStringList::Add(const std::string& text) {
  int32_t index;
  if (Find(text, index)) return index;
  // Inserting at the place Find gave keeps the order without a sort; indexes at or after it shift
  // up by one.
  items_.insert(items_.begin() + index, text);
  return index;
}

void TLocaleStringList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

int32_t TLocaleStringList::IndexOf(const std::string& text) const {
  // Needs no initial value, because Search sets the index whether or not it finds the text.
  int32_t index;
  return Find(text, index) ? index : -1;
}

void TLocaleStringList::Sort() {
  // Stable sort: a failed comparison is not a strict order, and must not break the sort.
  std::stable_sort(items_.begin(), items_.end(), [&](const std::string& a, const std::string& b) {
    return LocaleCompareText(locale_id_, a.c_str(), b.c_str(), true, 0) < 0;
  });
}

bool SameLocaleStringLists(int32_t locale, const TLocaleStringList* a, const TLocaleStringList* b) {
  // With at least one pointer null, a == b holds only when both are.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Count() != b->Count()) return false;
  for (int32_t i = 0; i < a->Count(); ++i) {
    // The failure value -2 is also non-zero, so items that cannot be compared count as different.
    if (LocaleCompareText(locale, (*a)[i].c_str(), (*b)[i].c_str(), true, 0) != 0) return false;
  }
  return true;
}

}  // namespace cairn
