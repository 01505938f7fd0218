/*
 * Compares names through one case fold, which NameLess and SameName share, and picks a user's
 * rights from a list of patterns kept in that order.
 */
#include "engine/server/configuration/configuration_data.h"

#include <algorithm>
#include <cctype>

#include "engine/core/values/str_like.h"

namespace cairn {
namespace {

// The cast comes first because std::tolower is undefined for negative char values other than EOF.
unsigned char Folded(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool NameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Folded(x) < Folded(y); });
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Folded(x) == Folded(y); });
}

int32_t RightsOf(const NameMap<int32_t>& users, std::string_view user) {
  const auto exact = users.find(user);
  if (exact != users.end()) return exact->second;
  const NameMap<int32_t>::value_type* best = nullptr;
  for (const auto& entry : users) {
    if (!MatchesPattern(user, entry.first)) continue;
    // Only a strictly longer pattern replaces the best: for "bob", "b*" beats "*".
    if (best == nullptr || entry.first.size() > best->first.size()) best = &entry;
  }
  return best == nullptr ? 0 : best->second;
}

}  // namespace cairn
