// A report's records read from the company: the master records from its source (a table read
// in an index's order, or a query with its parameters), and for each the sub-detail's records
// (its table ranged on its index to the master's link values), each record's stored values
// read and its calculated ones set by the source's calculation. Tables are read anew unless the
// session detects changes strictly. Money fields read as exact currency values.
#pragma once

#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/kit/core/report_rows.h"

namespace kestal {

std::vector<ReportRecord> ReadRecords(ApplicationContext& context, const ReportDefinition& definition);

// The rows the report prints over the company's records now.
ReportRows ComputeRows(ApplicationContext& context, const ReportDefinition& definition);

}  // namespace kestal
