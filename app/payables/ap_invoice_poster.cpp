/*
 * Turns an AP invoice into a vendor balance change and a journal voucher. ReadInto copies the
 * invoice row and its detail lines into an APInvoiceToPost; WritePosting hands that to Checked,
 * which refuses or answers the currency's rate and accounts, and APInvoiceVoucherLines builds the
 * balancing lines from them. The three writes, flag, balance and voucher, come after the last of
 * these refusals, so a refused invoice has written nothing.
 */
#include "app/payables/ap_invoice_poster.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "app/kit/core/company_table.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

using platform::Currency;
using platform::Variant;

std::string InvoiceLinesMismatch(Currency lines, Currency amount) {
  return "Lines add up to " + MoneyText(lines) + ", not the invoice amount " + MoneyText(amount);
}

std::vector<VoucherLine> APInvoiceVoucherLines(const std::vector<VoucherLine>& lines, Currency amount,
                                               const InvoiceCurrency& currency) {
  // Rate 0 is treated like 1: the lines keep their amounts, `difference` stays 0 and no exchange
  // line follows.
  const bool converts = currency.rate != 0 && currency.rate != 1;
  std::vector<VoucherLine> voucher;
  voucher.reserve(lines.size() + 2);
  int32_t highest = 0;
  MoneySum difference;
  for (const VoucherLine& line : lines) {
    VoucherLine written = line;
    if (converts) {
      written.amount = ConvertedAtRate(line.amount, currency.rate);
      // Summed from the rounded amounts, so the exchange line also absorbs rounding: 0.01 at 1.5
      // becomes 0.02 and leaves 0.01 here.
      difference += AddMoney(written.amount, NegateMoney(line.amount));
    }
    highest = std::max(highest, line.seq);
    voucher.push_back(written);
  }
  voucher.push_back({highest + 1, currency.ap_account_id, NegateMoney(amount)});
  // Can be 0 even at a converting rate, as when 10.00 and -10.00 at 1.25 gain 2.50 and -2.50; then
  // no exchange account is needed.
  if (difference.Total() != 0) {
    voucher.push_back({highest + 2, currency.gain_loss_account_id, NegateMoney(difference.Total())});
  }
  return voucher;
}

// An invoice as posting reads it.
struct APInvoiceToPost {
  int32_t invoice_id = 0;
  std::string invoice_no;
  int32_t vendor_id = 0;
  Currency amount = 0;
  LedgerPeriod period;
  int32_t currency_id = 0;
  std::vector<VoucherLine> lines;  // in `Seq` order
};

APInvoicePoster::APInvoicePoster(cairn::TCairnDatabase& database)
    : PosterOf(database, {.documents = "APInv",
                          .tables = {{"APInvDet"}, {"VBalance"}, {"Vendor"}, {"Currency"}, {"GLAccnt"}},
                          .key_field = "APInvoiceID",
                          .number_field = "InvoiceNo",
                          .noun = "invoice",
                          .tables_written = kAPInvoicePostingTables,
                          .run_locks = {{"APInv", "Invoices"}, {"VBalance", "Vendor Balance"}}}) {}

// Defined here because the header leaves APInvoiceToPost incomplete.
APInvoicePoster::~APInvoicePoster() = default;

void APInvoicePoster::ReadInto(int32_t invoice_id, cairn::TCairnTable& row, APInvoiceToPost& invoice) {
  invoice.invoice_id = invoice_id;
  invoice.invoice_no = row.FieldByName("InvoiceNo").AsString();
  invoice.vendor_id = IntegerOf(row.FieldByName("VendorID"));
  invoice.amount = AmountOf(row.FieldByName("InvoiceAmount"));
  invoice.period = LedgerPeriodOf(row);
  invoice.currency_id = IntegerOf(row.FieldByName("CurrencyID"));

  // The key holds the invoice's ID alone, so the visit covers all its detail rows.
  ForEachRow(Table("APInvDet"), {Variant(invoice_id)}, [&](cairn::TCairnTable& line) {
    invoice.lines.push_back({IntegerOf(line.FieldByName("Seq")), IntegerOf(line.FieldByName("GLAccountID")),
                             AmountOf(line.FieldByName("GLAmount"))});
  });
}

InvoiceCurrency APInvoicePoster::Checked(const APInvoiceToPost& invoice) {
  if (invoice.lines.empty()) throw PostingRefusal(kInvoiceWithoutLines);
  if (invoice.vendor_id == 0 || !SeekKey(Table("Vendor"), {Variant(invoice.vendor_id)})) {
    throw PostingRefusal(kInvoiceVendorGone);
  }
  // The seek also places `Currency` on the row whose rate and accounts are read below.
  if (invoice.currency_id == 0 || !SeekKey(Table("Currency"), {Variant(invoice.currency_id)})) {
    throw PostingRefusal(kInvoiceCurrencyGone);
  }
  InvoiceCurrency currency;
  currency.rate = FloatIn(Table("Currency").FieldByName("ExchangeRate"));
  currency.ap_account_id = IntegerOf(Table("Currency").FieldByName("APGLAccountID"));
  currency.gain_loss_account_id = IntegerOf(Table("Currency").FieldByName("GainLossExchangeGLAccntID"));
  MoneySum sum;
  for (const VoucherLine& line : invoice.lines) sum += line.amount;
  if (sum.Total() != invoice.amount) throw PostingRefusal(InvoiceLinesMismatch(sum.Total(), invoice.amount));
  // Goes in line order, so the refusal names the first line whose account is gone.
  for (const VoucherLine& line : invoice.lines) {
    if (!AccountExists(line.account_id)) throw PostingRefusal(LineRefusal(line.seq, kInvoiceAccountGone));
  }
  if (!AccountExists(currency.ap_account_id)) throw PostingRefusal(kControlAccountGone);
  return currency;
}

void APInvoicePoster::WritePosting(const APInvoiceToPost& invoice) {
  const InvoiceCurrency currency = Checked(invoice);
  std::vector<VoucherLine> lines = APInvoiceVoucherLines(invoice.lines, invoice.amount, currency);
  // n invoice lines give n + 1 voucher lines, or n + 2 with an exchange line: for two lines, 3 or
  // 4. Must run before `lines` is moved into the voucher.
  if (lines.size() > invoice.lines.size() + 1 && !AccountExists(currency.gain_loss_account_id)) {
    throw PostingRefusal(kExchangeAccountGone);
  }
  MarkPosted();
  // Can still throw when the balance overflows, after the flag is set; the surrounding transaction
  // then undoes both.
  AddToPartyBalance(Table("VBalance"), "VendorID", invoice.vendor_id, invoice.amount);
  Vouchers().Write(kPayablesInvoiceVoucher.Of(invoice.period, platform::Date(), invoice.invoice_no, invoice.vendor_id,
                                              invoice.invoice_id, std::move(lines)));
}

}  // namespace kestal
