// The receivables reports as definitions (app/kit/core/report_definition.h): the aged trial
// balance and the AR history, each read by one query whose selection the options write.
//
// Aged trial balance: every invoice with an amount owing (posted or not, whatever its date), by
// customer. An invoice's age is the as-of date less its date in days; its owing falls into one of
// four columns: "Current" up to 30 days (a later date too), "Over 30" up to 60, "Over 60" up to
// 90, "Over 90" beyond. The domestic amounts follow the postings' one rule (rates 0 and 1 are the
// home currency, any other rate converts to the cent, half away from zero), and only a customer in
// a foreign currency prints its "Customer Totals (Domestic):" line; the report's totals are the
// domestic ones, captioned "Report Totals (Domestic):" once a foreign customer printed. Min Owing
// and Min Days Old choose customers by all their open invoices (whatever currency or customer is
// chosen): a customer passes when its total owing reaches the minimum and its oldest open invoice
// is at least the minimum days old; a customer that does not pass prints nothing and adds to no
// total.
//
// Statements: one statement per customer with an amount owing, each on its own pages: the
// company's letterhead, "Statement" with the as-of date, the customer's number, name and address
// (the town line directly under the first address line when there is no second), its open
// invoices ("Invoice" or "Credit Note" where the invoice says nothing, the due date its date plus
// its net days), "Total:" with the owing in the customer's currency, named, and the customer's
// message. A later page repeats the heading with "Page " and the statement's page number.
// Without a customer chosen, only customers who take statements get one; Min Owing and Min Days
// Old choose customers as in the aged trial balance.
//
// AR history: the invoices and payments of one ledger period, by customer, invoices first; two
// rows alike in every column both count. The summary counts and totals the invoices and the
// cheques, one pair of lines per currency present, each block named by its currency ("Euros:"),
// since amounts of unlike money are never one figure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "platform/dataset/variant.h"

namespace kestal {

// ---- The rules, without the company.

// The as-of date less the invoice date, in whole days.
int32_t InvoiceAge(platform::DateTime invoice_date, platform::DateTime as_of);
// The column (1 to 4) an invoice of `age` days falls into.
int AgeColumn(int32_t age);

struct ARMinimums {
  platform::Currency owing = 0;  // 0: no minimum
  int32_t days = 0;              // 0: no minimum
};
// What a customer owes over all its open invoices.
struct CustomerOwing {
  platform::Currency total = 0;
  platform::DateTime oldest = 0;
};
bool CustomerPasses(const CustomerOwing& owing, const ARMinimums& minimums, platform::DateTime as_of);

// The largest Min Owing and Min Days Old.
inline constexpr platform::Currency kMaxMinOwing = 100000LL * 10000;
inline constexpr int32_t kMaxMinDays = 100;

// The typed options, each refusing (std::runtime_error with the message the user reads) what it
// cannot take; a text that is no number reads as 0. Min Owing: 0 to 100,000, to 1/10,000 ("Min
// Owing must be between 0 and 100,000.00"). Min Days Old: a whole number 0 to 100.
platform::Currency MinOwingFromText(std::string_view text);
int32_t MinDaysFromText(std::string_view text);
// The as-of date typed: what `parse` (the program's typed-date rule) answers, a year from 1900 to
// 1949 moved a century later and one after 2050 a century earlier; where `parse` refuses, " 2/29/00",
// "02/29/00" and "29/02/00" (with the locale's date separator) are 29 February 2000, anything
// else the refusal of `parse`.
platform::DateTime AsOfDateFromText(std::string_view text,
                                    const std::function<platform::DateTime(std::string_view)>& parse);

// ---- The reports.

struct ARReportOptions {
  platform::DateTime as_of = 0;
  ARMinimums minimums = {};
  int32_t currency_id = 0;  // 0: every currency
  std::string currency_name = {};
  int32_t customer_id = 0;  // 0: every customer
  std::string customer_name = {};
  int32_t year = 0;
  int32_t period = 0;
};

// The queries with the options' selection written in.
std::string AgedTrialBalanceSql(const ARReportOptions& options);
std::string ARHistorySql(const ARReportOptions& options);
std::string StatementsSql(const ARReportOptions& options);
// The customer summary the minimums are tested on.
extern const char* const kCustomerOwingSql;

// The open amounts of every customer with an open invoice, by CustomerID.
std::map<int32_t, CustomerOwing> ReadCustomerOwing(ApplicationContext& context);

ReportDefinition AgedTrialBalanceDefinition(ApplicationContext& context, const ARReportOptions& options);
ReportDefinition ARHistoryDefinition(const ARReportOptions& options);
ReportDefinition StatementsDefinition(ApplicationContext& context, const ARReportOptions& options);

}  // namespace kestal
