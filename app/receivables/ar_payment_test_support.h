// Shared pieces of the payment posting tests: a receivables world (currencies, banks, customers,
// posted invoices, payments with their applications) written straight into a company's tables, a
// generator of such worlds, and the checks, written here again from the rules and not through the
// poster's own arithmetic, of what posting must leave: each payment wholly posted or not at all,
// every invoice's totals and `Owing`, every customer's balance and every payment's voucher.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/ledger/account_rows_test_support.h"
#include "engine/components/cairn_database.h"
#include "platform/dataset/variant.h"
#include "platform/locale/number_text.h"

namespace kestal::ar_testing {

using platform::Currency;
using platform::Variant;

// Money in the tests: 2.5 is 25,000 units.
constexpr Currency Money(double amount) { return static_cast<Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5)); }

// Ledger accounts of the tests' currencies and banks.
constexpr int32_t kReceivablesAccount = 1110, kDiscountAccount = 4910, kExchangeAccount = 7900, kBankAccount = 1010;

// The id does triple duty: WriteWorld gives the currency's bank the same key and places that
// bank's ledger account at kBankAccount plus the id, so currency 3 has bank 3 on account 1013.
struct TestCurrency {
  int32_t currency_id = 0;
  double rate = 0;  // 0: an empty `ExchangeRate`
};
struct TestCustomer {
  int32_t customer_id = 0;
  int32_t currency_id = 0;
};
// Names no currency: WriteWorld gives the invoice row its customer's, so an invoice needs its
// customer in the same world.
struct TestInvoice {
  int32_t invoice_id = 0;
  int32_t customer_id = 0;
  Currency amount = 0;
};
// Payment, discount and write-off each lower what the invoice owes, but only the payment part is
// money received and belongs in the cheque amount.
struct TestApplication {
  int32_t seq = 0;
  int32_t invoice_id = 0;
  Currency payment = 0, discount = 0, write_off = 0;
  int32_t write_off_account = 0;  // 0: empty
};
struct TestPayment {
  int32_t payment_id = 0;
  int32_t customer_id = 0;
  int32_t bank_id = 0;  // the customer's currency's bank when 0
  // Must equal the sum of the applications' payment parts, discounts and write-offs left out.
  // ExpectPostedWhole wants this figure on the voucher's bank line, and nothing recomputes it for
  // a world written by hand.
  Currency cheque_amount = 0;
  int32_t period = 3;  // of 2026
  std::vector<TestApplication> applications;
  // Payment 17 gives "C17". ExpectPostedWhole builds the voucher description it expects from the
  // same method, "AR Cheque C17", so the row and the check can't drift apart.
  std::string ChequeNo() const { return "C" + std::to_string(payment_id); }
};

// Banks carry the key and the currency of their currency, and the account kBankAccount + key.
struct ReceivablesWorld {
  std::vector<TestCurrency> currencies;
  std::vector<TestCustomer> customers;
  std::vector<TestInvoice> invoices;  // posted, owing their whole amount at first
  std::vector<TestPayment> payments;  // unposted

  // Searches from the front and throws for an unknown id, so an invoice row the world doesn't hold
  // stops a check instead of being compared with zeros. The reference points into `invoices` and
  // is void once that vector grows.
  const TestInvoice& Invoice(int32_t id) const {
    for (const TestInvoice& invoice : invoices) {
      if (invoice.invoice_id == id) return invoice;
    }
    throw std::logic_error("no invoice " + std::to_string(id));
  }
};

// Leaves a zero amount as an empty field rather than a stored 0, so the poster meets empty amounts
// in the applications it reads. AmountIn is the reading side and takes both as 0.
inline void SetOrEmpty(platform::TField& field, Currency amount) {
  if (amount == 0) {
    field.Clear();
  } else {
    field.SetAsCurrency(amount);
  }
}

