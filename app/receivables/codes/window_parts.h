// Parts the receivables windows repeat: a list report whose notes print whole.
#pragma once

#include <string>

#include "app/kit/reports/report_design.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// Previews the report of `design` as PrintList does (over the view of the list's table `list`;
// none: the design's query), the detail text of `stretching_field` word-wrapped and the line
// growing to hold all of it.
void PrintStretching(ApplicationContext& context, ReportDesign design, const std::string& stretching_field,
                     const cairn::TCairnTable* list);

}  // namespace kestal
