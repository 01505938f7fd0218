// What the opener hands a window: named values ("GLAccountID" = 12), and the face of a window
// that acts on them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dataset/variant.h"

namespace kestal {

class WindowArguments {
 public:
  WindowArguments() = default;
  WindowArguments(std::initializer_list<std::pair<std::string, platform::Variant>> values) : values_(values) {}

  bool Empty() const { return values_.empty(); }
  // The value of that name; Unassigned when none was given.
  platform::Variant Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, platform::Variant>>& Values() const { return values_; }

 private:
  std::vector<std::pair<std::string, platform::Variant>> values_;
};

// A window that acts on the arguments it is opened with.
class TakesArguments {
 public:
  virtual ~TakesArguments() = default;
  virtual void TakeArguments(const WindowArguments& arguments) = 0;
};

}  // namespace kestal
