// The sample journal vouchers: the opening voucher, one voucher per posted invoice and last
// month's month-end vouchers, all unposted. The invoice vouchers are made from the invoices'
// lines; each voucher keeps the total its list states, which the tests hold against its lines.
#include <string>
#include <vector>

#include "app/sample/sample_documents.h"
#include "app/sample/sample_rows.h"

namespace kestal {

namespace {

// Builds the journal vouchers in memory, then writes each as one JV row and its JVDet rows.
// SampleVouchers turns purchase and sale invoices into vouchers through PayablesVoucher and
// ReceivablesVoucher, and mixes in ledger vouchers with listed amounts. A voucher's position in
// that vector becomes its JVID, so the order of the push_back calls is part of the data. Line
// amounts are signed, debits positive and credits negative, and a line holds the id of its
// account, not the account number.
struct VoucherLine {
  int account_id;
  Money amount;
};

// The builders below fill the leading fields by position, from period to amount and sometimes
// auto_reverse, so the order of these members must not change.
struct Voucher {
  SamplePeriod period{};
  Day date{};
  const char* source = "GL";
  const char* type = "JV";
  std::string description{};
  // This is the debit side, not the sum of all lines, which is zero in a balanced voucher. For
  // voucher 3 it is 200.00 + 1695.00 + 3499.80 = 5394.80.
  Money amount{};  // as stated
  // Set on the two month-end currency conversion vouchers only.
  bool auto_reverse = false;
  // In the four links -1 means no link, because 0 is a usable key.
  int vendor_id = -1;
  int ap_invoice_id = -1;
  int customer_id = -1;
  int ar_invoice_id = -1;
  std::vector<VoucherLine> lines{};
};

// Turns account numbers into line entries, keeping order and repeats: an account listed twice,
// such as 9020 in the opening voucher, gives two lines.
std::vector<VoucherLine> Lines(std::vector<std::pair<const char*, Money>> by_number) {
  std::vector<VoucherLine> lines;
  for (const auto& [number, amount] : by_number) lines.push_back({AccountId(number), amount});
  return lines;
}

// Currency 1 is the company's own. Any id other than 1 or 2 falls through to the third currency's
// account, so a further currency needs its own case here and in the functions below.
const char* PayablesAccount(int currency_id) { return currency_id == 1 ? "2110" : currency_id == 2 ? "2120" : "2130"; }
const char* ReceivablesAccount(int currency_id) {
  return currency_id == 1 ? "1110" : currency_id == 2 ? "1120" : "1130";
}
// Meant for foreign currencies only: currency 1 would get 9021, so both callers check for it
// first.
const char* GainLossAccount(int currency_id) { return currency_id == 2 ? "9020" : "9021"; }
// A foreign currency's rate at the month the vouchers convert at (1.5 and 2.2), in 1/10,000.
int64_t CurrencyRate(int currency_id) { return currency_id == 2 ? 15000 : 22000; }

Voucher PayablesVoucher(const PurchaseInvoice& invoice, Money stated) {
  Voucher voucher{invoice.period, invoice.invoice_date, "AP", "Inv", "AP Invoice " + invoice.invoice_no, stated};
  voucher.vendor_id = invoice.vendor_id;
  voucher.ap_invoice_id = invoice.invoice_id;
  // The lines are copied as they stand, so the voucher balances only if they add up to the invoice
  // amount.
  if (invoice.currency_id == 1) {
    for (const DistributionLine& line : invoice.lines) voucher.lines.push_back({line.account_id, line.amount});
    voucher.lines.push_back({AccountId(PayablesAccount(1)), -invoice.amount});
    return voucher;
  }
  // A foreign invoice: the distribution converted to the company's currency, the payable in the
  // invoice's currency, the difference to exchange.
  Money converted;
  for (const DistributionLine& line : invoice.lines) {
    // Each line is rounded to cents by itself and the rounded values are summed. Converting the
    // invoice total instead could differ by a cent and leave the voucher out of balance.
    Money line_converted = MultiplyToCents(line.amount, CurrencyRate(invoice.currency_id));
    voucher.lines.push_back({line.account_id, line_converted});
    converted += line_converted;
  }
  voucher.lines.push_back({AccountId(PayablesAccount(invoice.currency_id)), -invoice.amount});
  // Closes the voucher to zero whatever the rounding did. For 6267.60 at 1.5 the lines are
  // 9401.40, -6267.60 and 6267.60 - 9401.40 = -3133.80.
  voucher.lines.push_back({AccountId(GainLossAccount(invoice.currency_id)), invoice.amount - converted});
  return voucher;
}

// The lines come out as sale, cost and stock for each invoice line, then taxes, receivable and
// exchange. The tests compare this order.
Voucher ReceivablesVoucher(const SaleInvoice& invoice, Money stated) {
  Voucher voucher{invoice.period, invoice.date, "AR", "Inv", "AR Invoice " + invoice.invoice_no, stated};
  voucher.customer_id = invoice.customer_id;
  voucher.ar_invoice_id = invoice.invoice_id;
  const bool foreign = invoice.currency_id != 1;
  Money converted;
  for (const SaleLine& line : invoice.lines) {
    Money sale = Extension(line.quantity, line.unit_price);
    // Sales use the rate held on the invoice, while purchases take theirs from CurrencyRate.
    if (foreign) sale = MultiplyToCents(sale, invoice.exchange_rate);
    converted += sale;
    voucher.lines.push_back({AccountId("4000"), -sale});
    const SampleItem& item = SampleItemById(line.item_id);
    // An item that is not stocked has no cost to move, so it gives the sale line alone.
    if (item.stock) {
      // The cost is not converted. Its two lines cancel out, so they never affect the balance.
      const Money cost = Extension(line.quantity, item.sample_cost);
      voucher.lines.push_back({AccountId("5000"), cost});
      voucher.lines.push_back({AccountId("1200"), -cost});
    }
  }
  const std::vector<TaxBucket> buckets = TaxBuckets(invoice.lines);
  // Any setting but kNone posts the G tax, and kGAndP adds the P tax as a second line.
  if (invoice.taxes != SampleTaxes::kNone) voucher.lines.push_back({AccountId("2040"), -TaxOfCode(buckets, 'G')});
  if (invoice.taxes == SampleTaxes::kGAndP) voucher.lines.push_back({AccountId("2041"), -TaxOfCode(buckets, 'P')});
  voucher.lines.push_back({AccountId(ReceivablesAccount(invoice.currency_id)), invoice.amount});
  // The sign is the reverse of the payables case because the receivable is a debit. A sale of
  // 100.00 at 1.5 gives -150.00, 100.00 and 50.00. Taxes are not part of this difference, so the
  // balance relies on foreign invoices having none.
  if (foreign) voucher.lines.push_back({AccountId(GainLossAccount(invoice.currency_id)), converted - invoice.amount});
  return voucher;
}

Voucher OpeningVoucher(const SampleDates& dates) {
  // The month number scales the year-to-date amounts. For October, m = 10 and the stated total is
  // 271719 + 707250 = 978969.
  const int64_t m = dates.TwoMonthsAgo().month;
  Voucher voucher{dates.TwoMonthsAgo(),         dates.LastDayOfTwoMonthsAgo(), "GL", "JV",
                  "To record setup of company", 271719_money + 70725_money * m};
  voucher.lines = Lines({
      {"1005", 20000_money},
      {"1006", 15000_money},
      {"9020", 7050_money},
      {"1007", 700_money},
      {"9021", 938_money},
      {"1111", 51500_money},
      {"1121", 18500_money},
      {"9020", 8695_money},
      {"1131", 6000_money},
      {"9021", 8040_money},
      {"1200", 118296_money},
      {"1721", 8000_money},
      {"1722", 9000_money},
      {"1821", -(4000_money + 100_money * m)},
      {"1822", -(5000_money + 125_money * m)},
      {"2050", -(1750_money * m)},
      {"3110", -(262719_money - 11125_money * m)},
      {"3111", 20250_money * m},
      {"4000", -(79875_money * m)},
      {"5000", 45000_money * m},
      {"5110", 200_money * m},
      {"5111", 300_money * m},
      {"5112", 250_money * m},
      {"5113", 450_money * m},
      {"5114", 150_money * m},
      {"5115", 80_money * m},
      {"5125", 250_money * m},
      {"5126", 200_money * m},
      {"6000", 1500_money * m},
      {"6002", 120_money * m},
      {"7121", 100_money * m},
      {"7122", 125_money * m},
      {"9075", 1750_money * m},
  });
  return voucher;
}

// The month is not padded, so September 2026 reads 9/2026, as the tests expect.
std::string MonthSlashYear(SamplePeriod period) {
  return std::to_string(period.month) + "/" + std::to_string(period.year);
}

std::vector<Voucher> SampleVouchers(const SampleDates& dates) {
  const std::vector<PurchaseInvoice> ap = SamplePurchaseInvoices(dates);
  const std::vector<SaleInvoice> ar = SampleSaleInvoices(dates);
  const SamplePeriod last = dates.LastMonth();
  const Day month_end = dates.LastDayOfLastMonth();
  // Stamps a ledger voucher with last month's period and its last day. Vouchers for another period
  // have to be built by hand, as the first conversion is.
  auto gl = [&](std::string description, Money stated, std::vector<VoucherLine> lines) {
    Voucher voucher{last, month_end, "GL", "JV", std::move(description), stated};
    voucher.lines = std::move(lines);
    return voucher;
  };

  std::vector<Voucher> vouchers;
  vouchers.push_back(OpeningVoucher(dates));
  Voucher conversion{dates.TwoMonthsAgo(),
                     dates.LastDayOfTwoMonthsAgo(),
                     "GL",
                     "JV",
                     "To record month-end currency conversion @ 1.47/2.34",
                     24723.00_money,
                     true};
  // Each amount is an opening balance times the rate less one: 15000 x 0.47 = 7050, 18500 x 0.47 =
  // 8695, 700 x 1.34 = 938 and 6000 x 1.34 = 8040. They offset the 9020 and 9021 debits of the
  // opening voucher, so the two vouchers must change together.
  conversion.lines = Lines({{"1006", 7050_money},
                            {"9020", -7050_money},
                            {"1122", 8695_money},
                            {"9020", -8695_money},
                            {"1007", 938_money},
                            {"9021", -938_money},
                            {"1132", 8040_money},
                            {"9021", -8040_money}});
  vouchers.push_back(conversion);
  // Invoices are taken by index, so each stated total belongs to one position in the invoice
  // lists. Reordering those lists would pair totals with the wrong invoices.
  vouchers.push_back(PayablesVoucher(ap[0], 1500.00_money));
  vouchers.push_back(ReceivablesVoucher(ar[0], 5394.80_money));
  vouchers.push_back(ReceivablesVoucher(ar[1], 28530.53_money));
  vouchers.push_back(PayablesVoucher(ap[1], 1027.20_money));
  vouchers.push_back(PayablesVoucher(ap[2], 251.85_money));
  vouchers.push_back(PayablesVoucher(ap[3], 133.75_money));
  vouchers.push_back(ReceivablesVoucher(ar[2], 4949.91_money));
  vouchers.push_back(ReceivablesVoucher(ar[3], 91322.56_money));
  vouchers.push_back(ReceivablesVoucher(ar[4], 4509.35_money));
  vouchers.push_back(PayablesVoucher(ap[4], 455.07_money));
  vouchers.push_back(PayablesVoucher(ap[5], 3127.43_money));
  vouchers.push_back(PayablesVoucher(ap[6], 4156.78_money));
  vouchers.push_back(gl("To record AR payments entered to old system", 76000.00_money,
                        Lines({{"1005", 51500_money},
                               {"1006", 18500_money},
                               {"1007", 6000_money},
                               {"1111", -51500_money},
                               {"1121", -18500_money},
                               {"1131", -6000_money}})));
  vouchers.push_back(gl("To record depreciation", 225.00_money,
                        Lines({{"1821", -100_money}, {"1822", -125_money}, {"7121", 100_money}, {"7122", 125_money}})));
  vouchers.push_back(gl("To accrue income tax", 1750.00_money, Lines({{"2050", -1750_money}, {"9075", 1750_money}})));
  vouchers.push_back(gl("To record salary", 20250.00_money, Lines({{"1005", -20250_money}, {"3111", 20250_money}})));
  vouchers.push_back(gl("To reconcile Domestic bank to " + MonthSlashYear(last), 15.00_money,
                        Lines({{"5115", 15_money}, {"1005", -15_money}})));
  // The bank line is in the foreign currency and the rest goes to exchange: 8 x 1.5 = 12, so 8 and
  // 4. The next voucher does the same with 4 x 2.2 = 8.80.
  vouchers.push_back(gl("To reconcile Foreign 1 bank to " + MonthSlashYear(last) + " @1.5", 12.00_money,
                        Lines({{"5115", 12_money}, {"1006", -8_money}, {"9020", -4_money}})));
  vouchers.push_back(gl("To reconcile Foreign 2 bank to " + MonthSlashYear(last) + " @2.2", 8.80_money,
                        Lines({{"5115", 8.80_money}, {"1007", -4_money}, {"9021", -4.80_money}})));
  Voucher last_conversion = gl("To record month-end currency conversion @ 1.5/2.2", 32289.39_money,
                               Lines({{"1006", 16746.00_money},
                                      {"9020", -16746.00_money},
                                      {"1122", 5928.75_money},
                                      {"9020", -5928.75_money},
                                      {"1007", 8035.20_money},
                                      {"9021", -8035.20_money},
                                      {"1132", 1579.44_money},
                                      {"9021", -1579.44_money}}));
  // The gl helper leaves this flag false, so it is set before the voucher is copied into the list.
  last_conversion.auto_reverse = true;
  vouchers.push_back(last_conversion);
  vouchers.push_back(PayablesVoucher(ap[7], 1500.00_money));
  // Invoices 9 and 10 come before 8, which follows a sale further down. This gives ap[10] the JVID
  // 24 that the tests look up.
  vouchers.push_back(PayablesVoucher(ap[9], 82509.84_money));
  vouchers.push_back(PayablesVoucher(ap[10], 9401.40_money));
  vouchers.push_back(ReceivablesVoucher(ar[5], 449.91_money));
  vouchers.push_back(PayablesVoucher(ap[8], 627.45_money));
  vouchers.push_back(ReceivablesVoucher(ar[6], 85840.50_money));
  vouchers.push_back(ReceivablesVoucher(ar[7], 813.30_money));
  vouchers.push_back(ReceivablesVoucher(ar[8], 10171.50_money));
  vouchers.push_back(ReceivablesVoucher(ar[9], 971.76_money));
  vouchers.push_back(ReceivablesVoucher(ar[10], 1672.68_money));
  vouchers.push_back(ReceivablesVoucher(ar[11], 521.07_money));
  vouchers.push_back(PayablesVoucher(ap[11], 1003.13_money));
  return vouchers;
}

// Zero is written as a real key; only negative values become an empty field.
SampleValue LinkOrEmpty(int key) { return key < 0 ? SampleValue(kEmpty) : SampleValue(key); }

}  // namespace

void AddVouchers(const SampleDates& dates, SampleTableSet& tables) {
  const std::vector<Voucher> vouchers = SampleVouchers(dates);
  // Ids count from 0 and voucher numbers from 1001, so voucher 3 has the number 1004.
  for (int jv_id = 0; jv_id < static_cast<int>(vouchers.size()); ++jv_id) {
    const Voucher& voucher = vouchers[jv_id];
    tables.Rows("JV").push_back({{"JVID", jv_id},
                                 {"GLYear", static_cast<int>(voucher.period.year)},
                                 {"GLPeriod", static_cast<int>(voucher.period.month)},
                                 {"JVNumber", 1001 + jv_id},
                                 {"Source", voucher.source},
                                 {"TransType", voucher.type},
                                 {"TransDate", voucher.date},
                                 {"TransDescription", voucher.description},
                                 {"VendorID", LinkOrEmpty(voucher.vendor_id)},
                                 {"APInvoiceID", LinkOrEmpty(voucher.ap_invoice_id)},
                                 {"ChequeID", kEmpty},
                                 {"CustomerID", LinkOrEmpty(voucher.customer_id)},
                                 {"ARInvoiceID", LinkOrEmpty(voucher.ar_invoice_id)},
                                 {"PaymentID", kEmpty},
                                 {"JVAmount", voucher.amount},
                                 {"Posted", false},
                                 {"AutoReverse", voucher.auto_reverse}});
    // Seq starts at 1 in every voucher while the vector starts at 0, hence the seq - 1 below.
    for (int seq = 1; seq <= static_cast<int>(voucher.lines.size()); ++seq) {
      const VoucherLine& line = voucher.lines[seq - 1];
      tables.Rows("JVDet").push_back(
          {{"JVID", jv_id}, {"Seq", seq}, {"GLAccountID", line.account_id}, {"GLAmount", line.amount}});
    }
  }
  // The 34 vouchers use ids 0 to 33 and numbers 1001 to 1034, so these are the next free ones.
  // They are written out, not computed: adding or removing a voucher means changing both.
  tables.Rows("JVCtl").push_back({{"NextJVID", 34}, {"NextJVNumber", 1035}});
}

}  // namespace kestal
