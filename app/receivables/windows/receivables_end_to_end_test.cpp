// A sale through receivables from end to end, in the sample company, at rate 1: an invoice of two
// units with 5 % tax typed into the invoice window, printed from the list, posted by another copy
// of the program, aged 45 days later, in the sales invoice register and Sales by Type (each read
// back from its PDF), then paid through the payment window, posted, and aged again. Every figure
// is checked where a bookkeeper would look for it: the window, the printed invoice, the ledger's
// voucher, the customer's balance and the reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/reports/defined_report.h"
#include "app/receivables/ar_invoice_poster.h"
#include "app/receivables/ar_payment_poster.h"
#include "app/receivables/invoices/ar_invoice_window.h"
#include "app/receivables/invoices/ar_invoices_print_test_support.h"
#include "app/receivables/payments/ar_payment_window.h"
#include "app/receivables/reports/ar_reports.h"
#include "app/receivables/sales_analysis/sales_reports.h"
#include "app/receivables/windows/receivables_windows.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/locale/number_format.h"
#include "platform/locale/number_text.h"
#include "platform/report/printer.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"

namespace kestal::receivables_testing {
namespace {

using platform::Variant;
using platform::testing_support::PdfPageText;

constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// The sample's customer 1002, Prairie Wholesale Supply: home currency, GST (tax 1) alone.
constexpr int32_t kCustomer = 10001;

// Posts every printed unposted document of args[1] ("invoices" or "payments") in the company
// args[0], as another copy of the program would; exits with how many it posted, or 100 + the
// failures.
KESTAL_CHILD(post_receivables) {
  kit_testing::ProgramCopy copy(args.at(0));
  const PostingOutcome outcome = args.at(1) == "invoices"
                                     ? PostUnposted<ARInvoicePoster>(copy.database, kit_testing::NeverAsked)
                                     : PostUnposted<ARPaymentPoster>(copy.database, kit_testing::NeverAsked);
  copy.Close();
  return outcome.failures.empty() ? outcome.posted : 100 + static_cast<int>(outcome.failures.size());
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The line of a page's text that holds `part` ("" when none does), its runs of blanks made one.
std::string LineWith(const std::string& text, const std::string& part) {
  size_t at = text.find(part);
  if (at == std::string::npos) return "";
  const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const std::string line = text.substr(start, text.find('\n', at) - start);
  std::string single;
  for (char c : line) {
    if (c == ' ' && (single.empty() || single.back() == ' ')) continue;
    single += c;
  }
  while (!single.empty() && single.back() == ' ') single.pop_back();
  return single;
}

class ReceivablesEndToEndTest : public kit_testing::WindowTest {
 protected:
  ReceivablesEndToEndTest() : WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
    RegisterReceivables(windows_);
    context_->windows = &windows_;
  }
  ~ReceivablesEndToEndTest() override { FreeWindows(); }

  platform::Currency Balance() const {
    auto balances = OpenTable("CBalance");
    if (!balances->Locate("CustomerID", Variant(kCustomer), {})) return 0;
    return balances->FieldByName("Balance").AsCurrency();
  }

  // The voucher a document posted: its lines' amounts by account, and their sum.
  struct Booked {
    std::map<int32_t, platform::Currency> by_account;
    platform::Currency sum = 0;
    int vouchers = 0;
  };
  Booked VoucherOf(const char* key, int32_t id) const {
    Booked booked;
    auto vouchers = OpenTable("JV");
    auto lines = OpenTable("JVDet");
    for (vouchers->First(); !vouchers->Eof(); vouchers->Next()) {
      if (vouchers->FieldByName(key).IsNull() || vouchers->FieldByName(key).AsInteger() != id) continue;
      ++booked.vouchers;
      const int32_t voucher = vouchers->FieldByName("JVID").AsInteger();
      for (lines->First(); !lines->Eof(); lines->Next()) {
        if (lines->FieldByName("JVID").AsInteger() != voucher) continue;
        const platform::Currency amount = lines->FieldByName("GLAmount").AsCurrency();
        booked.by_account[lines->FieldByName("GLAccountID").AsInteger()] += amount;
        booked.sum += amount;
      }
    }
    return booked;
  }

  int32_t IdOf(const char* table_name, const char* field, int32_t of_id, const char* id_field) const {
    auto table = OpenTable(table_name);
    EXPECT_TRUE(table->Locate(id_field, Variant(of_id), {})) << table_name << " " << of_id;
    return table->FieldByName(field).AsInteger();
  }

  int Post(const char* documents) {
    testing_support::ChildProcess poster("post_receivables", {CompanyFolder(), documents});
    return poster.Wait();
  }

  // The report printed into "<name>.pdf", its first page as text.
  std::string Printed(const ReportDefinition& definition, const std::string& name) {
    RowsLayout layout(definition, ComputeRows(*context_, definition), platform::ReportPaper::kLetter);
    const std::string pdf = folder() + "/" + name + ".pdf";
    EXPECT_TRUE(platform::WriteReportPdf(*layout.Report().Prepare(), pdf));
    return PdfPageText(pdf, 1);
  }
  std::vector<std::string> Rows(const ReportDefinition& definition) {
    return RowTexts(ComputeRows(*context_, definition));
  }

  WindowRegistry windows_;
};

TEST_F(ReceivablesEndToEndTest, ASaleIsInvoicedPrintedPostedAgedReportedAndPaid) {
  // GST at 5 %, and the customer's currency, the home one, at rate 1.
  const int32_t currency = IdOf("Customer", "CurrencyID", kCustomer, "CustomerID");
  for (const auto& [table, key, id, field, value] :
       {std::tuple{"Tax", "TaxID", 1, "Rate", 5.0},
        std::tuple{"Currency", "CurrencyID", currency, "ExchangeRate", 1.0}}) {
    auto rows = OpenTable(table);
    ASSERT_TRUE(rows->Locate(key, Variant(id), {}));
    rows->Edit();
    rows->FieldByName(field).SetAsFloat(value);
    rows->Post();
  }
  // An item taxed by GST.
  int32_t item = 0, item_type = 0, sales_account = 0;
  std::string type_name;
  {
    auto items = OpenTable("Item");
    for (items->First(); !items->Eof() && item == 0; items->Next()) {
      if (items->FieldByName("TaxCodes").AsString().find('G') == std::string::npos) continue;
      if (items->FieldByName("ItemTypeID").IsNull()) continue;
      item = items->FieldByName("ItemID").AsInteger();
      item_type = items->FieldByName("ItemTypeID").AsInteger();
      sales_account = items->FieldByName("SalesGLAccountID").AsInteger();
    }
    ASSERT_NE(item, 0);
    auto types = OpenTable("ItemType");
    ASSERT_TRUE(types->Locate("ItemTypeID", Variant(item_type), {}));
    type_name = types->FieldByName("TypeName").AsString();
  }
  const platform::Currency balance_before = Balance();

  // Entered: two units at 18.75 are 37.50; GST 5 % of it, 1.875, is 1.88; the total 39.38.
  auto& entry = dynamic_cast<ARInvoiceWindow&>(MakeEntryWindow(*context_, kARInvoiceForm));
  entry.Insert();
  kit_testing::ShowActive(entry);
  entry.Header().FieldByName("CustomerID").SetAsInteger(kCustomer);
  {
    cairn::TCairnTable& lines = *entry.Lines();
    lines.Append();
    lines.FieldByName("ItemID").SetAsInteger(item);
    lines.FieldByName("Quantity").SetAsFloat(2);
    lines.FieldByName("UnitPrice").SetAsCurrency(Money(18.75));
    lines.Post();
  }
  EXPECT_EQ(entry.Header().FieldByName("InvoiceAmount").AsCurrency(), Money(39.38));
  EXPECT_EQ(entry.Header().FieldByName("TaxableAmount1").AsCurrency(), Money(37.50));
  EXPECT_EQ(entry.lblTaxes->Caption(), "Tax1 (GST): 1.88     ");
  const std::string number = entry.Header().FieldByName("InvoiceNo").AsString();
  const platform::DateTime invoice_date = entry.Header().FieldByName("InvoiceDate").AsDateTime();
  const int32_t year = entry.Header().FieldByName("GLYear").AsInteger();
  const int32_t period = entry.Header().FieldByName("GLPeriod").AsInteger();
  ASSERT_TRUE(entry.Save());
  entry.Close();
  FreeWindows();
  int32_t invoice = 0;
  {
    auto invoices = OpenTable("ARInv");
    ASSERT_TRUE(invoices->Locate("InvoiceNo", Variant(number), {}));
    invoice = invoices->FieldByName("ARInvoiceID").AsInteger();
    EXPECT_EQ(invoices->FieldByName("Owing").AsCurrency(), Money(39.38));
    EXPECT_FALSE(invoices->FieldByName("Printed").AsBoolean());
  }

  // Printed from the list, the printing confirmed.
  const std::string printed_folder = folder() + "/printed";
  ar_invoices_testing::PrintFromInvoicesList(*context_, invoice, printed_folder);
  FreeWindows();
  EXPECT_EQ(StoredField("ARInv", "ARInvoiceID", invoice, "Printed"), "True");
  std::string invoice_text;
  for (const auto& file : std::filesystem::directory_iterator(printed_folder)) {
    invoice_text = PdfPageText(file.path().string(), 1);
  }
  EXPECT_TRUE(Has(invoice_text, number)) << invoice_text;
  for (const char* figure : {"18.75", "37.50", "1.88", "39.38"}) EXPECT_TRUE(Has(invoice_text, figure)) << figure;

  // Posted by another copy: the customer owes 39.38 more, and the voucher balances.
  ASSERT_EQ(Post("invoices"), 1);
  EXPECT_EQ(StoredField("ARInv", "ARInvoiceID", invoice, "Posted"), "True");
  EXPECT_EQ(Balance(), balance_before + Money(39.38));
  const Booked sale = VoucherOf("ARInvoiceID", invoice);
  EXPECT_EQ(sale.vouchers, 1);
  EXPECT_EQ(sale.sum, 0) << "the voucher balances";
  EXPECT_EQ(sale.by_account.at(sales_account), -Money(37.50));
  const int32_t tax_account = IdOf("Tax", "TaxGLAccountID", 1, "TaxID");
  EXPECT_EQ(sale.by_account.at(tax_account), -Money(1.88));
  const int32_t receivables = IdOf("Currency", "ARGLAccountID", currency, "CurrencyID");
  EXPECT_EQ(sale.by_account.at(receivables), Money(39.38));

  // Aged 45 days after its date: in the 31-60 column, on the printed page too.
  const platform::DateTime as_of = invoice_date + 45;
  const std::string invoice_row_start = "Invoice:  | " + number + " | ";
  auto aged_row = [&]() -> std::string {
    for (const std::string& row : Rows(AgedTrialBalanceDefinition(*context_, {.as_of = as_of}))) {
      if (row.rfind(invoice_row_start, 0) == 0) return row;
    }
    return "";
  };
  const std::string date_text = platform::FormatDateTime("dd mmm yy", invoice_date);
  EXPECT_EQ(aged_row(), invoice_row_start + date_text + " | 45 | 39.38 | 39.38 |  | 39.38 |  | ");
  const std::string aged = Printed(AgedTrialBalanceDefinition(*context_, {.as_of = as_of}), "aged");
  // The page drawn into the build folder for a reviewer.
  platform::testing_support::CommandOutput("pdftoppm -r 80 -png -singlefile '" + folder() +
                                           "/aged.pdf' receivables_end_to_end_aged");
  EXPECT_EQ(LineWith(aged, number), number + " " + date_text + " 45 39.38 39.38 39.38") << aged;

  // The register of its period: subtotal, domestic subtotal, GST and total; Sales by Type: the
  // item's type grew by the two units and 37.50, in the period and the year to date.
  const SalesReportOptions options{.year = year, .period = period};
  const std::string register_text = Printed(SalesInvoiceRegisterDefinition(*context_, options), "register");
  EXPECT_TRUE(Has(LineWith(register_text, number), "37.50 37.50 1.88 G 0.00 39.38")) << register_text;
  // What the type sold on the other posted invoices of the year, summed from their lines, and
  // this invoice's two units and 37.50 in the period.
  double quantity_p = 2, quantity = 2;
  platform::Currency amount_p = Money(37.50), amount = Money(37.50);
  {
    auto invoices = OpenTable("ARInv");
    auto lines = OpenTable("ARInvDet");
    auto items = OpenTable("Item");
    for (lines->First(); !lines->Eof(); lines->Next()) {
      ASSERT_TRUE(invoices->Locate("ARInvoiceID", lines->FieldByName("ARInvoiceID").Value(), {}));
      ASSERT_TRUE(items->Locate("ItemID", lines->FieldByName("ItemID").Value(), {}));
      if (items->FieldByName("ItemTypeID").AsInteger() != item_type ||
          lines->FieldByName("ARInvoiceID").AsInteger() == invoice) {
        continue;
      }
      if (!invoices->FieldByName("Posted").AsBoolean() || invoices->FieldByName("GLYear").AsInteger() != year ||
          invoices->FieldByName("GLPeriod").AsInteger() > period) {
        continue;
      }
      const double q = lines->FieldByName("Quantity").AsFloat();
      const platform::Currency line_amount =
          ConvertedAtRate(LineExtension(lines->FieldByName("UnitPrice").AsCurrency(), q),
                          invoices->FieldByName("ExchangeRate").AsFloat());
      quantity += q;
      amount += line_amount;
      if (invoices->FieldByName("GLPeriod").AsInteger() == period) {
        quantity_p += q;
        amount_p += line_amount;
      }
    }
  }
  auto figure = [](platform::Currency money) { return platform::FormatCurr("#,##0.00", money); };
  const std::string by_type = Printed(SalesByDefinition(SalesReport::kByType, options), "by_type");
  EXPECT_EQ(LineWith(by_type, type_name), type_name + " " + platform::FloatToStr(quantity_p) + " " + figure(amount_p) +
                                              " " + platform::FloatToStr(quantity) + " " + figure(amount))
      << by_type;

  // Paid through the payment window: the cheque proposed is the amount owing.
  {
    auto& payment = dynamic_cast<ARPaymentWindow&>(MakeEntryWindow(*context_, "frmARPayment"));
    payment.Insert();
    kit_testing::ShowActive(payment);
    payment.Header().FieldByName("CustomerID").SetAsInteger(kCustomer);
    payment.Header().FieldByName("ChequeNo").SetAsString("E2E-1");
    const std::vector<std::string> offered = payment.InvoiceChoices();
    EXPECT_NE(std::find(offered.begin(), offered.end(), number), offered.end());
    cairn::TCairnTable& rows = *payment.Lines();
    rows.Append();
    rows.FieldByName("ARInvoiceID").SetAsInteger(invoice);
    rows.Post();
    EXPECT_EQ(payment.AllocatedTotal(), Money(39.38));
    platform::ModalScript script;
    script.Answer(platform::mrYes);
    EXPECT_FALSE(payment.Save()) << "the empty cheque amount is proposed first";
    EXPECT_EQ(payment.Header().FieldByName("ChequeAmount").AsCurrency(), Money(39.38));
    ASSERT_TRUE(payment.Save());
    payment.Close();
    FreeWindows();
  }
  const int32_t payment_id = [&] {
    auto payments = OpenTable("ARPmt");
    EXPECT_TRUE(payments->Locate("ChequeNo", Variant("E2E-1"), {}));
    return payments->FieldByName("PaymentID").AsInteger();
  }();
  ASSERT_EQ(Post("payments"), 1);
  EXPECT_EQ(StoredField("ARInv", "ARInvoiceID", invoice, "Owing"), "0");
  EXPECT_EQ(Balance(), balance_before);
  const Booked paid = VoucherOf("PaymentID", payment_id);
  EXPECT_EQ(paid.vouchers, 1);
  EXPECT_EQ(paid.sum, 0) << "the voucher balances";
  EXPECT_EQ(paid.by_account.at(receivables), -Money(39.38));

  // Aged again: gone from the balance.
  EXPECT_EQ(aged_row(), "");
  EXPECT_FALSE(Has(Printed(AgedTrialBalanceDefinition(*context_, {.as_of = as_of}), "aged_paid"), number));
}

}  // namespace
}  // namespace kestal::receivables_testing
