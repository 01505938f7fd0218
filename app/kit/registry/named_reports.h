// Reports one module previews for another by name: the module that owns a report registers how
// it is previewed with a selection written by the caller, and the caller finds it by that name,
// never naming the owner's classes. A caller offers such a report only while it is registered.
//
// The selection is text the caller built from keys it formatted as integers: the label printed
// under the report's title, and a condition the report appends to each of its WHERE lines
// (" AND (I.ItemTypeID = 3)"; empty: none).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestal {

class ApplicationContext;

struct NamedReportSelection {
  std::string label = {};
  std::string condition = {};
};

// Makes the report with the selection, opens its data and previews it; returns when the preview
// closes. Failures are raised to the caller.
using NamedReportPreview = std::function<void(ApplicationContext& context, const NamedReportSelection& selection)>;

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
