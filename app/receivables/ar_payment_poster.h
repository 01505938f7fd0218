// Posting customer payments: the cheque settles its invoices into the customer's balance and a
// voucher for the bank.
//
// Posting a payment marks it posted and then, for each application in `Seq` order, adds the
// amount paid, the discount taken and the amount written off to the invoice's running totals and
// recomputes its `Owing` (amount − paid − discount − write-off). The customer's balance
// (`CBalance`, made when the customer has none) drops by everything applied, A. One unposted
// voucher ("AR", "Pmt", "AR Cheque <cheque no.>", the payment's date, year and period) carries,
// in this order:
//   Seq 1            the currency's receivables account, −A, when A is not 0;
//   Seq 2            the bank's account, +cheque amount, when it is not 0;
//   Seq 3            the currency's discount account, +D' (the discounts D converted), when D is not 0;
//   row's Seq + 3    the row's write-off account, +W' (its write-off converted), per row writing off;
//   last Seq + 4     the currency's exchange account, −X, when X is not 0.
// Converted amounts are the amount times the currency's rate rounded to the cent, half away from
// zero, when the rate is neither 0 nor 1; X sums what the conversions added, so the voucher
// balances. The receivables and bank lines and the balance keep the payment's own amounts.
//
// What must stay true:
//  - A payment is posted wholly or not at all, and exactly once: each in its own engine
//    transaction over the five tables it writes (the kit's posting frame), its posted flag and its
//    applications read again inside the transaction, under the run's table locks of `ARPmt` and
//    then `CBalance`. A process killed in the middle leaves the transaction uncommitted, and the
//    next writer plays it back. The run holds `JVCtl` exclusively before those locks, and the
//    voucher numbers come from it (DrawNumbersFrom), never from a `JVCtl` opened per voucher.
//  - Every posted invoice keeps `Owing` = `InvoiceAmount` − `PaidAmount` − `DiscTakenAmount` −
//    `WriteOffAmount`, never past zero; every `CBalance` equals its customer's posted invoices
//    less the applications of its posted payments; every voucher balances.
//  - So a payment is refused by its cheque number, before anything of it is written, and stays
//    unposted, when its cheque amount differs from the sum of its payments, when its customer,
//    the customer's currency or (for a cheque amount) its bank is gone, when an application's
//    invoice is gone, when a write-off has no account, when an account a line of its voucher would
//    name is gone, or when an application would take the invoice's `Owing` past zero (to the other
//    side of the invoice's own sign).
//  - Amounts are exact: 1/10,000 units as 64-bit integers, sums checked against overflow.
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
#include "platform/locale/number_text.h"

namespace kestal {

// The tables posting a payment writes. `JVCtl`, held exclusively by the run, keeps its changes in
// memory until they are written: inside the transaction the numbers a payment draws are written
// with its voucher, or given back with it, also when the process is killed.
inline const std::vector<std::string> kPaymentPostingTables = {"ARPmt", "ARInv", "CBalance", "JV", "JVDet", "JVCtl"};

// The refusals, each the reason after the payment's cheque number (applications add
// "Line <seq>: ").
inline constexpr char kPaymentCustomerGone[] = "Customer no longer exists";
inline constexpr char kPaymentCurrencyGone[] = "Customer's currency no longer exists";
inline constexpr char kPaymentBankGone[] = "Bank no longer exists";
inline constexpr char kPaymentControlAccountGone[] = "The currency's AR control account no longer exists";
inline constexpr char kPaymentBankAccountGone[] = "The bank's GL account no longer exists";
inline constexpr char kPaymentDiscountAccountGone[] = "The currency's AR discount account no longer exists";
inline constexpr char kPaymentWriteOffAccountGone[] = "Write-off GL account no longer exists";
inline constexpr char kPaymentExchangeAccountGone[] = "The currency's exchange gain or loss account no longer exists";
inline constexpr char kPaymentInvoiceGone[] = "Invoice no longer exists";
inline constexpr char kWriteOffWithoutAccount[] = "Field 'Write-off GL Account' must have a value";
inline constexpr char kPaymentExceedsOwing[] = "Payment exceeds amount owing";

// One application of a payment to an invoice (`ARInvPmt`); empty amounts read 0.
struct PaymentApplication {
  int32_t seq = 0;
  int32_t invoice_id = 0;
  platform::Currency payment = 0;
  platform::Currency discount = 0;
  platform::Currency write_off = 0;
  int32_t write_off_account = 0;  // 0: none
};

// What the voucher's lines are written to: the customer's currency and the payment's bank.
struct PaymentAccounts {
  double rate = 0;  // the currency's `ExchangeRate`
  int32_t receivables = 0;
  int32_t discount = 0;
  int32_t exchange = 0;
  int32_t bank = 0;
};

// The voucher lines of a payment of `cheque_amount` with `applications` (in `Seq` order), as the
// file comment numbers them.
std::vector<VoucherLine> PaymentVoucherLines(platform::Currency cheque_amount,
                                             const std::vector<PaymentApplication>& applications,
                                             const PaymentAccounts& accounts);

// A payment as posting reads it (defined beside its reading).
struct PaymentToPost;

// `ARPmt` ("Payments"), then `CBalance` ("Customer Balance"), are the run's locks; the payments
// posted are the unposted ones, in `PaymentID` order, each named by its `ChequeNo`.
class ARPaymentPoster : public PosterOf<PaymentToPost, VoucherWritingPoster> {
 public:
  explicit ARPaymentPoster(cairn::TCairnDatabase& database);
  ~ARPaymentPoster() override;

 private:
  struct Checked;
  void ReadInto(int32_t payment_id, cairn::TCairnTable& row, PaymentToPost& payment) override;
  // Refuses (PostingRefusal) when a check of the file comment fails.
  void WritePosting(const PaymentToPost& payment) override;
  Checked Check(const PaymentToPost& payment);
  // Refuses (PostingRefusal) a voucher line of `checked` naming an account that is gone.
  void CheckVoucherAccounts(const PaymentToPost& payment, const Checked& checked);
};

}  // namespace kestal
