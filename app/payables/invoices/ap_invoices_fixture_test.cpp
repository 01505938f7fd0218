// The AP invoice windows' tests: the offscreen application, a scratch company made by the company
// creator, and writers of rows.
#include "app/ledger/accounts/account_windows.h"
#include "app/payables/invoices/ap_invoice_window.h"
#include "app/payables/invoices/ap_invoices_list.h"
#include "app/payables/invoices/ap_invoices_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::ap_invoices_testing {

// The fiscal period settings have the company working in period 3 of 2026, the same year and
// period the posting test gives its voucher. The registry is filled before the context gets its
// address, and the context keeps only a pointer to it. Windows are opened by form name, so a test
// that reaches any form not registered here has to register it itself.
APInvoicesTest::APInvoicesTest()
    : WindowTest({{"FiscalYear", 2026},
                  {"DefaultPeriodPP", 3},
                  {"DefaultPeriodYYYY", 2026},
                  {"APInvPONumbers", true},
                  {"APInvDescriptions", true}}) {
  RegisterAccountWindows(windows_);
  RegisterAPInvoiceWindow(windows_);
  RegisterAPInvoicesList(windows_);
  context_->windows = &windows_;
}

void APInvoicesTest::WriteAccount(int32_t id, const std::string& number, const std::string& name, bool suspended) {
  AddRow("GLAccnt", {{"GLAccountID", id},
                     {"GLAccount", number},
                     {"AccountName", name},
                     {"AccountType", 1},
                     {"Suspended", suspended}});
}

// Address and phone are the same for every vendor written here. No e-mail is given, so a test
// about phone or mail has to edit the vendor row afterwards.
void APInvoicesTest::WriteVendor(const StoredVendor& vendor) {
  AddRow("Vendor", {{"VendorID", vendor.id},
                    {"VendorNo", vendor.number},
                    {"VendorName", vendor.name},
                    {"AddressLine1", "12 Mill Road"},
                    {"City", "Leeds"},
                    {"DiscPC", vendor.discount},
                    {"DiscDays", vendor.discount_days},
                    {"NetDays", vendor.net_days},
                    {"DelayDays", vendor.delay_days},
                    {"CurrencyID", vendor.currency},
                    {"DefaultInvDescription", vendor.description},
                    {"Phone", "555-0100"},
                    {"Suspended", vendor.suspended}});
}

void APInvoicesTest::WriteCurrency(int32_t id, const std::string& name) {
  AddRow("Currency", {{"CurrencyID", id}, {"CurrencyName", name}, {"ExchangeRate", 1.0}});
}

// The period doubles as the month of both dates, so it must lie in 1 to 12: year 2024 with period
// 3 gives an invoice of 10 March 2024 due on 28 March. Day 28 exists in every month, so the due
// date is valid for any period.
void APInvoicesTest::WriteInvoice(const StoredInvoice& invoice) {
  int32_t seq = 0;
  for (const auto& [account, amount] : invoice.lines) {
    // Seq is raised before it is stored, so the lines are numbered 1, 2, 3 in the order given.
    AddRow("APInvDet", {{"APInvoiceID", invoice.id},
                        {"Seq", ++seq},
                        {"GLAccountID", account},
                        {"GLAmount", platform::Variant::FromCurrency(amount)}});
  }
  kit_testing::CompanyValues values{
      {"APInvoiceID", invoice.id},
      {"VendorID", invoice.vendor},
      {"InvoiceNo", invoice.number},
      {"Description", invoice.description},
      {"InvoiceDate", platform::Variant::FromDateTime(platform::EncodeDate(invoice.year, invoice.period, 10))},
      {"DueDate", platform::Variant::FromDateTime(platform::EncodeDate(invoice.year, invoice.period, 28))},
      {"InvoiceAmount", platform::Variant::FromCurrency(invoice.amount)},
      {"Owing", platform::Variant::FromCurrency(invoice.owing)},
      {"GLYear", invoice.year},
      {"GLPeriod", invoice.period},
      {"Posted", invoice.posted},
      {"CurrencyID", invoice.currency}};
  // Without a discount the field is left out of the row instead of being written as 0.
  if (invoice.discount > 0) values.push_back({"DiscPC", invoice.discount});
  AddRow("APInv", values);
}

std::vector<std::pair<int32_t, platform::Currency>> APInvoicesTest::StoredLines(int32_t invoice_id) {
  auto lines = Table("APInvDet");
  lines->Open();
  // Both bounds are the same id, which narrows the table to the lines of that one invoice. An
  // invoice without lines gives an empty vector, which is how the deletion test sees that the
  // lines went too.
  lines->SetRange({platform::Variant(invoice_id)}, {platform::Variant(invoice_id)});
  std::vector<std::pair<int32_t, platform::Currency>> stored;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    stored.emplace_back(lines->FieldByName("GLAccountID").AsInteger(), lines->FieldByName("GLAmount").AsCurrency());
  }
  return stored;
}

}  // namespace kestal::ap_invoices_testing