// Writes the world; each customer's `CBalance` is what its invoices owe. The ledger holds every
// account the currencies, the banks and the write-offs name.
inline void WriteWorld(cairn::TCairnDatabase& database, const ReceivablesWorld& world) {
  // A set, because many applications may name the same write-off account and each account is to be
  // handed over once.
  std::set<int32_t> named = {kReceivablesAccount, kDiscountAccount, kExchangeAccount};
  for (const TestCurrency& currency : world.currencies) named.insert(kBankAccount + currency.currency_id);
  for (const TestPayment& payment : world.payments) {
    for (const TestApplication& application : payment.applications) {
      if (application.write_off_account != 0) named.insert(application.write_off_account);
    }
  }
  ledger_testing::WriteAccountRows(database, named);
  auto currencies = OpenCompanyTable(database, "Currency");
  auto banks = OpenCompanyTable(database, "Bank");
  for (const TestCurrency& currency : world.currencies) {
    currencies->Append();
    currencies->FieldByName("CurrencyID").SetAsInteger(currency.currency_id);
    currencies->FieldByName("CurrencyName").SetAsString("Currency " + std::to_string(currency.currency_id));
    // A rate of 0 is never written; the field stays empty, which is a case of its own beside a
    // rate of 1.
    if (currency.rate != 0) currencies->FieldByName("ExchangeRate").SetAsFloat(currency.rate);
    currencies->FieldByName("GainLossExchangeGLAccntID").SetAsInteger(kExchangeAccount);
    currencies->FieldByName("APGLAccountID").SetAsInteger(2110);
    currencies->FieldByName("APDiscGLAccountID").SetAsInteger(9030);
    currencies->FieldByName("ARGLAccountID").SetAsInteger(kReceivablesAccount);
    currencies->FieldByName("ARDiscGLAccountID").SetAsInteger(kDiscountAccount);
    currencies->Post();
    banks->Append();
    banks->FieldByName("BankID").SetAsInteger(currency.currency_id);
    banks->FieldByName("BankName").SetAsString("Bank " + std::to_string(currency.currency_id));
    banks->FieldByName("BankGLAccountID").SetAsInteger(kBankAccount + currency.currency_id);
    banks->FieldByName("CurrencyID").SetAsInteger(currency.currency_id);
    banks->Post();
  }
  // Filled while the customers are written and read for the invoices and payments after them, so
  // the customers must come first. A customer missing from the world would silently yield currency
  // 0 here.
  std::map<int32_t, int32_t> currency_of;
  auto customers = OpenCompanyTable(database, "Customer");
  for (const TestCustomer& customer : world.customers) {
    currency_of[customer.customer_id] = customer.currency_id;
    customers->Append();
    customers->FieldByName("CustomerID").SetAsInteger(customer.customer_id);
    customers->FieldByName("CustomerNo").SetAsString(std::to_string(1000 + customer.customer_id));
    customers->FieldByName("CustomerName").SetAsString("Customer " + std::to_string(customer.customer_id));
    customers->FieldByName("CurrencyID").SetAsInteger(customer.currency_id);
    customers->Post();
  }
  // Summed while the invoices are written. A customer without invoices gets no `CBalance` row, and
  // ExpectPostedWhole builds its expected balances by the same rule.
  std::map<int32_t, Currency> balances;
  auto invoices = OpenCompanyTable(database, "ARInv");
  for (const TestInvoice& invoice : world.invoices) {
    balances[invoice.customer_id] += invoice.amount;
    invoices->Append();
    invoices->FieldByName("ARInvoiceID").SetAsInteger(invoice.invoice_id);
    invoices->FieldByName("CustomerID").SetAsInteger(invoice.customer_id);
    invoices->FieldByName("InvoiceNo").SetAsString(std::to_string(10000 + invoice.invoice_id));
    invoices->FieldByName("InvoiceAmount").SetAsCurrency(invoice.amount);
    // Starts equal to `InvoiceAmount`, while the paid, discount and write-off totals are left
    // unset; the checks read those as 0 until a payment is posted.
    invoices->FieldByName("Owing").SetAsCurrency(invoice.amount);
    invoices->FieldByName("Printed").SetAsBoolean(true);
    invoices->FieldByName("Posted").SetAsBoolean(true);
    invoices->FieldByName("CurrencyID").SetAsInteger(currency_of[invoice.customer_id]);
    invoices->Post();
  }
  auto balance_rows = OpenCompanyTable(database, "CBalance");
  for (const auto& [customer, balance] : balances) {
    balance_rows->Append();
    balance_rows->FieldByName("CustomerID").SetAsInteger(customer);
    balance_rows->FieldByName("Balance").SetAsCurrency(balance);
    balance_rows->Post();
  }
  auto payments = OpenCompanyTable(database, "ARPmt");
  auto applications = OpenCompanyTable(database, "ARInvPmt");
  for (const TestPayment& payment : world.payments) {
    payments->Append();
    payments->FieldByName("PaymentID").SetAsInteger(payment.payment_id);
    payments->FieldByName("ChequeNo").SetAsString(payment.ChequeNo());
    payments->FieldByName("CustomerID").SetAsInteger(payment.customer_id);
    // Falling back on the currency's number works because banks carry the key of their currency; a
    // payment that sets its own bank_id can draw on another currency's bank.
    payments->FieldByName("BankID").SetAsInteger(payment.bank_id != 0 ? payment.bank_id
                                                                      : currency_of[payment.customer_id]);
    payments->FieldByName("GLYear").SetAsInteger(2026);
    payments->FieldByName("GLPeriod").SetAsInteger(payment.period);
    // The date stays 10 March whatever `period` says, so a test that changes the period changes
    // `GLPeriod` alone.
    payments->FieldByName("PaymentDate").SetAsDateTime(platform::EncodeDate(2026, 3, 10));
    payments->FieldByName("ChequeAmount").SetAsCurrency(payment.cheque_amount);
    payments->FieldByName("Posted").SetAsBoolean(false);
    payments->FieldByName("Reconciled").SetAsBoolean(false);
    payments->Post();
    for (const TestApplication& application : payment.applications) {
      applications->Append();
      applications->FieldByName("ARInvoiceID").SetAsInteger(application.invoice_id);
      applications->FieldByName("PaymentID").SetAsInteger(payment.payment_id);
      applications->FieldByName("Seq").SetAsInteger(application.seq);
      SetOrEmpty(applications->FieldByName("PaymentAmount"), application.payment);
      SetOrEmpty(applications->FieldByName("DiscTakenAmount"), application.discount);
      SetOrEmpty(applications->FieldByName("WriteOffAmount"), application.write_off);
      if (application.write_off_account != 0) {
        applications->FieldByName("WriteOffGLAccountID").SetAsInteger(application.write_off_account);
      }
      applications->Post();
    }
  }
}

