/*
 * Works out what a customer payment changes before writing it. ReadInto copies the payment and its
 * applications into a PaymentToPost; Check turns that into a Checked with the new invoice totals,
 * the accounts and the voucher's lines, or throws a PostingRefusal with the first reason it meets.
 * WritePosting runs Check before its first write and then stores those results as they are.
 * CheckVoucherAccounts repeats the conditions under which PaymentVoucherLines writes a line, so
 * the two have to change together.
 */
#include "app/receivables/ar_payment_poster.h"

#include <memory>
#include <utility>

#include "app/kit/core/company_table.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"

namespace kestal {

using platform::Currency;
using platform::Variant;

namespace {

int Sign(Currency value) { return (value > 0) - (value < 0); }

// Whether an invoice that owed `before` and owes `after` once the application is applied has
// gone past zero: to the other side of what it owed, or, when it owed nothing, of its own amount.
bool PastZero(Currency before, Currency after, Currency invoice_amount) {
  // The side is taken from the balance before, so a reversal that raises 110.00 to 120.00 passes,
  // while 110.00 to −0.01 does not. An invoice already at 0 falls back on its amount: 110.00 paid
  // in full, then paid 10.00 more, ends at −10.00 and is past zero.
  const int side = before != 0 ? Sign(before) : Sign(invoice_amount);
  // Landing exactly on 0 is full settlement, never past zero.
  return after != 0 && Sign(after) != side;
}

}  // namespace

// A payment as posting reads it.
struct PaymentToPost {
  int32_t payment_id = 0;
  std::string cheque_no;
  int32_t customer_id = 0;
  // Looked up only when the cheque amount is not 0.
  int32_t bank_id = 0;
  LedgerPeriod period;
  platform::DateTime payment_date = 0;
  Currency cheque_amount = 0;
  std::vector<PaymentApplication> applications;  // in `Seq` order
};

// What the checks found: the accounts, each application's invoice totals after it and the
// voucher's lines.
struct ARPaymentPoster::Checked {
  PaymentAccounts accounts;
  std::vector<VoucherLine> voucher;
  struct InvoiceTotals {
    Currency paid = 0, discount = 0, write_off = 0, owing = 0;
  };
  // Parallel to `PaymentToPost::applications`: WritePosting pairs the two by index.
  std::vector<InvoiceTotals> invoices;  // by application
  Currency applied = 0;                 // A
};

// For a cheque of 100.00 with a 10.00 discount and a 4.00 write-off at 1.5, the lines are −114,
// +100, +15 and +6. The conversions added 5 + 2 = 7, so an exchange line of −7 brings the sum to
// 0.
std::vector<VoucherLine> PaymentVoucherLines(Currency cheque_amount,
                                             const std::vector<PaymentApplication>& applications,
                                             const PaymentAccounts& accounts) {
  MoneySum applied, discounts;
  for (const PaymentApplication& application : applications) {
    applied += application.payment;
    applied += application.discount;
    applied += application.write_off;
    discounts += application.discount;
  }
  const Currency discount = discounts.Total();
  // The discounts share one line, so their total is converted once. Two of 0.01 at 1.5 give 0.03;
  // converted one by one they would give 0.02 + 0.02.
  const Currency converted_discount = ConvertedAtRate(discount, accounts.rate);
  MoneySum difference;  // what the conversions added
  difference += converted_discount;
  difference += NegateMoney(discount);

  std::vector<VoucherLine> lines;
  if (applied.Total() != 0) lines.push_back({1, accounts.receivables, NegateMoney(applied.Total())});
  if (cheque_amount != 0) lines.push_back({2, accounts.bank, cheque_amount});
  if (discount != 0) lines.push_back({3, accounts.discount, converted_discount});
  for (const PaymentApplication& application : applications) {
    if (application.write_off == 0) continue;
    // Each write-off has its own account and line, so each is rounded on its own and its rounding
    // goes into the difference.
    const Currency converted = ConvertedAtRate(application.write_off, accounts.rate);
    lines.push_back({application.seq + 3, application.write_off_account, converted});
    difference += converted;
    difference += NegateMoney(application.write_off);
  }
  // `back()` needs at least one application, and it holds the highest `Seq` only because the
  // applications come in `Seq` order. Its Seq + 4 therefore lies above every write-off line, the
  // highest of which can be its Seq + 3.
  if (difference.Total() != 0 && !applications.empty()) {
    lines.push_back({applications.back().seq + 4, accounts.exchange, NegateMoney(difference.Total())});
  }
  return lines;
}

// ReadInto asks for `ARInvPmt` with the same index name as listed here, and the other names passed
// to Table() in the functions below are listed too.
ARPaymentPoster::ARPaymentPoster(cairn::TCairnDatabase& database)
    : PosterOf(database, {.documents = "ARPmt",
                          .tables = {{"ARInvPmt", "PaymentIDSeq"},
                                     {"Customer"},
                                     {"Currency"},
                                     {"Bank"},
                                     {"GLAccnt"},
                                     {"ARInv"},
                                     {"CBalance"}},
                          .key_field = "PaymentID",
                          .number_field = "ChequeNo",
                          .noun = "payment",
                          .tables_written = kPaymentPostingTables,
                          .run_locks = {{"ARPmt", "Payments"}, {"CBalance", "Customer Balance"}}}) {}

ARPaymentPoster::~ARPaymentPoster() = default;

// Appends to `payment.applications`, so the payment handed in must not hold any yet.
void ARPaymentPoster::ReadInto(int32_t payment_id, cairn::TCairnTable& row, PaymentToPost& payment) {
  payment.payment_id = payment_id;
  payment.cheque_no = row.FieldByName("ChequeNo").AsString();
  payment.customer_id = IntegerOf(row.FieldByName("CustomerID"));
  payment.bank_id = IntegerOf(row.FieldByName("BankID"));
  payment.period = LedgerPeriodOf(row);
  payment.payment_date = DateIn(row.FieldByName("PaymentDate"));
  payment.cheque_amount = AmountOf(row.FieldByName("ChequeAmount"));

  ForEachRow(Table("ARInvPmt", "PaymentIDSeq"), {Variant(payment_id)}, [&](cairn::TCairnTable& line) {
    payment.applications.push_back(
        {IntegerOf(line.FieldByName("Seq")), IntegerOf(line.FieldByName("ARInvoiceID")),
         AmountOf(line.FieldByName("PaymentAmount")), AmountOf(line.FieldByName("DiscTakenAmount")),
         AmountOf(line.FieldByName("WriteOffAmount")), IntegerOf(line.FieldByName("WriteOffGLAccountID"))});
  });
}

// Changes no field of any table, so a refusal from here leaves nothing to undo. It does move the
// current row of the tables it seeks in.
ARPaymentPoster::Checked ARPaymentPoster::Check(const PaymentToPost& payment) {
  Checked checked;
  if (!SeekKey(Table("Customer"), {Variant(payment.customer_id)})) throw PostingRefusal(kPaymentCustomerGone);
  const int32_t currency_id = IntegerOf(Table("Customer").FieldByName("CurrencyID"));
  if (!SeekKey(Table("Currency"), {Variant(currency_id)})) throw PostingRefusal(kPaymentCurrencyGone);
  cairn::TCairnTable& currency = Table("Currency");
  checked.accounts.rate = FloatIn(currency.FieldByName("ExchangeRate"));
  checked.accounts.receivables = IntegerOf(currency.FieldByName("ARGLAccountID"));
  checked.accounts.discount = IntegerOf(currency.FieldByName("ARDiscGLAccountID"));
  checked.accounts.exchange = IntegerOf(currency.FieldByName("GainLossExchangeGLAccntID"));
  // A payment that only writes off or discounts needs no bank: `accounts.bank` stays 0 and no bank
  // line is written.
  if (payment.cheque_amount != 0) {
    if (!SeekKey(Table("Bank"), {Variant(payment.bank_id)})) throw PostingRefusal(kPaymentBankGone);
    checked.accounts.bank = IntegerOf(Table("Bank").FieldByName("BankGLAccountID"));
  }

  // Two sums, because the cheque covers only the payments, while discounts and write-offs reduce
  // what is owed without money coming in. With payments of 60.00 and 30.00 a cheque of 100.00 is
  // refused, whatever the discounts are.
  MoneySum payments, applied;
  for (const PaymentApplication& application : payment.applications) {
    payments += application.payment;
    applied += application.payment;
    applied += application.discount;
    applied += application.write_off;
  }
  if (payments.Total() != payment.cheque_amount) {
    throw PostingRefusal(ChequePaymentsMismatch(payment.cheque_amount, payments.Total()));
  }
  checked.applied = applied.Total();

  cairn::TCairnTable& invoice = Table("ARInv");
  for (const PaymentApplication& application : payment.applications) {
    if (application.write_off != 0 && application.write_off_account == 0) {
      throw PostingRefusal(LineRefusal(application.seq, kWriteOffWithoutAccount));
    }
    if (!SeekKey(invoice, {Variant(application.invoice_id)})) {
      throw PostingRefusal(LineRefusal(application.seq, kPaymentInvoiceGone));
    }
    const Currency amount = AmountOf(invoice.FieldByName("InvoiceAmount"));
    // The last member, `owing`, is left at 0 and not read from `before`; the lambda below works it
    // out from the other three.
    Checked::InvoiceTotals before{AmountOf(invoice.FieldByName("PaidAmount")),
                                  AmountOf(invoice.FieldByName("DiscTakenAmount")),
                                  AmountOf(invoice.FieldByName("WriteOffAmount")), 0};
    Checked::InvoiceTotals after{AddMoney(before.paid, application.payment),
                                 AddMoney(before.discount, application.discount),
                                 AddMoney(before.write_off, application.write_off), 0};
    // Owing is recomputed from the totals, so an invoice whose stored Owing went astray is put right.
    auto owing = [amount](const Checked::InvoiceTotals& totals) {
      MoneySum owed;
      owed += amount;
      owed += NegateMoney(totals.paid);
      owed += NegateMoney(totals.discount);
      owed += NegateMoney(totals.write_off);
      return owed.Total();
    };
    after.owing = owing(after);
    // Both sides of the comparison are recomputed, so a wrong stored `Owing` can neither cause nor
    // prevent a refusal.
    if (PastZero(owing(before), after.owing, amount)) {
      throw PostingRefusal(LineRefusal(application.seq, kPaymentExceedsOwing));
    }
    checked.invoices.push_back(after);
  }
  // The lines have to exist before their accounts are checked: CheckVoucherAccounts tells from
  // their number whether there is an exchange line.
  checked.voucher = PaymentVoucherLines(payment.cheque_amount, payment.applications, checked.accounts);
  CheckVoucherAccounts(payment, checked);
  return checked;
}

void ARPaymentPoster::CheckVoucherAccounts(const PaymentToPost& payment, const Checked& checked) {
  size_t lines = 0;  // the voucher's lines but the exchange line
  // Counts a line whenever PaymentVoucherLines would write it, then requires its account. An
  // account that no line names may be missing without a refusal.
  const auto named = [&](bool written, int32_t account, const std::string& refusal) {
    if (!written) return;
    ++lines;
    if (!AccountExists(account)) throw PostingRefusal(refusal);
  };
  MoneySum discounts;
  for (const PaymentApplication& application : payment.applications) discounts += application.discount;
  named(checked.applied != 0, checked.accounts.receivables, kPaymentControlAccountGone);
  named(payment.cheque_amount != 0, checked.accounts.bank, kPaymentBankAccountGone);
  named(discounts.Total() != 0, checked.accounts.discount, kPaymentDiscountAccountGone);
  for (const PaymentApplication& application : payment.applications) {
    named(application.write_off != 0, application.write_off_account,
          LineRefusal(application.seq, kPaymentWriteOffAccountGone));
  }
  // A voucher of five lines with four counted above has an exchange line. A condition that
  // differed from PaymentVoucherLines would throw this count off.
  named(checked.voucher.size() > lines, checked.accounts.exchange, kPaymentExchangeAccountGone);
}

// The voucher comes last and can still be refused, for example for its period, when the flag,
// invoices and balance are already changed. Undoing those is left to the transaction around this
// call.
void ARPaymentPoster::WritePosting(const PaymentToPost& payment) {
  const Checked checked = Check(payment);
  MarkPosted();

  cairn::TCairnTable& invoice = Table("ARInv");
  for (size_t i = 0; i < payment.applications.size(); ++i) {
    const Checked::InvoiceTotals& totals = checked.invoices[i];
    // Check left the table on the last application's invoice, so each one is sought again. It has
    // found them all in this same posting, which is why the result is not tested.
    SeekKey(invoice, {Variant(payment.applications[i].invoice_id)});
    invoice.Edit();
    invoice.FieldByName("PaidAmount").SetAsCurrency(totals.paid);
    invoice.FieldByName("DiscTakenAmount").SetAsCurrency(totals.discount);
    invoice.FieldByName("WriteOffAmount").SetAsCurrency(totals.write_off);
    invoice.FieldByName("Owing").SetAsCurrency(totals.owing);
    invoice.Post();
  }
  // Negated because applying a payment lowers what the customer owes; a reversal has a negative A
  // and raises it.
  AddToPartyBalance(Table("CBalance"), "CustomerID", payment.customer_id, NegateMoney(checked.applied));

  Vouchers().Write(kReceivablesPaymentVoucher.Of(payment.period, payment.payment_date, payment.cheque_no,
                                                 payment.customer_id, payment.payment_id, checked.voucher));
}

}  // namespace kestal
