/*
 * Posts one cheque in three steps: ReadInto copies the cheque and its applications into memory,
 * Check works out the results or refuses, and WritePosting stores them. Check reads and seeks but
 * changes no row, so WritePosting calls it before its first write. The two share Checked, whose
 * invoices run parallel to the cheque's applications. A void cheque passes through with an empty
 * Checked and is just marked posted.
 */
#include "app/payables/ap_cheque_poster.h"

#include <memory>
#include <utility>

#include "app/kit/core/company_table.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/payables/ap_cheque_rules.h"
#include "app/payables/ap_invoice_poster.h"

namespace kestal {

using platform::Currency;
using platform::Variant;

// A cheque as posting reads it.
struct ChequeToPost {
  struct Application {
    int32_t seq = 0;
    int32_t invoice_id = 0;
    Currency payment = 0;
  };
  int32_t cheque_id = 0;
  int32_t cheque_no = 0;
  int32_t vendor_id = 0;
  int32_t bank_id = 0;
  LedgerPeriod period;
  platform::DateTime cheque_date = 0;
  Currency amount = 0;
  bool is_void = false;
  std::vector<Application> applications;  // in `Seq` order
};

// What the checks found: the accounts, each application's invoice after it, the discounts taken,
// the voucher's lines.
struct APChequePoster::Checked {
  ChequeAccounts accounts;
  // Entry i belongs to applications[i]. The list stays empty for a void cheque.
  std::vector<ChequeInvoice> invoices;  // by application
  Currency discounts = 0;
  std::vector<VoucherLine> voucher;
};

// The lines sum to zero by construction: (a + d) − a − c + (c − d). With a = 98.00, d = 2.00 and
// rate 1.5, c is 3.00 and the lines are 100.00, −98.00, −3.00 and 1.00.
std::vector<VoucherLine> ChequeVoucherLines(Currency amount, Currency discounts, const ChequeAccounts& accounts) {
  const Currency control = AddMoney(amount, discounts);
  const Currency converted = ConvertedAtRate(discounts, accounts.rate);
  const Currency difference = AddMoney(converted, NegateMoney(discounts));
  std::vector<VoucherLine> lines;
  if (control != 0) lines.push_back({1, accounts.payables, control});
  if (amount != 0) lines.push_back({2, accounts.bank, NegateMoney(amount)});
  if (discounts != 0) lines.push_back({3, accounts.discount, NegateMoney(converted)});
  if (difference != 0) lines.push_back({4, accounts.exchange, difference});
  return lines;
}

// Tables fetched later through Table() are named here, `APInvChq` with the index that ReadInto
// asks for again. The `chosen` test is the same number rule that Check repeats on the cheque it is
// given.
APChequePoster::APChequePoster(cairn::TCairnDatabase& database)
    : PosterOf(
          database,
          {.documents = "APCheq",
           .tables =
               {{"APInvChq", "ChequeIDSeq"}, {"Vendor"}, {"Currency"}, {"Bank"}, {"GLAccnt"}, {"APInv"}, {"VBalance"}},
           .key_field = "ChequeID",
           .number_field = "ChequeNo",
           .noun = "cheque",
           .tables_written = kChequePostingTables,
           .run_locks = {{"APCheq", "Cheques"}, {"VBalance", "Vendor Balance"}},
           .chosen = [](cairn::TCairnTable& row) { return IntegerOf(row.FieldByName("ChequeNo")) > 0; }}) {}

APChequePoster::~APChequePoster() = default;

// Applications are appended, not replaced, so `cheque` must arrive with an empty list.
void APChequePoster::ReadInto(int32_t cheque_id, cairn::TCairnTable& row, ChequeToPost& cheque) {
  cheque.cheque_id = cheque_id;
  cheque.cheque_no = IntegerOf(row.FieldByName("ChequeNo"));
  cheque.vendor_id = IntegerOf(row.FieldByName("VendorID"));
  cheque.bank_id = IntegerOf(row.FieldByName("BankID"));
  cheque.period = LedgerPeriodOf(row);
  cheque.cheque_date = DateIn(row.FieldByName("ChequeDate"));
  cheque.amount = AmountOf(row.FieldByName("ChequeAmount"));
  cheque.is_void = BooleanIn(row.FieldByName("Void"));

  // Seeking by the cheque's ID alone walks its lines in `Seq` order, which also decides which bad
  // line is refused first.
  ForEachRow(Table("APInvChq", "ChequeIDSeq"), {Variant(cheque_id)}, [&](cairn::TCairnTable& line) {
    cheque.applications.push_back({IntegerOf(line.FieldByName("Seq")), IntegerOf(line.FieldByName("APInvoiceID")),
                                   AmountOf(line.FieldByName("PaymentAmount"))});
  });
}
APChequePoster::Checked APChequePoster::Check(const ChequeToPost& cheque) {
  Checked checked;
  // Tested before the void flag, so a void cheque without a number is refused too.
  if (cheque.cheque_no <= 0) throw PostingRefusal(kChequeWithoutNumber);
  // Returns before any lookup, so a void cheque needs no vendor, bank or invoice.
  if (cheque.is_void) return checked;
  if (!SeekKey(Table("Vendor"), {Variant(cheque.vendor_id)})) throw PostingRefusal(kChequeVendorGone);
  const int32_t currency_id = IntegerOf(Table("Vendor").FieldByName("CurrencyID"));
  if (!SeekKey(Table("Currency"), {Variant(currency_id)})) throw PostingRefusal(kChequeCurrencyGone);
  cairn::TCairnTable& currency = Table("Currency");
  checked.accounts.rate = FloatIn(currency.FieldByName("ExchangeRate"));
  checked.accounts.payables = IntegerOf(currency.FieldByName("APGLAccountID"));
  checked.accounts.discount = IntegerOf(currency.FieldByName("APDiscGLAccountID"));
  checked.accounts.exchange = IntegerOf(currency.FieldByName("GainLossExchangeGLAccntID"));
  // A cheque of 0.00 gets no bank line, so its bank is not looked up and the account stays 0.
  if (cheque.amount != 0) {
    if (!SeekKey(Table("Bank"), {Variant(cheque.bank_id)})) throw PostingRefusal(kChequeBankGone);
    checked.accounts.bank = IntegerOf(Table("Bank").FieldByName("BankGLAccountID"));
  }

  // Payments are signed, so a credit reduces the total: 98.00 and −49.00 need a cheque of 49.00.
  MoneySum payments;
  for (const ChequeToPost::Application& application : cheque.applications) payments += application.payment;
  if (payments.Total() != cheque.amount) throw PostingRefusal(ChequePaymentsMismatch(cheque.amount, payments.Total()));

  cairn::TCairnTable& row = Table("APInv");
  MoneySum discounts;
  for (const ChequeToPost::Application& application : cheque.applications) {
    if (!SeekKey(row, {Variant(application.invoice_id)})) {
      throw PostingRefusal(LineRefusal(application.seq, kChequeInvoiceGone));
    }
    const ChequeInvoice invoice = ChequeInvoiceIn(row);
    // Bounded by what the invoice owes now, after the cheques posted before this one.
    if (std::optional<std::string> refusal = PaymentRefusal(invoice.owing, application.payment)) {
      throw PostingRefusal(LineRefusal(
          application.seq, *refusal == kPaymentExceedsDue ? kChequePaysMoreThanOwing : kChequePaysOppositeSign));
    }
    // Computes the invoice after payment in memory. Paying 38.00 on 40.00 owing with an open 2.00
    // discount leaves 0 owing and adds 2.00 to the discounts.
    const PaidInvoice paid = PayInvoice(invoice, application.payment, cheque.cheque_date);
    discounts += paid.discount_taken;
    checked.invoices.push_back(paid.invoice);
  }
  checked.discounts = discounts.Total();
  checked.voucher = ChequeVoucherLines(cheque.amount, checked.discounts, checked.accounts);
  // Each line's account, by the fixed `Seq` ChequeVoucherLines gives it.
  static constexpr const char* kAccountGone[] = {nullptr, kControlAccountGone, kChequeBankAccountGone,
                                                 kChequeDiscountAccountGone, kExchangeAccountGone};
  // Just the lines present are checked, so a missing exchange account matters when there is a
  // difference to book. `Seq` runs from 1 to 4, which leaves slot 0 unused.
  for (const VoucherLine& line : checked.voucher) {
    if (!AccountExists(line.account_id)) throw PostingRefusal(kAccountGone[line.seq]);
  }
  return checked;
}

void APChequePoster::WritePosting(const ChequeToPost& cheque) {
  Checked checked = Check(cheque);
  MarkPosted();
  if (cheque.is_void) return;

  cairn::TCairnTable& invoice = Table("APInv");
  for (size_t i = 0; i < cheque.applications.size(); ++i) {
    const ChequeInvoice& after = checked.invoices[i];
    // Check has already found this invoice, so the result of the seek is not tested.
    SeekKey(invoice, {Variant(cheque.applications[i].invoice_id)});
    invoice.Edit();
    // These are final figures from Check, not amounts to add to the row.
    invoice.FieldByName("PaidAmount").SetAsCurrency(after.paid);
    invoice.FieldByName("DiscountTaken").SetAsBoolean(after.discount_taken);
    invoice.FieldByName("Owing").SetAsCurrency(after.owing);
    invoice.Post();
  }
  // A cheque of 98.00 with a 2.00 discount moves the balance by −100.00.
  AddToPartyBalance(Table("VBalance"), "VendorID", cheque.vendor_id,
                    NegateMoney(AddMoney(cheque.amount, checked.discounts)));

  // Reached with no lines when the amount and the discounts are both 0; the invoices are already
  // written by then.
  if (checked.voucher.empty()) return;
  Vouchers().Write(kPayablesChequeVoucher.Of(cheque.period, cheque.cheque_date, std::to_string(cheque.cheque_no),
                                             cheque.vendor_id, cheque.cheque_id, std::move(checked.voucher)));
}

}  // namespace kestal