// `payments` payments of 1 to `most` applications each, by six customers in the company's
// currency (empty rate and rate 1) and in two others (1.5 and 0.8125), each application settling
// an invoice of its own: partly paid, paid in full, paid with a discount, or paid and the rest
// written off (some only written off). Amounts are whole cents.
inline ReceivablesWorld RandomWorld(uint32_t seed, int payments, int most = 3) {
  // One generator feeds every draw in a fixed order, so a seed repeats its world. Adding, removing
  // or moving a draw changes all that follows it, and with it the worlds of the tests that use
  // this function.
  std::mt19937 random(seed);
  // Draws whole cents, both ends included, and scales them to units of a ten-thousandth:
  // cents(1000, 99999) lies between 100,000 and 9,999,900 units, that is 10.00 to 999.99.
  auto cents = [&](int low, int high) { return Currency{std::uniform_int_distribution<int>(low, high)(random)} * 100; };
  ReceivablesWorld world;
  world.currencies = {{1, 0}, {2, 1.0}, {3, 1.5}, {4, 0.8125}};
  // The currencies go round in turn: customers 1 to 4 take currencies 1 to 4, then customer 5
  // takes 1 again and customer 6 takes 2.
  for (int32_t customer = 1; customer <= 6; ++customer) world.customers.push_back({customer, 1 + (customer - 1) % 4});
  // Runs on across payments, so no two applications share an invoice. What an invoice should owe
  // therefore depends on one payment only, whatever the order of posting.
  int32_t next_invoice = 1;
  for (int32_t id = 1; id <= payments; ++id) {
    TestPayment payment;
    payment.payment_id = id;
    payment.customer_id = 1 + static_cast<int32_t>(random() % 6);
    // `most` must be at least 1, since it is the divisor of the remainder.
    const int count = 1 + static_cast<int>(random() % most);
    for (int n = 1; n <= count; ++n) {
      TestInvoice invoice{next_invoice++, payment.customer_id, cents(1000, 99999)};
      world.invoices.push_back(invoice);
      TestApplication application;
      // n = 1 gives 1 or 2, n = 2 gives 3 or 4, n = 3 gives 5 or 6: the numbers rise and never
      // repeat within a payment, though they may skip.
      application.seq = n * 2 - static_cast<int>(random() % 2);  // gaps, as deletions leave them
      application.invoice_id = invoice.invoice_id;
      switch (random() % 5) {
        case 0:
          // Dividing by 100 turns units back into cents, and the 1 taken off keeps the payment
          // short of the whole: an invoice of 250,000 units is 2,500 cents, so at most 2,499 are
          // paid and at least one cent stays owing.
          application.payment = cents(1, static_cast<int>(invoice.amount / 100) - 1);
          break;
        case 1:
          application.payment = invoice.amount;
          break;
        case 2:
          // At most 3.33 against an invoice of at least 10.00, so the payment worked out from it
          // stays positive.
          application.discount = cents(1, 333);
          application.payment = invoice.amount - application.discount;
          break;
        case 3:
          application.payment = cents(1, static_cast<int>(invoice.amount / 100) - 1);
          application.write_off = invoice.amount - application.payment;
          application.write_off_account = 4920;
          break;
        // No money at all: a payment made up only of such applications has a cheque amount of 0,
        // yet still has to be posted with a voucher.
        default:
          application.write_off = invoice.amount;
          application.write_off_account = 4930;
          break;
      }
      // Only the payment part is added; discount and write-off settle the invoice without passing
      // through the bank.
      payment.cheque_amount += application.payment;
      payment.applications.push_back(application);
    }
    world.payments.push_back(payment);
  }
  return world;
}

