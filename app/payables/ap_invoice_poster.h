// Posting AP invoices: the vendor's debt takes effect in the vendor's balance and in the ledger.
//
// Posting an invoice marks it posted, adds its amount to its vendor's balance (`VBalance`, a row
// made at the vendor's first posting; in the invoice's currency, never converted) and writes one
// unposted journal voucher through the ledger's writer ("AP", "Inv", "AP Invoice <no.>", dated
// the day of posting, in the invoice's year and period):
//  - each invoice line in `Seq` order, under its own `Seq` and account: when the currency's rate
//    (as it stands at posting) is neither 0 nor 1 the amount is converted to the home currency,
//    rounded to the cent half away from zero, otherwise it is written as it stands;
//  - the payables control line, the currency's `APGLAccountID`, at the highest line `Seq` + 1,
//    with minus the invoice's amount (unconverted);
//  - when the converted lines differ from the amounts they convert, the difference, negated, on
//    the currency's `GainLossExchangeGLAccntID` at the highest `Seq` + 2.
// So the voucher sums to 0 whenever the lines add up to the invoice's amount.
//
// What must stay true:
//  - An invoice is posted wholly or not at all, and exactly once: each in its own transaction
//    over `APInv`, `VBalance`, `JV`, `JVDet` and `JVCtl` (the kit's posting frame), its posted
//    flag and lines read again inside it, while the run holds `JVCtl` exclusively and the table
//    locks of `APInv` and `VBalance`, in that order. Voucher numbers come from the run's `JVCtl`
//    (DrawNumbersFrom), never from a `JVCtl` opened per voucher.
//  - An invoice whose voucher would not balance or would name rows that are not there is refused
//    by its number before anything of it is written, and stays unposted: one without lines, one
//    whose vendor is gone, one whose lines do not add up to its amount, one whose currency is
//    gone, one naming an account that is gone (a line's, the control account, or the exchange
//    account when needed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "app/kit/core/table_poster.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_writer.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The tables posting an invoice writes. `JVCtl`, held exclusively by the run, keeps its changes
// in memory until they are written: inside the transaction the numbers an invoice draws are
// written with its voucher, or given back with it, also when the process is killed.
inline const std::vector<std::string> kAPInvoicePostingTables = {"APInv", "VBalance", "JV", "JVDet", "JVCtl"};

// The refusals, each the reason after the invoice's number (lines add "Line <seq>: ").
inline constexpr char kInvoiceWithoutLines[] = "The invoice has no lines";
inline constexpr char kInvoiceVendorGone[] = "Vendor no longer exists";
inline constexpr char kInvoiceCurrencyGone[] = "Currency no longer exists";
inline constexpr char kInvoiceAccountGone[] = "GL account no longer exists";
inline constexpr char kControlAccountGone[] = "The currency's AP control account no longer exists";
inline constexpr char kExchangeAccountGone[] = "The currency's exchange gain or loss account no longer exists";
// "Lines add up to <sum>, not the invoice amount <amount>"
std::string InvoiceLinesMismatch(platform::Currency lines, platform::Currency amount);

// What posting takes from the invoice's currency.
struct InvoiceCurrency {
  double rate = 0;
  int32_t ap_account_id = 0;
  int32_t gain_loss_account_id = 0;
};

// The voucher lines of an invoice of `amount` with `lines` (its own, in `Seq` order), as the file
// comment says. MoneyOverflow when an amount or sum does not fit.
std::vector<VoucherLine> APInvoiceVoucherLines(const std::vector<VoucherLine>& lines, platform::Currency amount,
                                               const InvoiceCurrency& currency);

// An invoice as posting reads it (defined beside its reading).
struct APInvoiceToPost;

// `APInv` ("Invoices"), then `VBalance` ("Vendor Balance"), are the run's locks; the invoices
// posted are the unposted ones, in `APInvoiceID` order, each named by its `InvoiceNo`.
class APInvoicePoster : public PosterOf<APInvoiceToPost, VoucherWritingPoster> {
 public:
  explicit APInvoicePoster(cairn::TCairnDatabase& database);
  ~APInvoicePoster() override;

 private:
  void ReadInto(int32_t invoice_id, cairn::TCairnTable& row, APInvoiceToPost& invoice) override;
  // Refuses (PostingRefusal) an invoice the file comment names.
  void WritePosting(const APInvoiceToPost& invoice) override;
  // Refuses the invoice (PostingRefusal) as the file comment says; answers its currency.
  InvoiceCurrency Checked(const APInvoiceToPost& invoice);
};

}  // namespace kestal
