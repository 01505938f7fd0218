// Shared pieces of the cheque tests: a cheque world (the currencies of the invoice tests, vendors,
// one bank per currency, posted invoices with their discounts, cheques with their applications)
// written straight into a company's tables, a generator of such worlds, and the check, worked out
// here again from the rules and not through the poster's arithmetic, of what posting must leave:
// each cheque wholly posted or not at all, every invoice, every vendor's balance, every voucher.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/kit/core/posting_rows.h"
#include "app/payables/ap_posting_test_support.h"
#include "platform/locale/date_calendar.h"

namespace kestal::cheque_testing {

using ap_testing::MoneyOf;
using platform::Currency;

// The bank account is a base number: bank n uses 1010 + n, so bank 2 posts to 1012.
constexpr int32_t kPayables = 2100, kDiscount = 5100, kExchange = 4900, kBankAccount = 1010;

// The cheques' day; a discount is open on it when its date is this day or later.
inline const platform::DateTime kChequeDay = platform::EncodeDate(2026, 3, 10);

struct TestVendor {
  int32_t vendor_id = 0;
  int32_t currency_id = 0;
  std::string name;  // "": "Vendor <id>"
};
// `RandomWorld` fills the first three members by position, so their order matters.
struct TestInvoice {
  int32_t invoice_id = 0;
  int32_t vendor_id = 0;
  Currency amount = 0;
  Currency discount = 0;
  platform::DateTime discount_date = 0;  // 0: none
  Currency paid = 0;                     // before the world's cheques
  bool discount_taken = false;
  platform::DateTime due_date = 0;
  bool posted = true;
  // The discount lowers what is owed only once it is taken. An amount of 100 with 98 paid and a
  // discount of 2 owes 2 before that and 0 after.
  Currency Owing() const { return amount - paid - (discount_taken ? discount : 0); }
};
struct TestApplication {
  int32_t seq = 0;
  int32_t invoice_id = 0;
  Currency payment = 0;
};
// Nothing ties `amount` to the applications here. `RandomWorld` adds the payments up itself, and a
// test that builds a cheque by hand must set both.
struct TestCheque {
  int32_t cheque_id = 0;
  int32_t cheque_no = 0;  // 0: empty
  int32_t vendor_id = 0;  // 0: none (a void cheque)
  int32_t bank_id = 0;    // 0: the vendor's currency's bank
  Currency amount = 0;    // the sum of the payments unless a test says otherwise
  bool is_void = false;
  bool posted = false;
  platform::DateTime date = kChequeDay;
  std::vector<TestApplication> applications = {};
};

// Currencies are ap_testing's (payables account kPayables); bank n is currency n's.
struct ChequeWorld {
  std::vector<ap_testing::TestCurrency> currencies;
  std::vector<TestVendor> vendors;
  std::vector<TestInvoice> invoices;
  std::vector<TestCheque> cheques;

