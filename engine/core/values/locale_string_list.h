// A sorted list of texts compared under a Windows locale (0 = byte order), case-insensitively,
// that ignores duplicates, with searches for wildcard items ("ab*") and for prefixes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cairn {

class TLocaleStringList {
 public:
  TLocaleStringList() = default;

  int32_t GetLocaleID() const { return locale_id_; }
  // Changing the locale sorts the items again under the new one, so searches stay valid.
  void SetLocaleID(int32_t locale_id);

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::string& operator[](int32_t index) const { return items_[static_cast<size_t>(index)]; }
  const std::string& Strings(int32_t index) const { return (*this)[index]; }
  const std::vector<std::string>& Items() const { return items_; }

  // Inserts the text at its sorted place and returns its index; a text that is already
  // present (equal under the locale, ignoring case) adds nothing and gives the index found.
  int32_t Add(const std::string& text);
  void Delete(int32_t index);
  void Clear() { items_.clear(); }
  // Index of the text, or -1.
  int32_t IndexOf(const std::string& text) const;

  void Sort();

  // Binary search over the whole list. True with index = the item found; otherwise false
  // with index = the insertion position.
  bool Find(const std::string& text, int32_t& index) const;
  // As Find, but an item ending in "*" matches every text that begins with its other
  // characters (compared over the item's length - 1).
  bool FindWildcard(const std::string& text, int32_t& index) const;
  // As Find, comparing only the first `length` characters and starting the search at the
  // index passed in.
  bool FindPrefix(const std::string& text, int32_t& index, uint16_t length) const;

 private:
  template <typename Compare>
  bool Search(int32_t low, const Compare& compare, int32_t& index) const;

  std::vector<std::string> items_;
  int32_t locale_id_ = 0;
};

// True when both lists are absent, or both present with equal counts and items that are
// equal position by position under the locale, ignoring case; false when only one is absent.
bool SameLocaleStringLists(int32_t locale, const TLocaleStringList* a, const TLocaleStringList* b);

}  // namespace cairn
