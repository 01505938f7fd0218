// Payments typed in the sample company: each customer pays every invoice it owes, into a bank of
// its own currency, and the saved payment adds up.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "app/receivables/payments/ar_payment_window.h"
#include "app/receivables/payments/ar_payment_windows.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal::payments_testing {
namespace {

// The fixture's windows work on the generated sample company. The count at the end of the test
// takes in every ARInvPmt row, so it relies on the sample bringing no payment rows of its own.
class SamplePaymentsTest : public kit_testing::WindowTest {
 protected:
  SamplePaymentsTest() : kit_testing::WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
    RegisterARPaymentWindows(windows_);
    context_->windows = &windows_;
  }
  // The windows are freed here because windows_ is destroyed only after this body has run, so the
  // registry outlives every window made through it.
  ~SamplePaymentsTest() override { FreeWindows(); }

  WindowRegistry windows_;
};

TEST_F(SamplePaymentsTest, EachCustomerPaysWhatItOwesIntoABankOfItsCurrency) {
  // What each customer owes on its posted invoices, and its currency.
  std::map<int32_t, std::set<std::string>> owed;
  // The window offers invoices by number but a row is filled by key, so this map leads from one to
  // the other.
  std::map<std::string, int32_t> key_of;
  for (const Row& invoice : Rows("ARInv", {"ARInvoiceID", "CustomerID", "InvoiceNo", "Owing", "Posted"})) {
    key_of[invoice.at("InvoiceNo")] = std::stoi(invoice.at("ARInvoiceID"));
    // Rows gives field values as text, hence the comparison with "0". An invoice with a negative
    // amount owing also passes and must be paid off like the rest.
    if (invoice.at("Posted") == "True" && invoice.at("Owing") != "0") {
      owed[std::stoi(invoice.at("CustomerID"))].insert(invoice.at("InvoiceNo"));
    }
  }
  ASSERT_GE(owed.size(), 2u) << "the sample's customers owe on its invoices";
  std::map<int32_t, std::string> currency_of;
  for (const Row& customer : Rows("Customer", {"CustomerID", "CurrencyID"})) {
    currency_of[std::stoi(customer.at("CustomerID"))] = customer.at("CurrencyID");
  }
  std::map<std::string, std::string> bank_currency;
  for (const Row& bank : Rows("Bank", {"BankID", "CurrencyID"}))
    bank_currency[bank.at("BankID")] = bank.at("CurrencyID");

  int cheque = 500;
  for (const auto& [customer, invoices] : owed) {
    SCOPED_TRACE(customer);
    auto& entry = dynamic_cast<ARPaymentWindow&>(MakeEntryWindow(*context_, "frmARPayment"));
    entry.Insert();
    entry.Show();
    // Setting the customer also chooses the bank, so BankID can only be read after this line.
    entry.Header().FieldByName("CustomerID").SetAsInteger(customer);
    entry.Header().FieldByName("ChequeNo").SetAsString(std::to_string(++cheque));
    const std::string bank = entry.Header().FieldByName("BankID").AsString();
    EXPECT_EQ(bank_currency[bank], currency_of[customer]) << "the bank follows the customer's currency";
    const std::vector<std::string> offered = entry.InvoiceChoices();
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), invoices);
    for (const std::string& number : offered) {
      cairn::TCairnTable& rows = *entry.Lines();
      // Setting ARInvoiceID fills the amounts through the window's "if eligible" mode, and Post
      // runs its row checks, so no amount is typed here.
      rows.Append();
      rows.FieldByName("ARInvoiceID").SetAsInteger(key_of.at(number));
      rows.Post();
    }
    platform::ModalScript script;
    // One answer is enough: the first Save asks, fills the cheque amount and stops, and the second
    // finds the amount filled and asks nothing.
    script.Answer(platform::mrYes);
    EXPECT_FALSE(entry.Save()) << "the empty cheque amount is proposed first";
    const platform::Currency allocated = entry.AllocatedTotal();
    EXPECT_EQ(AmountOf(entry.Header().FieldByName("ChequeAmount")), allocated);
    EXPECT_TRUE(entry.Save());
    platform::Application::ProcessMessages();
  }
  // Every row settles its invoice, by payment alone or with the discount it was eligible for.
  std::map<std::string, platform::Currency> owing;
  auto invoices = OpenTable("ARInv");
  for (invoices->First(); !invoices->Eof(); invoices->Next()) {
    owing[invoices->FieldByName("ARInvoiceID").AsString()] = AmountOf(invoices->FieldByName("Owing"));
  }
  auto rows = OpenTable("ARInvPmt");
  int applied = 0;
  for (rows->First(); !rows->Eof(); rows->Next(), ++applied) {
    // Saving leaves the invoice's Owing as it was, since only posting settles it, so the full
    // amount can still be compared: 98.00 paid with 2.00 discount matches 100.00 owing.
    EXPECT_EQ(AmountOf(rows->FieldByName("PaymentAmount")) + AmountOf(rows->FieldByName("DiscTakenAmount")),
              owing[rows->FieldByName("ARInvoiceID").AsString()])
        << "invoice " << rows->FieldByName("ARInvoiceID").AsString();
  }
  // The loop above checks only rows that exist. Comparing the counts catches an invoice that got
  // no row.
  size_t expected = 0;
  for (const auto& [customer, invoices_owed] : owed) expected += invoices_owed.size();
  EXPECT_EQ(static_cast<size_t>(applied), expected);
}

}  // namespace
}  // namespace kestal::payments_testing
