// Posting AP cheques: the money paid takes effect in the invoices, the vendor's balance and a
// voucher for the bank.
//
// The cheques posted are the unposted ones with a number above 0 (printed, or numbered by hand),
// void cheques included. Posting a cheque marks it posted; a void cheque changes nothing else.
// Otherwise each application, in `Seq` order, adds its payment to its invoice's `PaidAmount`, takes
// the invoice's discount when this payment completes the invoice (ap_cheque_rules.h) and sets
// `Owing`; the vendor's balance (`VBalance`, made when the vendor has none) drops by the cheque's
// amount and the discounts d it took; and, when the amount or d is not 0, one unposted voucher
// ("AP", "Chq", "AP Cheque <no.>", the cheque's date, year and period) carries, under fixed `Seq`s:
//   1  the currency's payables account, +a (a = amount + d), when a is not 0;
//   2  the bank's account, −amount, when it is not 0;
//   3  the currency's discount account, −c (d converted at the currency's rate), when d is not 0;
//   4  the currency's exchange account, +g (g = c − d), when g is not 0.
// Only the discount is converted; the payables line, the bank line and the balance keep the
// cheque's own currency.
//
// What must stay true:
//  - A cheque is posted wholly or not at all, and exactly once: each in its own engine transaction
//    over the six tables it writes (the kit's posting frame), its posted flag, number and
//    applications read again inside it, under the run's `JVCtl` and the locks of `APCheq` and then
//    `VBalance`. Voucher numbers come from the run's `JVCtl` (DrawNumbersFrom).
//  - Every invoice keeps `Owing` = `InvoiceAmount` − `PaidAmount` (− `DiscountAmount` once taken),
//    never past zero; every `VBalance` moves by exactly what its vendor's posted cheques applied;
//    every voucher balances.
//  - So a cheque is refused by its number, before anything of it is written, and stays unposted,
//    when its amount differs from the sum of its payments, when its vendor, the vendor's currency
//    or (for an amount) its bank is gone, when an application's invoice is gone, when an account
//    a line of its voucher would name is gone, or when a payment is larger than the invoice's
//    current `Owing` or has its opposite sign.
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

// The tables posting a cheque writes; `JVCtl`, held by the run, keeps the numbers a cheque draws
// with its voucher, or gives them back with it.
inline const std::vector<std::string> kChequePostingTables = {"APCheq", "APInv", "VBalance", "JV", "JVDet", "JVCtl"};

// The refusals, each the reason after the cheque's number (applications add "Line <seq>: ").
inline constexpr char kChequeVendorGone[] = "Vendor no longer exists";
inline constexpr char kChequeCurrencyGone[] = "Vendor's currency no longer exists";
inline constexpr char kChequeBankGone[] = "Bank no longer exists";
inline constexpr char kChequeBankAccountGone[] = "The bank's GL account no longer exists";
inline constexpr char kChequeDiscountAccountGone[] = "The currency's AP discount account no longer exists";
inline constexpr char kChequeInvoiceGone[] = "Invoice no longer exists";
inline constexpr char kChequeWithoutNumber[] = "The cheque has no number";
inline constexpr char kChequePaysMoreThanOwing[] = "Payment exceeds amount owing";
inline constexpr char kChequePaysOppositeSign[] = "Payment has the opposite sign of the amount owing";

// What a cheque's voucher is written to: the vendor's currency and the cheque's bank.
struct ChequeAccounts {
  double rate = 0;  // the currency's `ExchangeRate`
  int32_t payables = 0;
  int32_t discount = 0;
  int32_t exchange = 0;
  int32_t bank = 0;
};

// The voucher lines of a cheque of `amount` that took the discounts `discounts`, as the file
// comment numbers them (none when both are 0).
std::vector<VoucherLine> ChequeVoucherLines(platform::Currency amount, platform::Currency discounts,
                                            const ChequeAccounts& accounts);

// A cheque as posting reads it (defined beside its reading).
struct ChequeToPost;

// `APCheq` ("Cheques"), then `VBalance` ("Vendor Balance"), are the run's locks; the cheques posted
// are the unposted ones numbered above 0, in `ChequeID` order, each named by its `ChequeNo`.
class APChequePoster : public PosterOf<ChequeToPost, VoucherWritingPoster> {
 public:
  explicit APChequePoster(cairn::TCairnDatabase& database);
  ~APChequePoster() override;

 private:
  struct Checked;
  void ReadInto(int32_t cheque_id, cairn::TCairnTable& row, ChequeToPost& cheque) override;
  // Refuses (PostingRefusal) when a check of the file comment fails.
  void WritePosting(const ChequeToPost& cheque) override;
  Checked Check(const ChequeToPost& cheque);
};

}  // namespace kestal