// The `PaymentID`s whose `Posted` is true.
inline std::set<int32_t> PostedPayments(cairn::TCairnDatabase& database) {
  std::set<int32_t> posted;
  auto payments = OpenCompanyTable(database, "ARPmt");
  for (payments->First(); !payments->Eof(); payments->Next()) {
    // An empty `Posted` counts as not posted, and is tested first so that AsBoolean is asked only
    // of a field with a value.
    if (!payments->FieldByName("Posted").IsNull() && payments->FieldByName("Posted").AsBoolean()) {
      posted.insert(payments->FieldByName("PaymentID").AsInteger());
    }
  }
  return posted;
}

inline Currency AmountIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsCurrency(); }

// Expects the company to hold what posting the world's payments flagged posted leaves, each
// wholly: invoice totals and `Owing`, balances, and one balanced voucher per posted payment (none
// for the others) with the receivables line at −applied, the bank line at the cheque amount and
// `JVAmount` the sum of its debits.
inline void ExpectPostedWhole(cairn::TCairnDatabase& database, const ReceivablesWorld& world, const std::string& when) {
  SCOPED_TRACE(when);
  // The flags decide what everything else must show. The expected figures come from the world and
  // these flags, so a payment flagged without its other changes, or changed without its flag,
  // disagrees with some table below.
  const std::set<int32_t> posted = PostedPayments(database);
  struct Totals {
    Currency paid = 0, discount = 0, write_off = 0;
  };
  std::map<int32_t, Totals> invoice_totals;
  std::map<int32_t, Currency> balance;
  for (const TestInvoice& invoice : world.invoices) balance[invoice.customer_id] += invoice.amount;
  std::map<int32_t, const TestPayment*> by_id;
  for (const TestPayment& payment : world.payments) {
    // Recorded before unposted payments are skipped, so a voucher for an unposted payment is still
    // recognised below and shows up when the vouchered set is compared with the posted one.
    by_id[payment.payment_id] = &payment;
    if (posted.count(payment.payment_id) == 0) continue;
    for (const TestApplication& application : payment.applications) {
      Totals& totals = invoice_totals[application.invoice_id];
      totals.paid += application.payment;
      totals.discount += application.discount;
      totals.write_off += application.write_off;
      balance[payment.customer_id] -= application.payment + application.discount + application.write_off;
    }
  }
  auto invoices = OpenCompanyTable(database, "ARInv");
  int invoices_read = 0;
  for (invoices->First(); !invoices->Eof(); invoices->Next(), ++invoices_read) {
    const int32_t id = invoices->FieldByName("ARInvoiceID").AsInteger();
    // An invoice no posted payment touches gets zero totals here, and so must still owe its full
    // amount.
    const Totals totals = invoice_totals[id];
    const Currency amount = world.Invoice(id).amount;
    EXPECT_EQ(AmountIn(invoices->FieldByName("PaidAmount")), totals.paid) << "invoice " << id;
    EXPECT_EQ(AmountIn(invoices->FieldByName("DiscTakenAmount")), totals.discount) << "invoice " << id;
    EXPECT_EQ(AmountIn(invoices->FieldByName("WriteOffAmount")), totals.write_off) << "invoice " << id;
    const Currency owing = AmountIn(invoices->FieldByName("Owing"));
    EXPECT_EQ(owing, amount - totals.paid - totals.discount - totals.write_off) << "invoice " << id;
    // Zero, or the same sign as the invoice: this rejects settling too much, and also holds for an
    // invoice of negative amount, whose `Owing` must rise towards zero and stop there.
    EXPECT_TRUE(owing == 0 || (owing > 0) == (amount > 0)) << "invoice " << id << " past zero";
  }
  // The loop above checks only the rows it finds; the count notices when invoices have gone
  // missing.
  EXPECT_EQ(invoices_read, static_cast<int>(world.invoices.size()));
  auto balances = OpenCompanyTable(database, "CBalance");
  std::map<int32_t, Currency> balance_read;
  for (balances->First(); !balances->Eof(); balances->Next()) {
    balance_read[balances->FieldByName("CustomerID").AsInteger()] = AmountIn(balances->FieldByName("Balance"));
  }
  // Comparing the maps compares their customers too: one whose invoices are all settled must keep
  // its row, with a balance that reads as 0.
  EXPECT_EQ(balance_read, balance);

  // Gathered before the vouchers are read, so that each voucher finds its lines by `JVID` without
  // another pass over `JVDet`.
  std::map<int32_t, std::map<int32_t, Currency>> lines;  // JVID -> Seq -> amount
  auto details = OpenCompanyTable(database, "JVDet");
  for (details->First(); !details->Eof(); details->Next()) {
    lines[details->FieldByName("JVID").AsInteger()][details->FieldByName("Seq").AsInteger()] =
        AmountIn(details->FieldByName("GLAmount"));
  }
  std::set<int32_t> vouchered;
  int32_t highest_jv_id = 0;
  auto vouchers = OpenCompanyTable(database, "JV");
  for (vouchers->First(); !vouchers->Eof(); vouchers->Next()) {
    const int32_t payment_id = vouchers->FieldByName("PaymentID").AsInteger();
    const int32_t jv_id = vouchers->FieldByName("JVID").AsInteger();
    highest_jv_id = std::max(highest_jv_id, jv_id);
    EXPECT_TRUE(vouchered.insert(payment_id).second) << "two vouchers for payment " << payment_id;
    // An ASSERT, since the pointer looked up next would be null for a payment the world doesn't
    // hold. It leaves only this function; a caller that must stop as well has to ask HasFailure.
    ASSERT_EQ(by_id.count(payment_id), 1u) << "voucher " << jv_id;
    const TestPayment& payment = *by_id[payment_id];
    EXPECT_EQ(vouchers->FieldByName("TransDescription").AsString(), "AR Cheque " + payment.ChequeNo());
    Currency applied = 0, sum = 0, debits = 0;
    for (const TestApplication& application : payment.applications) {
      applied += application.payment + application.discount + application.write_off;
    }
    for (const auto& [seq, amount] : lines[jv_id]) {
      sum += amount;
      debits += amount > 0 ? amount : 0;
    }
    EXPECT_EQ(sum, 0) << "voucher of payment " << payment_id << " balances";
    EXPECT_EQ(AmountIn(vouchers->FieldByName("JVAmount")), debits) << "payment " << payment_id;
    EXPECT_EQ(lines[jv_id].count(1) ? lines[jv_id][1] : 0, -applied) << "payment " << payment_id;
    EXPECT_EQ(lines[jv_id].count(2) ? lines[jv_id][2] : 0, payment.cheque_amount) << "payment " << payment_id;
  }
  // Works both ways: a posted payment without a voucher fails, and so does a voucher whose payment
  // isn't flagged posted.
  EXPECT_EQ(vouchered, posted);
  // The numbers are written with the vouchers that drew them: the control never lags behind.
  if (highest_jv_id != 0) {
    // Looked at only once a voucher exists, as the control row may not be there before. A caller
    // holding the control record must let go of it first, as the process test does.
    auto control = OpenCompanyTable(database, "JVCtl");
    control->First();
    ASSERT_FALSE(control->Eof()) << "vouchers were written without a JV control row";
    // Strictly greater, because `NextJVID` is the number still to be given out: with voucher 12
    // the highest, it must be 13 or more, or the next voucher would repeat a used key.
    EXPECT_GT(control->FieldByName("NextJVID").AsInteger(), highest_jv_id);
  }
}

using kit_testing::NeverAsked;
using kit_testing::RetryAfterPause;

}  // namespace kestal::ar_testing
