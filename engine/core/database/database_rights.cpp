/*
 * Turns the gap between a RightsNeed and a user's rights word into one line of text, naming bits
 * through a table and joining the names.
 */
#include "engine/core/database/database_rights.h"

#include <array>
#include <vector>

namespace cairn {
namespace {

// Indexed by bit number, so the order must follow the values of DatabaseRight; a bit past the end
// gets no name.
constexpr std::array<const char*, 11> kRightNames = {"read", "insert", "update",   "delete", "create", "alter",
                                                     "drop", "rename", "maintain", "backup", "restore"};

std::vector<std::string> RightNames(int32_t rights) {
  std::vector<std::string> names;
  for (size_t bit = 0; bit < kRightNames.size(); ++bit) {
    if ((rights >> bit & 1) != 0) names.emplace_back(kRightNames[bit]);
  }
  return names;
}

}  // namespace

std::string MissingRightsText(RightsNeed need, int32_t rights) {
  std::vector<std::string> parts = RightNames(need.all & ~rights);
  // The whole group adds a single part, however many choices it names, so kWriteNeed against
  // rights 0 still reads "missing right:" in the singular.
  if (need.any != 0 && (rights & need.any) == 0) {
    const std::vector<std::string> choices = RightNames(need.any);
    std::string one = choices.size() > 1 ? "one of " : "";
    for (size_t i = 0; i < choices.size(); ++i) {
      if (i > 0) one += i + 1 == choices.size() ? " or " : ", ";
      one += choices[i];
    }
    parts.push_back(std::move(one));
  }
  if (parts.empty()) return {};
  std::string text = parts.size() == 1 ? "missing right: " : "missing rights: ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace cairn
