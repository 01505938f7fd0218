// The documents of the sample company that more than one table shows: the items with their
// prices and sample costs, the customer invoices, the vendor invoices and the purchase orders.
// The invoice tables, the vouchers, the stock history and the balances are all written from
// these, so they cannot drift apart; the amounts a document states (an invoice's amount, a
// voucher's total) are kept as stated, and the tests recompute them from the lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/sample/sample_dates.h"
#include "app/sample/sample_value.h"

namespace kestal {

// A quantity in 1/10,000, so that extensions are exact.
struct Quantity {
  int64_t units = 0;
  double AsDouble() const { return static_cast<double>(units) / kMoneyScale; }
};
consteval Quantity operator""_qty(const char* digits) { return Quantity{detail::ParseMoneyLiteral(digits)}; }

// Quantity times price, to cents.
inline Money Extension(Quantity quantity, Money price) { return MultiplyToCents(price, quantity.units); }

struct SampleItem {
  int item_id = 0;
  const char* item_no = "";
  bool stock = false;  // of a type kept in stock
  Money unit_price;    // empty when zero and not priced
  bool priced = false;
  Money sample_cost;  // the cost the invoice vouchers use
  const char* tax_codes = "";
};
const std::vector<SampleItem>& SampleItems();
const SampleItem& SampleItemById(int item_id);

struct SampleAccount {
  int account_id = 0;
  const char* number = "";
  const char* name = "";
  int type = 0;  // 1 asset, 2 liability, 3 revenue, 4 expense, 5 equity
};
// The chart of accounts in key order.
const std::vector<SampleAccount>& SampleAccounts();
// The key of the ledger account with this number ("4000" is 34); throws for an unknown number.
int AccountId(const std::string& account_number);

// The taxes charged on a customer document: Tax1 "G" 7 % and Tax2 "P" 7 %, Tax1 alone, or none.
enum class SampleTaxes { kGAndP, kGAlone, kNone };
inline constexpr int64_t kTaxRatePercent = 7;

struct SaleLine {
  int seq = 0;
  int item_id = 0;
  Quantity quantity;
  Money unit_price;
  std::string tax_codes;
  std::string description;  // labor lines only
};

struct SaleInvoice {
  int invoice_id = 0;
  std::string invoice_no;
  int customer_id = 0;
  int warehouse_id = 0;
  std::string description;
  Day date;
  SamplePeriod period;
  Money amount;  // as stated
  SampleTaxes taxes = SampleTaxes::kNone;
  double disc_pc = 0;
  int disc_days = 0;
  int net_days = 0;
  std::string purchase_order_no;
  int currency_id = 1;
  int64_t exchange_rate = 0;  // in 1/10,000; 0 on domestic invoices
  std::vector<SaleLine> lines;
};
std::vector<SaleInvoice> SampleSaleInvoices(const SampleDates& dates);

// A taxable bucket: a tax code and the extensions of the lines carrying it.
struct TaxBucket {
  char code = ' ';
  Money amount;
};
// The buckets of lines in the order their codes first appear.
std::vector<TaxBucket> TaxBuckets(const std::vector<SaleLine>& lines);
// Tax1 and Tax2 of a document with these buckets.
Money TaxOfCode(const std::vector<TaxBucket>& buckets, char code);

struct DistributionLine {
  int account_id = 0;
  Money amount;
};

struct PurchaseInvoice {
  int invoice_id = 0;
  int vendor_id = 0;
  std::string invoice_no;
  std::string description;
  Day invoice_date;
  Day due_date;
  Money amount;  // as stated
  SamplePeriod period;
  int currency_id = 1;
  std::string purchase_order_no;
  std::vector<DistributionLine> lines;
};
std::vector<PurchaseInvoice> SamplePurchaseInvoices(const SampleDates& dates);

struct PurchaseOrderLine {
  int order_id = 0;
  int seq = 0;
  int vitem_id = 0;
  int item_id = 0;
  Quantity ordered;
  Quantity received;  // zero: nothing received, the field stays empty
  bool completed = false;
  Money unit_cost;
};
std::vector<PurchaseOrderLine> SamplePurchaseOrderLines();

// The rate of foreign currency 1 at the start of this month, which the second receipt's costs use.
inline constexpr int64_t kForeignOneRate = 15000;

}  // namespace kestal
