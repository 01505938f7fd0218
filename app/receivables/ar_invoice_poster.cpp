/*
 * Posts receivables invoices: ReadInto copies an invoice and its lines into a plain structure,
 * Checked turns that into a plan or throws a refusal with its reason, and WritePosting writes the
 * plan. The checks made here come before the first write. The plan holds the voucher, the stock
 * movements and the currency's rate; the voucher's lines come from ARInvoiceVoucherLines, which
 * converts sales and taxes and evens out the difference. The tables are shared between the
 * methods, and a seek sets the row that the reads after it use.
 */
#include "app/receivables/ar_invoice_poster.h"

#include <cmath>
#include <memory>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_costs.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/rounding.h"
#include "app/receivables/invoice_taxes.h"
#include "platform/dataset/variant.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

using platform::Currency;
using platform::Variant;

namespace {

// Books a document amount `amount` as the line amount −amount, converted at `rate` when it is
// neither 0 nor 1; the difference the conversion made goes into `difference`.
Currency ConvertedCredit(Currency amount, double rate, MoneySum& difference) {
  const Currency credit = NegateMoney(amount);
  if (rate == 0 || rate == 1) return credit;
  // Currency counts ten-thousandths, so dividing by 100 gives cents and multiplying by 100 goes
  // back. At a rate of 1.25, 100.00 is 1,000,000: credit −1,000,000, cents −12,500, converted
  // −1,250,000, and 250,000 (25.00) goes into the difference, so converted plus difference is the
  // credit again.
  const long double cents = RoundToInteger(static_cast<long double>(credit) * rate / 100);
  // The bound keeps the multiplication by 100 below within 64 bits; written as a negated
  // comparison, it also refuses a NaN.
  if (!(std::fabs(cents) <= static_cast<long double>(INT64_MAX / 100))) throw MoneyOverflow();
  const Currency converted = static_cast<Currency>(cents) * 100;
  difference += AddMoney(NegateMoney(converted), credit);
  return converted;
}

}  // namespace

std::string ARInvoiceAmountMismatch(Currency stored, Currency counted) {
  return "Stored amount " + MoneyText(stored) + " differs from " + MoneyText(counted) +
         " counted from its lines and taxes";
}

std::vector<VoucherLine> ARInvoiceVoucherLines(const std::vector<BookedSale>& lines, Currency amount,
                                               const InvoiceBooking& booking) {
  std::vector<VoucherLine> voucher;
  MoneySum difference;
  const auto add = [&](int32_t account, Currency line_amount) {
    voucher.push_back({static_cast<int32_t>(voucher.size()) + 1, account, line_amount});
  };
  for (const BookedSale& line : lines) {
    add(line.sales_account, ConvertedCredit(line.extended, booking.rate, difference));
    if (line.cost != 0) {
      add(line.cogs_account, line.cost);
      add(line.inventory_account, NegateMoney(line.cost));
    }
  }
  if (booking.tax1 != 0) add(booking.tax1_account, ConvertedCredit(booking.tax1, booking.rate, difference));
  if (booking.tax2 != 0) add(booking.tax2_account, ConvertedCredit(booking.tax2, booking.rate, difference));
  add(booking.receivables_account, amount);
  if (difference.Total() != 0) add(booking.gain_loss_account, difference.Total());
  return voucher;
}

// An invoice as posting reads it.
struct ARInvoiceToPost {
  struct Line {
    int32_t seq = 0;
    double quantity = 0;
    int32_t item_id = 0;
    Currency unit_price = 0;
    std::string tax_codes;
  };
  int32_t invoice_id = 0;
  std::string invoice_no;
  int32_t customer_id = 0;
  StockDocument stock;  // its warehouse, period, date and key, for the stock lines
  Currency amount = 0;
  LedgerPeriod period;
  // The shipped flag comes from the field SOInvoice and travels to each stock movement as
  // shipped_before.
  bool printed = false, shipped = false;
  int32_t currency_id = 0;
  int32_t tax1_id = 0, tax2_id = 0;
  ChargedTax tax1, tax2;
  std::vector<Line> lines;  // in `Seq` order
};

// What posting an invoice writes, checked before anything is.
struct ARInvoicePoster::Plan {
  std::vector<VoucherLine> voucher;
  std::vector<StockMovement> stock;
  double rate = 0;  // the currency's, frozen on the invoice
};

