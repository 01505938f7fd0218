// The payment windows' tests: the offscreen application and the scratch company's rows.

#include "app/receivables/payments/ar_payment_windows.h"
#include "app/receivables/payments/payments_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::payments_testing {

// Gathers the text of each dialog the script has met, so that a test can compare them all in one
// check.
std::vector<std::string> Texts(const platform::ModalScript& script) {
  std::vector<std::string> texts;
  for (const platform::ShownModal& shown : script.Shown()) texts.push_back(shown.text);
  return texts;
}

// Builds the company shared by these tests: two currencies, three banks, two customers, and their
// invoices and payments. The context keeps a pointer to windows_, so a test may still register
// further windows there afterwards, as the posting dialog's test does.
PaymentsTest::PaymentsTest() : WindowTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}}) {
  RegisterARPaymentWindows(windows_);
  context_->windows = &windows_;
  AddRow("GLAccnt", {{"GLAccountID", 50}, {"GLAccount", "5900"}, {"AccountName", "Bad Debts"}, {"AccountType", 4}});
  AddRow("GLAccnt",
         {{"GLAccountID", 51}, {"GLAccount", "5910"}, {"AccountName", "Small Balances"}, {"AccountType", 4}});
  // Dollar has a default write-off account, 5900, while Euro is written without one.
  AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollar"}, {"DfltWriteOffGLAccountID", 50}});
  AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "Euro"}});
  AddRow("Bank", {{"BankID", 1}, {"BankName", "Bank - Domestic"}, {"CurrencyID", 1}});
  AddRow("Bank", {{"BankID", 2}, {"BankName", "Bank - Euro"}, {"CurrencyID", 2}});
  AddRow("Bank", {{"BankID", 3}, {"BankName", "Another Domestic"}, {"CurrencyID", 1}});
  AddRow("Customer", {{"CustomerID", 10},
                      {"CustomerNo", "1001"},
                      {"CustomerName", "Acme Supply"},
                      {"AddressLine1", "12 Mill Road"},
                      {"City", "Kingston"},
                      {"Phone", "613-555-0100"},
                      {"CurrencyID", 1}});
  AddRow("Customer",
         {{"CustomerID", 11}, {"CustomerNo", "1002"}, {"CustomerName", "Globex Europe"}, {"CurrencyID", 2}});
  // Acme's invoices differ on purpose: 101 carries a discount of 2 percent with 10 days, 104 is
  // unposted and 105 owes nothing. Globex has just 201.
  WriteInvoice(101, 10, "10001", 100, true, 2, 10);
  WriteInvoice(102, 10, "10002", 60);
  WriteInvoice(103, 10, "10003", 30);
  WriteInvoice(104, 10, "10004", 50, /*posted=*/false);
  WriteInvoice(105, 10, "10005", 0);
  WriteInvoice(106, 10, "10006", 40);
  WriteInvoice(201, 11, "20001", 80);
  WritePayment(1, 10, "U-1", false, {{106, 40}});
  // Its 25 equals the amount of invoice 105, which is why that invoice owes nothing.
  WritePayment(2, 10, "P-2", true, {{105, 25}});
}

// An owing of 0 gives an invoice of 25 with nothing left to pay; any other value becomes both the
// amount and what is owing, so 10002 is written as 60 and 60.
void PaymentsTest::WriteInvoice(int32_t id, int32_t customer, const std::string& number, double owing, bool posted,
                                double percent, int32_t days) {
  AddRow("ARInv", {{"ARInvoiceID", id},
                   {"CustomerID", customer},
                   {"InvoiceNo", number},
                   {"InvoiceDate", platform::EncodeDate(2026, 3, 1)},
                   {"InvoiceAmount", owing == 0 ? 25.0 : owing},
                   {"Owing", owing},
                   {"DiscPC", percent},
                   {"DiscDays", days},
                   {"Posted", posted}});
}

// Writes the payment with one application per pair, numbered from 1. Invoices are left alone: U-4
// applies 12.50 to invoice 102, which still owes 60.
void PaymentsTest::WritePayment(int32_t id, int32_t customer, const std::string& cheque, bool posted,
                                const std::vector<std::pair<int32_t, double>>& rows, bool reconciled) {
  // The cheque amount is the sum of the applications, so the two agree; with no pairs it is 0.
  double total = 0;
  int32_t seq = 0;
  for (const auto& [invoice, amount] : rows) {
    AddRow("ARInvPmt", {{"ARInvoiceID", invoice}, {"PaymentID", id}, {"Seq", ++seq}, {"PaymentAmount", amount}});
    total += amount;
  }
  AddRow("ARPmt", {{"PaymentID", id},
                   {"ChequeNo", cheque},
                   {"CustomerID", customer},
                   {"BankID", 1},
                   {"GLYear", 2026},
                   {"GLPeriod", 3},
                   {"PaymentDate", platform::EncodeDate(2026, 3, 5)},
                   {"ChequeAmount", total},
                   {"Posted", posted},
                   {"Reconciled", reconciled}});
}

}  // namespace kestal::payments_testing
