// A cheque run in the sample company, entered by AutoCreate, printed and posted: every invoice's
// owing, every vendor's balance and the bank's side of the vouchers agree with sums worked out
// here from the invoices as they stood and the payments the run made, and every voucher balances.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/money.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "app/payables/ap_cheque_batch.h"
#include "app/payables/ap_cheque_poster.h"
#include "app/payables/cheques/ap_cheque_windows.h"
#include "app/payables/cheques/ap_cheques_list.h"
#include "app/payables/cheques/ap_cheques_print.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/modal.h"

namespace kestal {
namespace {

using platform::Currency;

// kNone asks the base for no company row of its own; the constructor then writes the whole sample
// company, so the test runs over generated rows instead of a few written by hand.
class SampleChequeRunTest : public kit_testing::WindowTest {
 protected:
  SampleChequeRunTest() : kit_testing::WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    // company_ was there before the sample rows were written, so it is refreshed to read the
    // company they bring; the test takes its default currency from this row.
    company_->Refresh();
    RegisterAPChequeWindows(windows_);
    context_->windows = &windows_;
  }
  // Frees the windows while windows_ and the base's members still exist: a destructor's body runs
  // before any member or base is destroyed.
  ~SampleChequeRunTest() override { FreeWindows(); }

  // Runs `row` on every row of the table.
  template <class Row>
  void ForEachRow(std::string_view table_name, Row&& row) {
    auto table = OpenTable(table_name);
    for (table->First(); !table->Eof(); table->Next()) row(*table);
  }

