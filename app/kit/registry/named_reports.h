// Reports one module previews for another by name: the module that owns a report registers how
// it is previewed for the options a caller chose, and the caller finds it by that name, never
// naming the owner's classes. A caller offers such a report only while it is registered.
//
// The options are keys with their labels' words (core/report_options.h; a key of 0 is no
// choice), so no SQL text passes from one module to another: the owner writes its own conditions
// from the keys as integers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/report_options.h"

namespace kestal {

class ApplicationContext;

// "Quantity Available", which the sales orders own: its options are the item type ("ItemTypeID",
// "Type: ") and the item ("ItemID", "Item: ").
inline constexpr char kQuantityAvailableReport[] = "Quantity Available";

// Makes the report for the options, opens its data and previews it; returns when the preview
// closes. Failures are raised to the caller.
using NamedReportPreview = std::function<void(ApplicationContext& context, const std::vector<ChosenOption>& options)>;

class NamedReports {
 public:
  // A second registration of a name replaces the first.
  void Add(std::string name, NamedReportPreview preview);
  // The report registered under `name`, or nullptr.
  const NamedReportPreview* Find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, NamedReportPreview>> reports_;
};

}  // namespace kestal
