// The cheque windows' tests: the offscreen application and the scratch company's rows.

#include "app/payables/cheques/ap_cheque_windows.h"
#include "app/payables/cheques/cheques_test_support.h"
#include "platform/locale/date_calendar.h"

namespace kestal::cheques_testing {

// Keeps the order in which the messages were shown, so a test can compare a whole exchange with
// one list.
std::vector<std::string> Texts(const platform::ModalScript& script) {
  std::vector<std::string> texts;
  for (const platform::ShownModal& shown : script.Shown()) texts.push_back(shown.text);
  return texts;
}

// Rows go in with what they refer to first: currencies, banks and vendors, then invoices, then the
// cheques that pay them. The ids are fixed, so a test can name a row directly.
ChequesTest::ChequesTest() : WindowTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}}) {
  RegisterAPChequeWindows(windows_);
  context_->windows = &windows_;
  AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollar"}});
  AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "Euro"}});
  AddRow("Bank", {{"BankID", 1}, {"BankName", "Bank - Domestic"}, {"CurrencyID", 1}});
  AddRow("Bank", {{"BankID", 2}, {"BankName", "Bank - Euro"}, {"CurrencyID", 2}});
  AddRow("Bank", {{"BankID", 3}, {"BankName", "Another Domestic"}, {"CurrencyID", 1}});
  AddRow("Vendor", {{"VendorID", 10},
                    {"VendorNo", "1001"},
                    {"VendorName", "Acme Supply"},
                    {"AddressLine1", "12 Mill Road"},
                    {"City", "Kingston"},
                    {"CurrencyID", 1}});
  AddRow("Vendor", {{"VendorID", 11}, {"VendorNo", "1002"}, {"VendorName", "Globex Europe"}, {"CurrencyID", 2}});
  AddRow("Vendor", {{"VendorID", 12}, {"VendorNo", "1003"}, {"VendorName", "Credit Only"}, {"CurrencyID", 1}});
  WriteInvoice(101, 10, "A-1", 100, true, 2);
  WriteInvoice(102, 10, "A-2", 60);
  WriteInvoice(103, 10, "A-3", 30, /*posted=*/false);
  // An owing of 0 makes WriteInvoice write 25.00 invoiced and 25.00 paid, the same 25.00 that
  // posted cheque 2 pays below.
  WriteInvoice(104, 10, "A-4", 0);
  WriteInvoice(105, 10, "A-5", 40);
  WriteInvoice(106, 10, "A-6", -50);
  WriteInvoice(201, 11, "G-1", 80);
  WriteInvoice(301, 12, "C-1", -20);
  WriteCheque(1, 10, 0, false, {{105, 40}});
  WriteCheque(2, 10, 500, true, {{104, 25}});
  WriteCheque(3, 0, 501, true, {}, /*is_void=*/true);
}

// The amount follows from the owing, so that amount less paid is what is owed: 60 gives 60
// invoiced and 0 paid, -50 a credit of -50, and 0 an invoice of 25 fully paid.
void ChequesTest::WriteInvoice(int32_t id, int32_t vendor, const std::string& number, double owing, bool posted,
                               double discount) {
  AddRow("APInv", {{"APInvoiceID", id},
                   {"VendorID", vendor},
                   {"InvoiceNo", number},
                   {"InvoiceDate", platform::EncodeDate(2026, 3, 1)},
                   {"DueDate", platform::EncodeDate(2026, 3, 31)},
                   {"InvoiceAmount", owing == 0 ? 25.0 : owing},
                   {"PaidAmount", owing == 0 ? 25.0 : 0.0},
                   {"Owing", owing},
                   {"DiscountAmount", discount},
                   {"DiscountTaken", false},
                   {"Posted", posted}});
  // The date is written only with a discount and is left unset otherwise; 11 March is ten days
  // after the invoice date.
  if (discount != 0) {
    auto invoices = OpenTable("APInv");
    invoices->Locate("APInvoiceID", platform::Variant(id), {});
    invoices->Edit();
    invoices->FieldByName("DiscountDate").SetAsDateTime(platform::EncodeDate(2026, 3, 11));
    invoices->Post();
  }
}

// The lines come first because their sum becomes the cheque's amount, so the two cannot disagree.
// A number or vendor of 0 stands for none.
void ChequesTest::WriteCheque(int32_t id, int32_t vendor, int32_t number, bool posted,
                              const std::vector<std::pair<int32_t, double>>& lines, bool is_void) {
  double total = 0;
  int32_t seq = 0;
  for (const auto& [invoice, amount] : lines) {
    AddRow("APInvChq", {{"APInvoiceID", invoice}, {"ChequeID", id}, {"Seq", ++seq}, {"PaymentAmount", amount}});
    total += amount;
  }
  auto cheques = OpenTable("APCheq");
  cheques->Append();
  cheques->FieldByName("ChequeID").SetAsInteger(id);
  // Left unset rather than written as 0, since a null number is what APChequeFields shows as "Not
  // Printed ".
  if (number != 0) cheques->FieldByName("ChequeNo").SetAsInteger(number);
  if (vendor != 0) cheques->FieldByName("VendorID").SetAsInteger(vendor);
  cheques->FieldByName("BankID").SetAsInteger(1);
  // A void cheque gets no period, date or amount; its Periodppyyyy text is then empty.
  if (!is_void) {
    cheques->FieldByName("GLYear").SetAsInteger(2026);
    cheques->FieldByName("GLPeriod").SetAsInteger(3);
    cheques->FieldByName("ChequeDate").SetAsDateTime(platform::EncodeDate(2026, 3, 5));
    cheques->FieldByName("ChequeAmount").SetAsFloat(total);
  }
  cheques->FieldByName("Posted").SetAsBoolean(posted);
  cheques->FieldByName("Reconciled").SetAsBoolean(false);
  cheques->FieldByName("Void").SetAsBoolean(is_void);
  cheques->Post();
}

}  // namespace kestal::cheques_testing