  WindowRegistry windows_;
};

// An invoice as it stood before the run. Posting changes the same rows, so the expectations work
// from this copy; a discount_date of 0 stands for an invoice without one.
struct InvoiceBefore {
  int32_t vendor = 0;
  Currency owing = 0, discount = 0;
  double discount_date = 0;
  bool discount_taken = false;
};

// The order matters: the rows are copied before the batch exists and the payments are read before
// posting, so no expected owing or balance is taken from what posting wrote.
TEST_F(SampleChequeRunTest, InvoicesBalancesAndTheBankAgreeWithTheRunsPayments) {
  cairn::TCairnDatabase& database = context_->Database();
  std::map<int32_t, InvoiceBefore> invoices;
  ForEachRow("APInv", [&](cairn::TCairnTable& table) {
    const platform::TField& date = table.FieldByName("DiscountDate");
    invoices[IntegerOf(table.FieldByName("APInvoiceID"))] = {
        IntegerOf(table.FieldByName("VendorID")), AmountOf(table.FieldByName("Owing")),
        AmountOf(table.FieldByName("DiscountAmount")), date.IsNull() ? 0 : date.AsDateTime(),
        table.FieldByName("DiscountTaken").AsBoolean()};
  });
  std::map<int32_t, Currency> balances;
  ForEachRow("VBalance", [&](cairn::TCairnTable& table) {
    balances[IntegerOf(table.FieldByName("VendorID"))] = AmountOf(table.FieldByName("Balance"));
  });
  std::set<int32_t> vouchers_before, cheques_before;
  ForEachRow("JV", [&](cairn::TCairnTable& table) { vouchers_before.insert(IntegerOf(table.FieldByName("JVID"))); });
  ForEachRow("APCheq",
             [&](cairn::TCairnTable& table) { cheques_before.insert(IntegerOf(table.FieldByName("ChequeID"))); });

  // Entered: every invoice of the company's currency due within a year.
  const double today = std::floor(platform::Date());
  // The batch is entered in the calendar month of the cheque date: 5 March 2026 gives the period
  // {2026, 3}.
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(today, year, month, day);
  const int32_t currency = IntegerOf(company_->FieldByName("DefaultCurrencyID"));
  const int created = CreateChequeBatch(
      database, {.currency_id = currency, .due_date = today + 365, .cheque_date = today, .period = {year, month}},
      [](const std::string&) { return false; });
  // With no cheque the loops over the run below would have nothing to compare, so the test stops
  // here.
  ASSERT_GT(created, 0);
  struct Payment {
    int32_t invoice = 0;
    Currency amount = 0;
  };
  std::map<int32_t, std::vector<Payment>> run;  // by cheque
  std::map<int32_t, Currency> cheque_amounts;
  // The new cheques are collected before the lines, because the next pass keeps a line of APInvChq
  // only if its cheque is in this map.
  ForEachRow("APCheq", [&](cairn::TCairnTable& table) {
    const int32_t id = IntegerOf(table.FieldByName("ChequeID"));
    if (cheques_before.count(id) == 0) cheque_amounts[id] = AmountOf(table.FieldByName("ChequeAmount"));
  });
  ForEachRow("APInvChq", [&](cairn::TCairnTable& table) {
    const int32_t cheque = IntegerOf(table.FieldByName("ChequeID"));
    if (cheque_amounts.count(cheque) == 0) return;
    run[cheque].push_back({IntegerOf(table.FieldByName("APInvoiceID")), AmountOf(table.FieldByName("PaymentAmount"))});
  });
  ASSERT_EQ(static_cast<int>(cheque_amounts.size()), created);

  // Printed on the currency's bank from a number no cheque of the company holds.
  platform::SetPdfPrinter(platform::PdfPrinterSettings{.output_folder = folder() + "/printed"});
  {
    auto& list = dynamic_cast<APChequesList&>(*OpenWindow(*context_, "frmAPCheques"));
    const int32_t bank = ChequeBatchBank(database, currency);
    platform::ModalScript script;
    // The answers are queued before PrintCheques, which shows the dialogs and takes them in this
    // order. The first answer works the print dialog itself: it runs the handler and hands back
    // the result left on the dialog.
    script.Respond([&](QDialog& shown) {
      auto& dialog = dynamic_cast<APChequesPrint&>(shown);
      EXPECT_EQ(dialog.BankID(), bank) << "the company's currency's first bank";
      platform::RunHandler([&] { dialog.Run(); });
      return dialog.GetModalResult();
    });
    script.Respond([](QDialog& input) {
      dynamic_cast<platform::InputDialog&>(input).ValueEdit().SetText("70001");
      return platform::mrOk;
    });
    script.Answer(platform::mrOk).Answer(platform::mrYes);
    list.PrintCheques();
    // Nothing pending means each queued answer was asked for, so no expected dialog was passed
    // over.
    EXPECT_EQ(script.Pending(), 0);
    EXPECT_EQ(script.Shown().back().text, "Did cheque(s) print OK?");
  }
  platform::SetPdfPrinter(std::nullopt);

  // Posted.
  const PostingOutcome outcome = PostUnposted<APChequePoster>(database, [](const std::string&) { return false; });
  EXPECT_TRUE(outcome.failures.empty()) << DescribeOutcome(outcome, "Cheque");
  EXPECT_EQ(outcome.posted, created);

  // Each invoice owes what it owed less its payment, and less its discount when the payment
  // completes it while the discount is open; each vendor's balance drops by what its invoices
  // stopped owing.
  std::map<int32_t, Currency> owing_expected;
  std::map<int32_t, Currency> lowered;
  Currency paid_out = 0;
  for (const auto& [cheque, payments] : run) {
    paid_out += cheque_amounts[cheque];
    Currency sum = 0;
    for (const Payment& payment : payments) {
      const InvoiceBefore& before = invoices.at(payment.invoice);
      sum += payment.amount;
      Currency after = before.owing - payment.amount;
      // Days are compared without their time, so a discount ending today is still open. An invoice
      // owing 100.00 with an open discount of 2.00 and a payment of 98.00 has 2.00 left, which
      // equals the discount: it then owes 0, and the vendor's balance drops by 100.00 although
      // 98.00 was paid.
      const bool open = before.discount_date != 0 && std::floor(before.discount_date) >= today;
      if (open && !before.discount_taken && after == before.discount) after = 0;
      // Assigned, not added up: the figure holds for one payment per invoice in a run.
      owing_expected[payment.invoice] = after;
      lowered[before.vendor] += before.owing - after;
    }
    EXPECT_EQ(sum, cheque_amounts[cheque]) << "cheque " << cheque;
  }
  ForEachRow("APInv", [&](cairn::TCairnTable& table) {
    const int32_t id = IntegerOf(table.FieldByName("APInvoiceID"));
    // An invoice the run did not pay must owe what it did before. count() is asked first, as []
    // would insert a 0 for it.
    const Currency expected = owing_expected.count(id) != 0 ? owing_expected[id] : invoices.at(id).owing;
    EXPECT_EQ(AmountOf(table.FieldByName("Owing")), expected) << "invoice " << id;
  });
  ForEachRow("VBalance", [&](cairn::TCairnTable& table) {
    const int32_t vendor = IntegerOf(table.FieldByName("VendorID"));
    // A vendor without payments gets a 0 from [], so its balance is expected unchanged.
    EXPECT_EQ(AmountOf(table.FieldByName("Balance")), balances[vendor] - lowered[vendor]) << "vendor " << vendor;
  });

  // The new vouchers: one per cheque with an amount or a discount, each balancing, the bank
  // credited with what the cheques paid.
  const int32_t bank_account = [&] {
    auto banks = OpenTable("Bank");
    banks->Locate("BankID", platform::Variant(ChequeBatchBank(database, currency)), {});
    return IntegerOf(banks->FieldByName("BankGLAccountID"));
  }();
  std::map<int32_t, Currency> voucher_sums;
  Currency bank_side = 0;
  std::set<int32_t> new_vouchers;
  ForEachRow("JV", [&](cairn::TCairnTable& table) {
    const int32_t id = IntegerOf(table.FieldByName("JVID"));
    if (vouchers_before.count(id) != 0) return;
    new_vouchers.insert(id);
    EXPECT_EQ(table.FieldByName("TransType").AsString(), "Chq");
  });
  ForEachRow("JVDet", [&](cairn::TCairnTable& table) {
    const int32_t id = IntegerOf(table.FieldByName("JVID"));
    if (new_vouchers.count(id) == 0) return;
    const Currency amount = AmountOf(table.FieldByName("GLAmount"));
    // GLAmount carries its sign, so a balanced voucher adds up to 0: for the 98.00 payment above,
    // 100.00 against the payable, -98.00 at the bank and -2.00 for the discount.
    voucher_sums[id] += amount;
    if (IntegerOf(table.FieldByName("GLAccountID")) == bank_account) bank_side += amount;
  });
  EXPECT_FALSE(new_vouchers.empty());
  for (const auto& [id, sum] : voucher_sums) EXPECT_EQ(sum, 0) << "voucher " << id;
  EXPECT_EQ(bank_side, -paid_out);
}

}  // namespace
}  // namespace kestal
