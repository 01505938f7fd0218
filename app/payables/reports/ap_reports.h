// The payables reports as definitions (app/kit/core/report_definition.h): the open payables and
// the AP history, each read by one query whose selection the options write.
//
// Open payables: every invoice with an amount owing (posted or not), by vendor. A vendor's owing
// is also counted in the home currency by the postings' one rule: rates 0 and 1 are the home
// currency and leave an amount as it is, any other rate converts it to the cent, half away from
// zero. Only a vendor in a foreign currency prints its "Vendor Total (Domestic):" line; the
// report's total is the domestic one, captioned "Report Total (Domestic):" once a foreign vendor
// printed, and a note under it says that rates 0 and 1 count as the home currency.
//
// AP history: the invoices and cheques of one ledger period, by vendor, invoices first; two rows
// alike in every column both count. The summary counts and totals the invoices and the cheques
// ("2 invoices   1,250.00", or "0 invoices" with none); where more than one currency is present,
// one pair of lines per currency, named, since amounts of unlike money are never one figure.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/report_definition.h"
#include "platform/locale/number_text.h"

namespace kestal {

struct APReportOptions {
  int32_t currency_id = 0;  // 0: every currency
  std::string currency_name = {};
  int32_t vendor_id = 0;  // 0: every vendor
  std::string vendor_name = {};
  int32_t year = 0;  // the history's period
  int32_t period = 0;
};

// The queries with the options' selection written in; keys and the period only as integers.
std::string OpenPayablesSql(const APReportOptions& options);
std::string APHistorySql(const APReportOptions& options);
// What an open invoice shows beside its stored values: its owing in the home currency, "Not
// Posted" or nothing, whether its vendor's currency is foreign, and whether a foreign vendor came
// up so far (`foreign_seen` up to the one before).
struct OpenPayable {
  platform::Currency domestic = 0;
  std::string not_posted = {};
  bool foreign = false;
  bool foreign_seen = false;
};
OpenPayable OpenPayableOf(platform::Currency owing, double rate, bool posted, bool foreign_seen);

// "2 invoices   1,250.00"; "0 invoices" without a total.
std::string APCountLabel(int64_t count, const char* what, platform::Currency total);

ReportDefinition OpenPayablesDefinition(const APReportOptions& options);
ReportDefinition APHistoryDefinition(const APReportOptions& options);

}  // namespace kestal
