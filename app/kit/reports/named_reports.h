// Reports one module makes and another module's report window offers, by name: the purchase
// order reports window offers "Quantity Available", which the sales orders make. The module that
// makes a report registers it once, when the program starts (a second registration of a name
// replaces the first); a window asks whether the name is registered (to offer the report) and
// makes it for the options chosen, each a column, a key and its label's words
// (core/report_options.h; a key of 0 is no choice).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_options.h"
#include "app/kit/reports/report_selection.h"

namespace kestal {

// "Quantity Available": its options are the item type ("ItemTypeID") and the item ("ItemID").
inline constexpr char kQuantityAvailableReport[] = "Quantity Available";

using NamedReportMaker =
    std::function<std::unique_ptr<PreviewableReport>(ApplicationContext& context, const std::vector<ChosenOption>&)>;

void RegisterNamedReport(std::string name, NamedReportMaker make);
bool NamedReportRegistered(std::string_view name);
// The report registered as `name`, made for `options`; std::logic_error when none is.
std::unique_ptr<PreviewableReport> MakeNamedReport(std::string_view name, ApplicationContext& context,
                                                   const std::vector<ChosenOption>& options);

}  // namespace kestal