  // An unknown vendor gives 0, and so does the 0 of a void cheque. `WriteWorld` takes that as no
  // bank, while `ExpectedAfter` needs a real currency.
  int32_t CurrencyOf(int32_t vendor_id) const {
    for (const TestVendor& vendor : vendors) {
      if (vendor.vendor_id == vendor_id) return vendor.currency_id;
    }
    return 0;
  }
};

// Writes the currencies and accounts through the invoice tests' own writer first, then adds the
// banks, vendors, invoices and cheques. Values are stored as the world gives them, without checks,
// so a test can also set up inconsistent books.
inline void WriteWorld(cairn::TCairnDatabase& database, const ChequeWorld& world) {
  ap_testing::APWorld base;
  base.currencies = world.currencies;
  // The ledger holds every account the currencies and the banks name.
  std::set<int32_t> named = {kDiscount};
  for (const ap_testing::TestCurrency& currency : world.currencies) {
    // Must name the same account as the bank row written below and the bank line in
    // `ExpectedAfter`.
    named.insert(kBankAccount + currency.currency_id);
    // Currencies may share an account. The set keeps each one once, so the ledger gets no
    // duplicates.
    named.insert(currency.ap_account);
    if (currency.gain_loss_account != 0) named.insert(currency.gain_loss_account);
  }
  base.accounts.assign(named.begin(), named.end());
  ap_testing::WriteWorld(database, base);
  // The currency rows already exist by now, so they are edited in place to add the discount
  // account.
  auto currencies = OpenCompanyTable(database, "Currency");
  for (currencies->First(); !currencies->Eof(); currencies->Next()) {
    currencies->Edit();
    currencies->FieldByName("APDiscGLAccountID").SetAsInteger(kDiscount);
    currencies->Post();
  }
  auto banks = OpenCompanyTable(database, "Bank");
  for (const ap_testing::TestCurrency& currency : world.currencies) {
    banks->Append();
    // The bank takes the currency's id as its own, which lets a cheque without a bank of its own
    // use its vendor's currency id as the bank id.
    banks->FieldByName("BankID").SetAsInteger(currency.currency_id);
    banks->FieldByName("BankName").SetAsString("Bank " + std::to_string(currency.currency_id));
    banks->FieldByName("BankGLAccountID").SetAsInteger(kBankAccount + currency.currency_id);
    banks->FieldByName("CurrencyID").SetAsInteger(currency.currency_id);
    banks->Post();
  }
  auto vendors = OpenCompanyTable(database, "Vendor");
  for (const TestVendor& vendor : world.vendors) {
    vendors->Append();
    vendors->FieldByName("VendorID").SetAsInteger(vendor.vendor_id);
    vendors->FieldByName("VendorNo").SetAsString(std::to_string(1000 + vendor.vendor_id));
    vendors->FieldByName("VendorName")
        .SetAsString(vendor.name.empty() ? "Vendor " + std::to_string(vendor.vendor_id) : vendor.name);
    vendors->FieldByName("CurrencyID").SetAsInteger(vendor.currency_id);
    vendors->Post();
  }
  auto invoices = OpenCompanyTable(database, "APInv");
  for (const TestInvoice& invoice : world.invoices) {
    invoices->Append();
    invoices->FieldByName("APInvoiceID").SetAsInteger(invoice.invoice_id);
    invoices->FieldByName("VendorID").SetAsInteger(invoice.vendor_id);
    invoices->FieldByName("InvoiceNo").SetAsString("I" + std::to_string(invoice.invoice_id));
    invoices->FieldByName("InvoiceDate").SetAsDateTime(platform::EncodeDate(2026, 2, 1));
    invoices->FieldByName("DueDate").SetAsDateTime(invoice.due_date != 0 ? invoice.due_date : kChequeDay);
    // No discount date is stored as an empty field and not as day 0, so code reading the row meets
    // a real null.
    if (invoice.discount_date != 0) invoices->FieldByName("DiscountDate").SetAsDateTime(invoice.discount_date);
    invoices->FieldByName("InvoiceAmount").SetAsCurrency(invoice.amount);
    invoices->FieldByName("PaidAmount").SetAsCurrency(invoice.paid);
    invoices->FieldByName("DiscountAmount").SetAsCurrency(invoice.discount);
    invoices->FieldByName("DiscountTaken").SetAsBoolean(invoice.discount_taken);
    // Derived from the other members, so the stored row starts out in agreement with its amount,
    // its payments and its discount.
    invoices->FieldByName("Owing").SetAsCurrency(invoice.Owing());
    invoices->FieldByName("GLYear").SetAsInteger(2026);
    invoices->FieldByName("GLPeriod").SetAsInteger(2);
    invoices->FieldByName("Posted").SetAsBoolean(invoice.posted);
    invoices->FieldByName("CurrencyID").SetAsInteger(world.CurrencyOf(invoice.vendor_id));
    invoices->Post();
  }
  auto cheques = OpenCompanyTable(database, "APCheq");
  auto applications = OpenCompanyTable(database, "APInvChq");
  for (const TestCheque& cheque : world.cheques) {
    cheques->Append();
    cheques->FieldByName("ChequeID").SetAsInteger(cheque.cheque_id);
    if (cheque.cheque_no != 0) cheques->FieldByName("ChequeNo").SetAsInteger(cheque.cheque_no);
    // For a void cheque without an explicit bank both sources give 0, and the bank field stays
    // empty.
    const int32_t bank = cheque.bank_id != 0 ? cheque.bank_id : world.CurrencyOf(cheque.vendor_id);
    if (bank != 0) cheques->FieldByName("BankID").SetAsInteger(bank);
    // A void cheque is stored without vendor, period, date or amount; its number, bank and flags
    // are all it has.
    if (!cheque.is_void) {
      cheques->FieldByName("VendorID").SetAsInteger(cheque.vendor_id);
      cheques->FieldByName("GLYear").SetAsInteger(2026);
      cheques->FieldByName("GLPeriod").SetAsInteger(3);
      cheques->FieldByName("ChequeDate").SetAsDateTime(cheque.date);
      // A cheque without applications keeps an empty amount, even if the test gave it one.
      if (!cheque.applications.empty()) cheques->FieldByName("ChequeAmount").SetAsCurrency(cheque.amount);
    }
    cheques->FieldByName("Reconciled").SetAsBoolean(false);
    cheques->FieldByName("Posted").SetAsBoolean(cheque.posted);
    cheques->FieldByName("Void").SetAsBoolean(cheque.is_void);
    cheques->Post();
    for (const TestApplication& application : cheque.applications) {
      applications->Append();
      applications->FieldByName("APInvoiceID").SetAsInteger(application.invoice_id);
      applications->FieldByName("ChequeID").SetAsInteger(cheque.cheque_id);
      applications->FieldByName("Seq").SetAsInteger(application.seq);
      applications->FieldByName("PaymentAmount").SetAsCurrency(application.payment);
      applications->Post();
    }
  }
}

// `count` numbered cheques of 1 to 3 applications by six vendors over the four currencies (rates
// 0, 1, 1.25, 5/6), each application paying an invoice of its own: in part, in full, in full less
// a discount still open, or less one that has passed; some invoices are credits.
inline ChequeWorld RandomWorld(uint32_t seed, int count) {
  // The seed alone drives every choice, so a failing world can be built again from its seed and
  // count. Adding or moving a draw changes every world after that point.
  std::mt19937 random(seed);
  // Amounts count 1/10,000 units, so one cent is 100 of them: cents(1000, 99999) gives 10.00 to
  // 999.99.
  auto cents = [&](int low, int high) { return Currency{std::uniform_int_distribution<int>(low, high)(random)} * 100; };
  ChequeWorld world;
  // Listed by id from 1 without gaps, because `ExpectedAfter` finds a currency at position id - 1.
  world.currencies = {{1, 0, 1, kPayables, kExchange},
                      {2, 1, 1, kPayables, kExchange},
                      {3, 5, 4, kPayables, kExchange},
                      {4, 5, 6, kPayables, kExchange}};
  // Six vendors share four currencies: vendor 5 gets currency 1 again and vendor 6 gets currency
  // 2.
  for (int32_t vendor = 1; vendor <= 6; ++vendor) world.vendors.push_back({vendor, 1 + (vendor - 1) % 4, ""});
  int32_t next_invoice = 1;
  for (int32_t id = 1; id <= count; ++id) {
    TestCheque cheque;
    cheque.cheque_id = id;
    cheque.cheque_no = 500 + id;
    cheque.vendor_id = 1 + static_cast<int32_t>(random() % 6);
    const int applications = 1 + static_cast<int>(random() % 3);
    for (int n = 1; n <= applications; ++n) {
      TestInvoice invoice{next_invoice++, cheque.vendor_id, cents(1000, 99999)};
      const bool credit = random() % 5 == 0;
      // The sequence numbers rise but may leave gaps: the first is 1 or 2, the second 3 or 4, the
      // third 5 or 6.
      TestApplication application{n * 2 - static_cast<int>(random() % 2), invoice.invoice_id, 0};
      // Two of the four draws fall to the default, so about half of the invoices carry a discount.
      switch (random() % 4) {
        case 0:
          // The upper limit is one cent below the invoice's amount, so something always stays
          // open.
          application.payment = cents(1, static_cast<int>(invoice.amount / 100) - 1);
          break;
        case 1:
          application.payment = invoice.amount;
          break;
        default:
          // At most 3.33 against an invoice of at least 10.00, so the payment left after the
          // discount stays above zero.
          invoice.discount = cents(1, 333);
          // The discount ends either on the cheque's day, when it is still open, or the day
          // before. In the second case the same payment leaves the discount's amount owing.
          invoice.discount_date = kChequeDay + (random() % 2 == 0 ? 0 : -1);
          application.payment = invoice.amount - invoice.discount;
          break;
      }
      // The signs are turned only after the payment is worked out, and on all three amounts
      // together. A credit of 100 with a discount of 2 becomes -100, -2 and a payment of -98,
      // which still completes it.
      if (credit) {
        invoice.amount = -invoice.amount;
        invoice.discount = -invoice.discount;
        application.payment = -application.payment;
      }
      world.invoices.push_back(invoice);
      cheque.applications.push_back(application);
    }
    // A credit is paid by a cheque whose other payments keep it from going below zero, or by one
    // of its own, which is a refund.
    for (const TestApplication& application : cheque.applications) cheque.amount += application.payment;
    world.cheques.push_back(cheque);
  }
  return world;
}

// The `ChequeID`s whose `Posted` is true.
inline std::set<int32_t> PostedCheques(cairn::TCairnDatabase& database) {
  std::set<int32_t> posted;
  auto cheques = OpenCompanyTable(database, "APCheq");
  for (cheques->First(); !cheques->Eof(); cheques->Next()) {
    // An empty flag counts as not posted.
    if (!cheques->FieldByName("Posted").IsNull() && cheques->FieldByName("Posted").AsBoolean()) {
      posted.insert(cheques->FieldByName("ChequeID").AsInteger());
    }
  }
  return posted;
}

// What the world's posted cheques (in `ChequeID` order) leave, worked out again.
struct ExpectedBooks {
  struct Invoice {
    Currency paid = 0, owing = 0;
    bool taken = false;
  };
  // Holds every invoice of the world, while the two maps below get entries only from cheques that
  // were posted.
  std::map<int32_t, Invoice> invoices;
  std::map<int32_t, Currency> balances;                       // how far each vendor's balance dropped
  std::map<int32_t, std::vector<VoucherLine>> voucher_lines;  // by ChequeID
};

// Replays the posted cheques one after another on copies of the invoices, so the world itself
// stays as it was. When two cheques pay one invoice, the later sees what the earlier paid; the
// order of `world.cheques` therefore decides which of them takes the discount.
inline ExpectedBooks ExpectedAfter(const ChequeWorld& world, const std::set<int32_t>& posted) {
  ExpectedBooks books;
  std::map<int32_t, TestInvoice> invoices;
  for (const TestInvoice& invoice : world.invoices) {
    invoices[invoice.invoice_id] = invoice;
    // Records the starting state first, so an invoice that no posted cheque touches is expected
    // unchanged.
    books.invoices[invoice.invoice_id] = {invoice.paid, invoice.Owing(), invoice.discount_taken};
  }
  for (const TestCheque& cheque : world.cheques) {
    // A cheque the world wrote as posted was not posted by the code under test, so no change and
    // no voucher is expected from it.
    if (cheque.posted || posted.count(cheque.cheque_id) == 0 || cheque.is_void) continue;
    Currency taken = 0;
    for (const TestApplication& application : cheque.applications) {
      TestInvoice& invoice = invoices[application.invoice_id];
      invoice.paid += application.payment;
      // Compares the dates as they are, without dropping a time of day, so the worlds must use
      // whole days.
      const bool open = invoice.discount_date != 0 && invoice.discount_date >= cheque.date;
      const Currency reached = invoice.paid + invoice.discount;
      if (!invoice.discount_taken && invoice.discount != 0 && open &&
          ((invoice.amount > 0 && reached >= invoice.amount) || (invoice.amount < 0 && reached <= invoice.amount))) {
        invoice.discount_taken = true;
        taken += invoice.discount;
      }
      // Runs after the discount decision, since `Owing` depends on whether the discount was taken.
      books.invoices[invoice.invoice_id] = {invoice.paid, invoice.Owing(), invoice.discount_taken};
    }
    // The entry is a signed change: a cheque of 98 that takes a discount of 2 adds -100.
    books.balances[cheque.vendor_id] -= cheque.amount + taken;
    const ap_testing::TestCurrency& currency = world.currencies[world.CurrencyOf(cheque.vendor_id) - 1];
    // A rate of 0 means no conversion, just as a rate of 1 does.
    const bool converts = currency.rate_numerator != 0 && currency.rate_numerator != currency.rate_denominator;
    const Currency converted =
        converts ? ap_testing::ConvertedByFraction(taken, currency.rate_numerator, currency.rate_denominator) : taken;
    // The lines add up to zero. At a rate of 1.25, a cheque of 98.00 taking 2.00 gives payables
    // 100.00, bank -98.00, discount -2.50 and exchange 0.50. A line of zero is left out, and the
    // others keep their leading numbers.
    std::vector<VoucherLine>& lines = books.voucher_lines[cheque.cheque_id];
    if (cheque.amount + taken != 0) lines.push_back({1, kPayables, cheque.amount + taken});
    if (cheque.amount != 0) {
      lines.push_back({2, kBankAccount + world.CurrencyOf(cheque.vendor_id), -cheque.amount});
    }
    if (taken != 0) lines.push_back({3, kDiscount, -converted});
    if (converted != taken) lines.push_back({4, kExchange, converted - taken});
    // Looking the cheque up created its entry. An empty one has to go, because the number of
    // entries is compared with the vouchers found. The reference `lines` is no longer valid after
    // this.
    if (lines.empty()) books.voucher_lines.erase(cheque.cheque_id);
  }
  return books;
}

// Expects the company to hold what posting the cheques flagged posted leaves, each wholly.
inline void ExpectPostedWhole(cairn::TCairnDatabase& database, const ChequeWorld& world, const std::string& when) {
  SCOPED_TRACE(when);
  // Which cheques count as posted is read from the database itself. This check therefore tells
  // whether each was posted completely, not whether the right ones were posted.
  const ExpectedBooks books = ExpectedAfter(world, PostedCheques(database));
  auto invoices = OpenCompanyTable(database, "APInv");
  for (invoices->First(); !invoices->Eof(); invoices->Next()) {
    const int32_t id = IntegerOf(invoices->FieldByName("APInvoiceID"));
    // An invoice in the table that the world does not have makes `at` throw, which fails the test.
    const ExpectedBooks::Invoice& expected = books.invoices.at(id);
    EXPECT_EQ(AmountOf(invoices->FieldByName("PaidAmount")), expected.paid) << "invoice " << id;
    EXPECT_EQ(AmountOf(invoices->FieldByName("Owing")), expected.owing) << "invoice " << id;
    EXPECT_EQ(BooleanIn(invoices->FieldByName("DiscountTaken")), expected.taken) << "invoice " << id;
  }
  std::map<int32_t, Currency> balances = ap_testing::ReadBalances(database);
  // The whole maps are compared, so a change to a vendor that should have none fails too.
  EXPECT_EQ(balances, books.balances);
  std::map<int32_t, std::vector<VoucherLine>> lines_by_cheque;
  auto jv = OpenCompanyTable(database, "JV");
  std::map<int32_t, int32_t> cheque_of;
  for (jv->First(); !jv->Eof(); jv->Next()) {
    const int32_t cheque = IntegerOf(jv->FieldByName("ChequeID"));
    EXPECT_TRUE(cheque_of.emplace(IntegerOf(jv->FieldByName("JVID")), cheque).second);
    EXPECT_EQ(lines_by_cheque.count(cheque), 0u) << "two vouchers of cheque " << cheque;
    // Creates an empty entry on purpose: a voucher that has no lines is still counted in the size
    // check below.
    lines_by_cheque[cheque];
  }
  const std::map<int32_t, ap_testing::StoredVoucher> vouchers = ap_testing::ReadVouchers(database);
  for (const auto& [jv_id, voucher] : vouchers) {
    // A voucher whose id was not met in the scan above lands under cheque 0.
    lines_by_cheque[cheque_of[jv_id]] = voucher.lines;
    // The voucher's amount must equal the sum of its positive lines: 100.50 for lines of 100.00,
    // -98.00, -2.50 and 0.50.
    Currency debits = 0;
    for (const VoucherLine& line : voucher.lines) debits += line.amount > 0 ? line.amount : 0;
    EXPECT_EQ(voucher.amount, debits) << "voucher " << jv_id;
  }
  // Equal counts together with the loop below rule out surplus vouchers. A missing one shows up
  // there as an empty list, since an expected list always has at least one line.
  ASSERT_EQ(lines_by_cheque.size(), books.voucher_lines.size());
  for (const auto& [cheque, lines] : books.voucher_lines) {
    EXPECT_TRUE(ap_testing::SameLines(lines_by_cheque[cheque], lines)) << "voucher of cheque " << cheque;
  }
}

}  // namespace kestal::cheque_testing