// Base classes are built before members, so the base has these table names when stock_ asks for
// IBalance and IHist. Each table this code asks for by name is in the list; a new one has to be
// added to it.
ARInvoicePoster::ARInvoicePoster(cairn::TCairnDatabase& database)
    : PosterOf(database,
               {.documents = "ARInv",
                .tables = {{"ARInvDet"},
                           {"CBalance"},
                           {"Customer"},
                           {"Currency"},
                           {"Tax"},
                           {"Item"},
                           {"ItemType"},
                           {"GLAccnt"},
                           {"IBalance"},
                           {"IHist"}},
                .key_field = "ARInvoiceID",
                .number_field = "InvoiceNo",
                .noun = "invoice",
                .tables_written = kARInvoicePostingTables,
                .run_locks = {{"ARInv", "Invoices"}, {"CBalance", "Customer Balance"}, {"IBalance", "Item Balance"}},
                .chosen = [](cairn::TCairnTable& row) { return BooleanIn(row.FieldByName("Printed")); }}),
      stock_(Table("IBalance"), Table("IHist")) {}

ARInvoicePoster::~ARInvoicePoster() = default;

// Appends the lines, so it expects an invoice whose lines are still empty. The tax codes and rates
// come from the invoice's own row; the Tax table is used later just for the account.
void ARInvoicePoster::ReadInto(int32_t invoice_id, cairn::TCairnTable& row, ARInvoiceToPost& invoice) {
  invoice.invoice_id = invoice_id;
  invoice.invoice_no = TextIn(row.FieldByName("InvoiceNo"));
  invoice.customer_id = IntegerOf(row.FieldByName("CustomerID"));
  invoice.stock = StockDocumentIn(row, HistoryType::kSale, "InvoiceDate", "ARInvoiceID");
  invoice.amount = AmountOf(row.FieldByName("InvoiceAmount"));
  invoice.period = {invoice.stock.gl_year, invoice.stock.gl_period};
  invoice.printed = BooleanIn(row.FieldByName("Printed"));
  invoice.shipped = BooleanIn(row.FieldByName("SOInvoice"));
  invoice.currency_id = IntegerOf(row.FieldByName("CurrencyID"));
  invoice.tax1_id = IntegerOf(row.FieldByName("Tax1ID"));
  invoice.tax2_id = IntegerOf(row.FieldByName("Tax2ID"));
  invoice.tax1 = {TextIn(row.FieldByName("Tax1Code")), FloatIn(row.FieldByName("Tax1Rate"))};
  invoice.tax2 = {TextIn(row.FieldByName("Tax2Code")), FloatIn(row.FieldByName("Tax2Rate"))};

  ForEachRow(Table("ARInvDet"), {Variant(invoice_id)}, [&](cairn::TCairnTable& line) {
    invoice.lines.push_back({IntegerOf(line.FieldByName("Seq")), FloatIn(line.FieldByName("Quantity")),
                             IntegerOf(line.FieldByName("ItemID")), AmountOf(line.FieldByName("UnitPrice")),
                             TextIn(line.FieldByName("TaxCodes"))});
  });
}

// Returns 0 without looking at the tax when there is no tax amount, because the voucher then has
// no line for it; otherwise the tax and its account must exist.
int32_t ARInvoicePoster::TaxAccount(int32_t tax_id, Currency tax) {
  if (tax == 0) return 0;
  if (tax_id == 0 || !SeekKey(Table("Tax"), {Variant(tax_id)})) throw PostingRefusal(kARInvoiceTaxGone);
  const int32_t account = IntegerOf(Table("Tax").FieldByName("TaxGLAccountID"));
  if (!AccountExists(account)) throw PostingRefusal(kARInvoiceAccountGone);
  return account;
}

