// Posting AR invoices: the sale takes effect in the customer's balance, the ledger and the stock.
//
// Posting a printed invoice marks it posted and freezes the currency's rate on it, adds its
// amount to its customer's balance (`CBalance`, made at the customer's first posting; in the
// invoice's currency), writes one unposted journal voucher through the ledger's writer ("AR",
// "Inv", "AR Invoice <no.>", dated the day of posting, in the invoice's year and period) and
// takes every stock line out of the invoice's warehouse. The voucher's lines, `Seq` 1, 2, ...
// without gaps, in this order (ARInvoiceVoucherLines):
//  - per invoice line in `Seq` order: the item's sales account, minus the extended amount,
//    converted; then, for a stock item whose cost-of-goods and inventory accounts are both set
//    and whose cost (quantity × the item's unit cost by inventory's one cost rule, to the cent)
//    is not 0, cost of goods +cost and inventory −cost, never converted;
//  - tax 1 and tax 2, each when not 0, on its tax's account, minus the tax, converted;
//  - the currency's receivables account, +the invoice's amount, never converted, also for 0;
//  - when the conversions changed the amounts, their difference D on the currency's exchange
//    account, +D.
// Converted means × the rate, rounded to the cent half away from zero, when the rate is neither
// 0 nor 1. Each stock line also writes a history row (type 2, the quantity sold, dated the
// invoice's date) and lowers `QtyOnHand` of the item in the invoice's warehouse by it, and, for
// an invoice a shipment made, `QtyShippedNotYetUpd` as well.
//
// What must stay true:
//  - An invoice is posted wholly or not at all, and exactly once: each in its own transaction
//    over the tables it writes (the kit's posting frame), its posted flag and lines read again
//    inside it, while the run holds `JVCtl` exclusively and the table locks of `ARInv`,
//    `CBalance` and `IBalance`, in that order.
//  - The voucher sums to 0 and matches the balance: so an invoice is refused by its number,
//    before anything of it is written, and stays unposted, when its stored amount differs from
//    what its lines and taxes count (invoice_taxes.h), when it has no lines, when it is no longer
//    printed, or when it names a customer, currency, item, item type, tax or account that is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/stock_posting.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/core/table_poster.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_writer.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/locale/number_text.h"

namespace kestal {

inline const std::vector<std::string> kARInvoicePostingTables = {"ARInv", "CBalance", "IBalance", "IHist",
                                                                 "JV",    "JVDet",    "JVCtl"};

// The refusals, each the reason after the invoice's number (lines add "Line <seq>: ").
inline constexpr char kARInvoiceWithoutLines[] = "The invoice has no lines";
inline constexpr char kARInvoiceNotPrinted[] = "The invoice was changed after it was printed";
inline constexpr char kARInvoiceCustomerGone[] = "Customer no longer exists";
inline constexpr char kARInvoiceCurrencyGone[] = "Currency no longer exists";
inline constexpr char kARInvoiceItemGone[] = "Item no longer exists";
inline constexpr char kARInvoiceItemTypeGone[] = "Item type no longer exists";
inline constexpr char kARInvoiceTaxGone[] = "Tax no longer exists";
inline constexpr char kARInvoiceAccountGone[] = "GL account no longer exists";
// "Stored amount <amount> differs from <counted> counted from its lines and taxes"
std::string ARInvoiceAmountMismatch(platform::Currency stored, platform::Currency counted);

// A line of the invoice as the voucher books it.
struct BookedSale {
  platform::Currency extended = 0;
  int32_t sales_account = 0;
  platform::Currency cost = 0;  // 0: no cost lines
  int32_t cogs_account = 0, inventory_account = 0;
};

// What the voucher takes from the invoice's currency and taxes.
struct InvoiceBooking {
  double rate = 0;  // frozen at posting
  int32_t receivables_account = 0, gain_loss_account = 0;
  platform::Currency tax1 = 0, tax2 = 0;
  int32_t tax1_account = 0, tax2_account = 0;
};

// The voucher lines of an invoice of `amount`, as the file comment says; MoneyOverflow.
std::vector<VoucherLine> ARInvoiceVoucherLines(const std::vector<BookedSale>& lines, platform::Currency amount,
                                               const InvoiceBooking& booking);

// An invoice as posting reads it (defined beside its reading).
struct ARInvoiceToPost;

// `ARInv` ("Invoices"), `CBalance` ("Customer Balance"), `IBalance` ("Item Balance") are the run's
// locks; the invoices posted are the printed, unposted ones, in `ARInvoiceID` order.
class ARInvoicePoster : public PosterOf<ARInvoiceToPost, VoucherWritingPoster> {
 public:
  explicit ARInvoicePoster(cairn::TCairnDatabase& database);
  ~ARInvoicePoster() override;

 private:
  struct Plan;
  void ReadInto(int32_t invoice_id, cairn::TCairnTable& row, ARInvoiceToPost& invoice) override;
  void WritePosting(const ARInvoiceToPost& invoice) override;
  Plan Checked(const ARInvoiceToPost& invoice);
  int32_t TaxAccount(int32_t tax_id, platform::Currency tax);

  StockMovements stock_;
};

}  // namespace kestal
