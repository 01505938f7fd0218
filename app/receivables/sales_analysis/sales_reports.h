// The sales reports: the nine reports "Sales Reports" lists, the selection each takes and how it
// is written, and the sales invoice register as a definition (app/kit/core/report_definition.h).
//
// Selection: the register takes the posted invoices of one ledger period; every other report the
// posted lines of the year up to and including the period. Each selection a report offers and
// that is chosen (salesman, customer, item type, item, in that order) adds its condition to the
// query's selection line and its name to one of the report's two heading lines, five blanks
// apart; an option the report does not offer is never applied. Only numbers chosen from lists
// and the year and period read by the kit's period box are written into the SQL.
//
// Register: one line per posted invoice in number order: the subtotal (the amount less its two
// taxes), its domestic value, the two taxes and the total. A tax is its rate of the first taxable
// bucket under the tax's code, to the cent, half away from zero (no bucket: 0). The domestic
// subtotal follows the postings' one rule (rates 0 and 1 are the home currency). The summary
// totals the domestic subtotals, then prints one line per tax and rate in the order they first
// appear ("GST @ 7.5%   1,250.00"; a rate of 0 without " @ "), however many there are; where the
// invoices are in more than one currency, a tax's amounts are totalled per currency, each line
// naming its currency, since amounts of unlike money are never one figure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "platform/dataset/variant.h"

namespace kestal {

enum class SalesReport {
  kInvoiceRegister,
  kByType,
  kByTypeItem,
  kByTypeItemCustomer,
  kByCustomer,
  kByCustomerTypeItem,
  kBySalesman,
  kByCustomerType,
  kByCustomerTypeCustomer,
};

// Where a chosen selection is named: not offered, the first heading line or the second.
enum class SalesHeading { kNone, kFirst, kSecond };

struct SalesReportEntry {
  SalesReport report;
  std::string caption;
  // By selection: salesman, customer, item type, item.
  SalesHeading salesman = SalesHeading::kNone, customer = SalesHeading::kNone, item_type = SalesHeading::kNone,
               item = SalesHeading::kNone;
};
// The nine reports in the list's order.
const std::vector<SalesReportEntry>& SalesReportEntries();
const SalesReportEntry& SalesReportEntryOf(SalesReport report);

struct SalesChoice {
  int32_t id = 0;  // 0: none chosen
  std::string name = {};
};
struct SalesReportOptions {
  int32_t year = 0;
  int32_t period = 0;
  SalesChoice salesman = {}, customer = {}, item_type = {}, item = {};
};

// The selection line and the headings a report's options give.
struct SalesSelection {
  std::string where{};
  std::string heading1{}, heading2{};
  std::string period_label{};   // "Period: 03/2024"
  std::string period_column{};  // "------- Period 03/2024 ------"
};
SalesSelection SalesSelectionOf(SalesReport report, const SalesReportOptions& options);

// ---- The register.

struct SalesTaxBucket {
  std::string code;
  platform::Currency amount = 0;
};
// The tax at `rate` percent of the first bucket under `code` (none: 0).
platform::Currency TaxOfBuckets(const std::string& code, double rate, const std::vector<SalesTaxBucket>& buckets);
// "7.5", "7": the rate as its shortest decimal text.
std::string RateText(double rate);

// The register's tax totals: one per tax, rate (and currency), in the order they first come.
class RegisterTaxTotals {
 public:
  void Add(int32_t tax_id, double rate, int32_t currency_id, platform::Currency amount);
  // One line per total; the currency named only when totals of more than one currency are held.
  std::vector<std::string> Lines(const std::map<int32_t, std::string>& tax_descriptions,
                                 const std::map<int32_t, std::string>& currency_names) const;
  bool Empty() const { return totals_.empty(); }

 private:
  struct Total {
    int32_t tax_id;
    double rate;
    int32_t currency_id;
    platform::Currency amount;
  };
  std::vector<Total> totals_;
};

// ---- The sales-by reports: the posted lines of the year up to the period, grouped by the
// report's keys, each group's footer and the summary with the quantity and domestic amount of
// the period and of the year to date. A line's amount is its price times its quantity to the
// cent; its domestic amount follows the postings' one rule. In the two three-level reports the
// middle group's totals print only under two or more of the inner groups, and the type name
// beside a customer's first item of each type only.

// A line's amount: price × quantity to the cent, half away from zero.
platform::Currency LineExtension(platform::Currency unit_price, double quantity);
std::string SalesBySql(SalesReport report, const SalesReportOptions& options);
ReportDefinition SalesByDefinition(SalesReport report, const SalesReportOptions& options);

std::string SalesInvoiceRegisterSql(const SalesReportOptions& options);
ReportDefinition SalesInvoiceRegisterDefinition(ApplicationContext& context, const SalesReportOptions& options);

}  // namespace kestal