// Writes nothing and throws at the first check that fails, so their order decides which reason the
// user sees when several apply.
ARInvoicePoster::Plan ARInvoicePoster::Checked(const ARInvoiceToPost& invoice) {
  if (!invoice.printed) throw PostingRefusal(kARInvoiceNotPrinted);
  if (invoice.lines.empty()) throw PostingRefusal(kARInvoiceWithoutLines);
  if (invoice.customer_id == 0 || !SeekKey(Table("Customer"), {Variant(invoice.customer_id)})) {
    throw PostingRefusal(kARInvoiceCustomerGone);
  }
  std::vector<TaxedLine> sale;
  for (const ARInvoiceToPost::Line& line : invoice.lines)
    sale.push_back({line.quantity, line.unit_price, line.tax_codes});
  SaleTotals totals;
  try {
    totals = CountSale(sale, invoice.tax1, invoice.tax2);
  } catch (const TooManyTaxes&) {
    throw PostingRefusal("More than 3 tax codes on its lines");
  }
  // Compared exactly, to the last unit: receivables get the stored amount and the other lines the
  // counted ones, so a difference would leave the voucher out of balance.
  if (totals.amount != invoice.amount) throw PostingRefusal(ARInvoiceAmountMismatch(invoice.amount, totals.amount));

  if (invoice.currency_id == 0 || !SeekKey(Table("Currency"), {Variant(invoice.currency_id)})) {
    throw PostingRefusal(kARInvoiceCurrencyGone);
  }
  InvoiceBooking booking;
  booking.rate = FloatIn(Table("Currency").FieldByName("ExchangeRate"));
  booking.receivables_account = IntegerOf(Table("Currency").FieldByName("ARGLAccountID"));
  booking.gain_loss_account = IntegerOf(Table("Currency").FieldByName("GainLossExchangeGLAccntID"));
  booking.tax1 = totals.tax1;
  booking.tax2 = totals.tax2;

  Plan plan;
  std::vector<BookedSale> booked;
  for (const ARInvoiceToPost::Line& line : invoice.lines) {
    const auto refuse = [&](const char* reason) { throw PostingRefusal(LineRefusal(line.seq, reason)); };
    cairn::TCairnTable& item = Table("Item");
    if (line.item_id == 0 || !SeekKey(item, {Variant(line.item_id)})) refuse(kARInvoiceItemGone);
    BookedSale sold;
    sold.extended = ExtendedAmount(line.quantity, line.unit_price);
    sold.sales_account = IntegerOf(item.FieldByName("SalesGLAccountID"));
    if (!AccountExists(sold.sales_account)) refuse(kARInvoiceAccountGone);
    bool stocked = false;
    int costing_method = 0;
    const int32_t type_id = IntegerOf(item.FieldByName("ItemTypeID"));
    // An item without a type counts as not stocked: it gets its sales line but no cost and no
    // stock movement.
    if (type_id != 0) {
      if (!SeekKey(Table("ItemType"), {Variant(type_id)})) refuse(kARInvoiceItemTypeGone);
      stocked = BooleanIn(Table("ItemType").FieldByName("Inventory"));
      costing_method = IntegerOf(Table("ItemType").FieldByName("CostingMethod"));
    }
    if (stocked) {
      const platform::TField& cogs = item.FieldByName("COGSGLAccountID");
      const platform::TField& inventory = item.FieldByName("InventoryGLAccountID");
      const Currency unit_cost = ItemUnitCost(costing_method, CurrencyIn(item.FieldByName("WgtAvgCost")),
                                              CurrencyIn(item.FieldByName("StandardCost")));
      const Currency cost = CostOfGoods(line.quantity, unit_cost);
      // The cost is booked only as a pair. If either account is null or the cost is 0, the voucher
      // leaves it out, yet the stock still moves below.
      if (!cogs.IsNull() && !inventory.IsNull() && cost != 0) {
        sold.cost = cost;
        sold.cogs_account = IntegerOf(cogs);
        sold.inventory_account = IntegerOf(inventory);
        if (!AccountExists(sold.cogs_account) || !AccountExists(sold.inventory_account)) refuse(kARInvoiceAccountGone);
      }
      plan.stock.push_back({.document = invoice.stock,
                            .item_id = line.item_id,
                            .quantity = line.quantity,
                            .description = "AR Invoice: " + invoice.invoice_no,
                            .shipped_before = invoice.shipped});
    }
    booked.push_back(sold);
  }
  booking.tax1_account = TaxAccount(invoice.tax1_id, totals.tax1);
  booking.tax2_account = TaxAccount(invoice.tax2_id, totals.tax2);
  if (!AccountExists(booking.receivables_account)) throw PostingRefusal(kARInvoiceAccountGone);
  plan.voucher = ARInvoiceVoucherLines(booked, invoice.amount, booking);
  // Counts the lines the voucher has without a gain and loss line: one for receivables, one per
  // tax, and three or one per sale. Two sales, one with cost, and one tax make 1 + 1 + 3 + 1 = 6;
  // a seventh line is the difference, and just then its account must exist.
  size_t without_difference = 1 + (totals.tax1 != 0) + (totals.tax2 != 0);
  for (const BookedSale& sold : booked) without_difference += sold.cost != 0 ? 3 : 1;
  if (plan.voucher.size() > without_difference && !AccountExists(booking.gain_loss_account)) {
    throw PostingRefusal(kARInvoiceAccountGone);
  }
  plan.rate = booking.rate;
  return plan;
}

// Checked runs first, so an invoice it refuses has had nothing written here. The customer's
// balance takes the amount unconverted, as the receivables line does.
void ARInvoicePoster::WritePosting(const ARInvoiceToPost& invoice) {
  Plan plan = Checked(invoice);
  MarkPosted([&](cairn::TCairnTable& row) { row.FieldByName("ExchangeRate").SetAsFloat(plan.rate); });
  AddToPartyBalance(Table("CBalance"), "CustomerID", invoice.customer_id, invoice.amount);
  // The voucher's lines are moved out of the plan here; after this only plan.stock is read.
  Vouchers().Write(kReceivablesInvoiceVoucher.Of(invoice.period, platform::Date(), invoice.invoice_no,
                                                 invoice.customer_id, invoice.invoice_id, std::move(plan.voucher)));
  for (const StockMovement& movement : plan.stock) stock_.Move(movement);
}

}  // namespace kestal
