// AR invoice printing offscreen in a scratch company: the printed invoice's rows as data (titles,
// boxes, "Same", applicable codes, terms, taxes and totals, which invoices the batch takes), its
// pages read back from the PDF (page numbers within a long invoice, the message at the page's
// foot, one screenshot), the print run with scripted answers (marks after Yes only, a reprint
// marks nothing, the company's copies collated, the table released after a failing print), and the
// print setup saving its settings and a checked logo.
#include "app/receivables/invoices/ar_invoices_print.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/kit/core/report_rows.h"
#include "app/kit/core/report_source.h"
#include "app/kit/reports/defined_report.h"
#include "app/receivables/invoice_taxes.h"
#include "app/receivables/invoices/ar_invoice_report.h"
#include "app/receivables/invoices/ar_invoice_setup.h"
#include "app/receivables/invoices/ar_invoices_list.h"
#include "app/receivables/invoices/ar_invoices_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/message_box.h"

namespace kestal::ar_invoices_print_test {
namespace {

using ar_invoices_testing::Money;
using platform::ModalScript;
using platform::Variant;
using platform::testing_support::PdfPageSizes;
using platform::testing_support::PdfPageText;

// An empty own description is left out of the stored line, and the item's own description prints
// instead.
struct Line {
  double quantity;
  int32_t item;
  double price;
  std::string codes;
  std::string own_description = {};
};

// The defaults make one plain unprinted invoice: 2 of item 1 at 100 under code G, so 200.00 plus
// 5% is 210.00. The second tax is on the invoice but adds nothing, since no line carries P. Each
// test names only the fields it is about.
struct Invoice {
  int32_t id;
  std::string number;
  int32_t customer = 1;
  std::vector<Line> lines = {{2, 1, 100, "G"}};
  bool printed = false;
  bool cod = false;
  double discount = 0;
  int net_days = 30;
  bool tax2 = true;
};

// The picture is built in memory so that the stored logo can be compared with it byte for byte.
// toStdString keeps the full length, including the zero bytes a bitmap contains. One solid colour
// lets the page test check a single pixel.
std::string RedBitmap() {
  QImage image(40, 40, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes.toStdString();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Customer 5 has every detail the printed invoice can show: a second address line, its own ship-to
// address, a tax number and a message. Customer 1 serves as the plain one, whose ship-to box reads
// "Same". The company's fields set here appear word for word in the expected texts.
class ARInvoicesPrintTest : public ar_invoices_testing::ARInvoicesTest {
 protected:
  ARInvoicesPrintTest() {
    platform::TDataSet& company = context_->Company();
    company.Edit();
    company.FieldByName("CompanyName").SetAsString("Acme Trading");
    company.FieldByName("AddressLine1").SetAsString("1 Main St");
    company.FieldByName("AddressLine2").SetAsString("Ottawa");
    company.FieldByName("Phone").SetAsString("555-0100");
    company.FieldByName("TaxNo").SetAsString("R1234");
    company.FieldByName("ARInvoiceMessage").SetAsString("Thank you for your business");
    company.Post();
    Customer(5, "1005", 1,
             {{"Tax1ID", 1},
              {"Tax2ID", 2},
              {"AddressLine2", "Suite 4"},
              {"StateProv", "ON"},
              {"ZipCode", "K1A 0B1"},
              {"Country", "Canada"},
              {"ShipToName", "Depot"},
              {"ShipToAddressLine1", "9 Dock Rd"},
              {"ShipToCity", "Kingston"},
              {"TaxNo", "AB-77"},
              {"CustomerMessage", "Deliveries on Mondays only"}});
  }

  // Stores an invoice and its lines with the totals CountSale works out, so the amounts in the
  // header agree with the lines. The date is fixed and the order number is made from the invoice
  // number, which keeps the printed heading predictable.
  void Write(const Invoice& invoice) {
    std::vector<TaxedLine> taxed;
    for (const Line& line : invoice.lines) taxed.push_back({line.quantity, Money(line.price), line.codes});
    // An empty ChargedTax stands for no second tax. A line is charged only the taxes whose codes
    // it carries, so P at 8% leaves a line coded G alone.
    const SaleTotals totals = CountSale(taxed, ChargedTax{"G", 5}, invoice.tax2 ? ChargedTax{"P", 8} : ChargedTax{});
    kit_testing::CompanyValues row = {{"ARInvoiceID", invoice.id},
                                      {"InvoiceNo", invoice.number},
                                      {"CustomerID", invoice.customer},
                                      {"CurrencyID", 1},
                                      {"WarehouseID", 2},
                                      {"InvoiceDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, 9))},
                                      {"GLYear", 2026},
                                      {"GLPeriod", 3},
                                      {"PurchaseOrderNo", "PO-" + invoice.number},
                                      {"Description", "Spring order"},
                                      {"InvoiceAmount", Variant::FromCurrency(totals.amount)},
                                      {"Owing", Variant::FromCurrency(totals.amount)},
                                      {"Printed", invoice.printed},
                                      {"Posted", false},
                                      {"SOInvoice", false},
                                      {"COD", invoice.cod},
                                      {"DiscPC", invoice.discount},
                                      {"DiscDays", 10},
                                      {"NetDays", invoice.net_days},
                                      {"Tax1ID", 1},
                                      {"Tax1Code", "G"},
                                      {"Tax1Rate", 5.0}};
    // Without a second tax its columns are not written at all, and the footer then prints neither
    // its label nor its amount.
    if (invoice.tax2) {
      row.insert(row.end(), {{"Tax2ID", 2}, {"Tax2Code", "P"}, {"Tax2Rate", 8.0}});
    }
    // The buckets count from 0 and the columns from 1, so bucket 0 goes to TaxableAmtCode1 and
    // TaxableAmount1. A bucket without a code is skipped and its two columns stay unset.
    for (int n = 0; n < 3; ++n) {
      if (totals.buckets[n].code.empty()) continue;
      row.push_back({"TaxableAmtCode" + std::to_string(n + 1), totals.buckets[n].code});
      row.push_back({"TaxableAmount" + std::to_string(n + 1), Variant::FromCurrency(totals.buckets[n].amount)});
    }
    AddRow("ARInv", row);
    int seq = 0;
    for (const Line& line : invoice.lines) {
      kit_testing::CompanyValues detail = {{"ARInvoiceID", invoice.id},
                                           {"Seq", ++seq},
                                           {"Quantity", line.quantity},
                                           {"ItemID", line.item},
                                           {"UnitPrice", Variant::FromCurrency(Money(line.price))},
                                           {"TaxCodes", line.codes}};
      if (!line.own_description.empty()) detail.push_back({"ItemOvDesc", line.own_description});
      AddRow("ARInvDet", detail);
    }
  }

  ReportRows ReportRowsOf(const ReportDefinition& report) { return ComputeRows(*context_, report); }
  // The texts of the rows of band `band`.
  static std::vector<std::string> Of(const ReportRows& rows, const std::string& band) {
    std::vector<std::string> texts;
    for (const ReportRow& row : rows) {
      if (row.band->name == band) texts.push_back(RowText(row));
    }
    return texts;
  }
  void SetCompany(const std::string& field, const Variant& value) {
    platform::TDataSet& company = context_->Company();
    company.Edit();
    company.FieldByName(field).SetValue(value);
    company.Post();
  }
  std::string Stored(int id, const char* field) const { return StoredField("ARInv", "ARInvoiceID", id, field); }
};

// What each invoice prints, as data: the heading's title and boxes, the lines' applicable codes
// and descriptions, the footer's subtotal, taxes, total, currency, terms and the customer's
// message, the company's message; the batch takes the unprinted invoices by number as text and
// leaves out one whose customer is gone.
TEST_F(ARInvoicesPrintTest, EachInvoicePrintsItsHeadingLinesTaxesAndTerms) {
  // The X in "GPX" matches neither tax and is dropped in print. Both lines carry G, so 5% of
  // 200.00 is 10.00; only the second carries P, so 8% of 100.00 is 8.00; the total is 218.00.
  Write({.id = 1, .number = "10002", .lines = {{1, 1, 100, "G"}, {1, 2, 100, "GPX"}}});
  // The negative total titles this one "Credit Note", and COD wins over the default 30 net days in
  // the terms.
  Write({.id = 2, .number = "10001", .customer = 5, .lines = {{1, 5, -50, "", "Returned goods"}}, .cod = true});
  // Net days of 0 print as "Payable on Receipt". The line has no codes, so the first tax keeps its
  // label with no amount beside it.
  Write({.id = 3, .number = "10003", .lines = {{1, 5, 10, ""}}, .net_days = 0, .tax2 = false});
  // 3 times 0.335 is 1.005, which rounds to 1.01; 5% of that is 0.0505, rounded to 0.05, and the
  // total is 1.06. The unit price still prints with its third decimal.
  Write({.id = 4, .number = "10004", .customer = 5, .lines = {{3, 3, 0.335, "G"}}, .discount = 2});
  Write({.id = 5, .number = "10000", .printed = true});
  Write({.id = 6, .number = "09999", .customer = 99});
  // Six invoices are written and four count: 10000 is already printed, and customer 99 of invoice
  // 09999 does not exist.
  EXPECT_EQ(CountARInvoicesToPrint(*context_, kUnprintedInvoices), 4);

  const ARInvoicePrintSettings settings = ARInvoicePrintSettings::Of(*context_);
  EXPECT_EQ(settings.copies, 1) << "no copies set";
  const ReportDefinition report = ARInvoiceReport(*context_, settings, kUnprintedInvoices);
  const ReportRows rows = ReportRowsOf(report);
  // Unused address lines stay as empty cells, so both customers' texts have the same number of
  // parts and a missing line cannot shift the ones after it.
  const std::string sold_to_5 =
      " Sold To | Customer 1005 | 1 Main St | Suite 4 | Ottawa, ON     K1A 0B1 | Canada |  Ship To | Depot | 9 Dock Rd "
      "| Kingston |  |  | ";
  const std::string sold_to_1 = " Sold To | Customer 1001 | 1 Main St | Ottawa |  |  |  Ship To | Same |  |  |  |  | ";
  auto heading = [](const std::string& title, const std::string& boxes, const std::string& number,
                    const std::string& customer_no) {
    return "Invoice: Acme Trading | 1 Main St, Ottawa | Tel: 555-0100 | " + title + " | " + boxes + " Invoice no. | " +
           number + " |  Invoice Date | 09 Mar 2026 |  Warehouse | North |  Purchase Order | PO-" + number +
           " |  Invoice Description | Spring order | " + customer_no +
           " |  Quantity |  Item no. |  Description |  Unit Price |  Tax |  Extension";
  };
  // The order follows the number and not the id: 10001 has id 2 and comes first. The line, footer
  // and message rows below follow the same order.
  EXPECT_EQ(Of(rows, "Invoice"),
            (std::vector<std::string>{
                heading("Credit Note", sold_to_5, "10001", "1005"), heading("Invoice", sold_to_1, "10002", "1001"),
                heading("Invoice", sold_to_1, "10003", "1001"), heading("Invoice", sold_to_5, "10004", "1005")}));
  EXPECT_EQ(Of(rows, "Line"),
            (std::vector<std::string>{
                "Line: 1 | I5 | Returned goods | (50.00) |  | (50.00)", "Line: 1 | I1 | Item 1 | 100.00 | G | 100.00",
                "Line: 1 | I2 | Item 2 | 100.00 | GP | 100.00", "Line: 1 | I5 | Item 5 | 10.00 |  | 10.00",
                "Line: 3 | I3 | Item 3 | 0.335 | G | 1.01"}));
  EXPECT_EQ(Of(rows, "Footer"),
            (std::vector<std::string>{
                "Footer: Subtotal | (50.00) | GST @ 5% |  | PST @ 8% |  | Invoice Total | (50.00) | Dollars | Terms: "
                "C.O.D. | Deliveries on Mondays only",
                "Footer: Subtotal | 200.00 | GST @ 5% | 10.00 | PST @ 8% | 8.00 | Invoice Total | 218.00 | Dollars | "
                "Terms: Net 30 | ",
                "Footer: Subtotal | 10.00 | GST @ 5% |  |  |  | Invoice Total | 10.00 | Dollars | Terms: Payable on "
                "Receipt | ",
                "Footer: Subtotal | 1.01 | GST @ 5% | 0.05 | PST @ 8% |  | Invoice Total | 1.06 | Dollars | Terms: 2% "
                "10   Net 30 | Deliveries on Mondays only"}));
  EXPECT_EQ(Of(rows, "Message"), std::vector<std::string>(4, "Message: Thank you for your business"));

  // The Australian rule titles by the customer's tax number, whatever the sign.
  SetCompany("ARInvoiceAustralia", Variant(true));
  SetCompany("ARInvoiceMessage", Variant::Null());
  // The settings are read again because the earlier copy was taken before the company record
  // changed. Invoice 2 is negative and printed as a credit note above; now customer 5's tax number
  // makes it a "Tax Invoice", while invoice 5 of customer 1 stays a plain "Invoice".
  const ReportDefinition australian = ARInvoiceReport(*context_, ARInvoicePrintSettings::Of(*context_), OneInvoice(2));
  const ReportRows one = ReportRowsOf(australian);
  ASSERT_EQ(Of(one, "Invoice").size(), 1u);
  EXPECT_TRUE(Has(Of(one, "Invoice")[0], "| Tax Invoice |"));
  EXPECT_TRUE(Of(one, "Message").empty()) << "no company message";
  const ReportDefinition reprint = ARInvoiceReport(*context_, ARInvoicePrintSettings::Of(*context_), OneInvoice(5));
  const ReportRows printed = ReportRowsOf(reprint);
  ASSERT_EQ(Of(printed, "Invoice").size(), 1u) << "one invoice is taken whatever its printed flag";
  EXPECT_TRUE(Has(Of(printed, "Invoice")[0], "| Invoice |"));
  // Asking for one invoice lifts the test on its printed flag but not the need for a customer.
  EXPECT_EQ(CountARInvoicesToPrint(*context_, OneInvoice(6)), 0) << "the invoice of a customer that is gone";
}

// A long invoice runs over pages numbered within it ("Page 2" on its continuation page only), its
// taxes and total after its last line, the company's message at the foot of its last page, and
// the next invoice begins a page of its own; every page ends with the company's footer. The logo
// prints in its box. The first page is kept as a screenshot.
TEST_F(ARInvoicesPrintTest, ALongInvoiceRunsOverNumberedPagesWithItsTotalsAndMessageAtTheEnd) {
  std::vector<Line> lines;
  // 45 lines of 10.00 are more than one page holds. They come to 450.00, with 22.50 for G at 5%
  // and 36.00 for P at 8%, so 508.50 in all, the figures looked for on the second page.
  for (int n = 0; n < 45; ++n) lines.push_back({1, 2, 10, "GP"});
  Write({.id = 1, .number = "10001", .customer = 5, .lines = lines});
  Write({.id = 2, .number = "10002"});
  // The logo must be stored before the settings are read, since they carry it to the report in
  // their letterhead.
  AddRow("Logo", {{"Logo", Variant(RedBitmap())}});
  const ARInvoicePrintSettings settings = ARInvoicePrintSettings::Of(*context_);
  const ReportDefinition report = ARInvoiceReport(*context_, settings, kUnprintedInvoices);
  RowsLayout layout(report, ReportRowsOf(report), PaperOf(*context_));
  const std::string pdf = folder() + "/invoices.pdf";
  ASSERT_TRUE(platform::WriteReportPdf(*layout.Report().Prepare(), pdf));
  // The counts are per invoice: two pages for the long one and one for the next, three in the
  // file. These are assertions that stop the test, because the reads below need all three pages.
  ASSERT_EQ(layout.DocumentPageCounts(), (std::vector<int>{2, 1}));
  ASSERT_EQ(PdfPageSizes(pdf).size(), 3u);
  const std::string first = PdfPageText(pdf, 1), second = PdfPageText(pdf, 2), third = PdfPageText(pdf, 3);
  EXPECT_TRUE(Has(first, "Tax Invoice") || Has(first, "Invoice")) << first;
  EXPECT_FALSE(Has(first, "Page")) << "an invoice's first page has no number";
  EXPECT_FALSE(Has(first, "Invoice Total")) << "the totals follow the last line";
  EXPECT_FALSE(Has(first, "Thank you for your business"));
  // The continuation page repeats the customer and the invoice number, so a loose second page can
  // still be matched to its invoice.
  EXPECT_TRUE(Has(second, "Page 2") && Has(second, "Customer 1005") && Has(second, "10001")) << second;
  EXPECT_TRUE(Has(second, "GST @ 5%") && Has(second, "22.50") && Has(second, "PST @ 8%") && Has(second, "36.00"));
  EXPECT_TRUE(Has(second, "Invoice Total") && Has(second, "508.50"));
  EXPECT_TRUE(Has(second, "Deliveries on Mondays only") && Has(second, "Thank you for your business"));
  EXPECT_TRUE(Has(third, "10002") && Has(third, "Same") && !Has(third, "Page")) << third;
  for (const std::string* page : {&first, &second, &third}) {
    EXPECT_TRUE(Has(*page, "Acme Trading") && Has(*page, "R1234") && Has(*page, "Tel: 555-0100"));
  }
  // A Letter page is 792 points high, so the word must start below 633.6 points from the top, in
  // the last fifth of the page.
  for (const platform::testing_support::PdfWord& word : platform::testing_support::PdfPageWords(pdf, 2)) {
    if (word.text == "Thank") {
      EXPECT_GT(word.top, 0.8 * 792) << "the message at the page's foot";
    }
  }
  // The pictures go to the working directory and not to the scratch folder, so they can be looked
  // at after the run. With -singlefile, pdftoppm adds no page number to the name, which is why the
  // file can be opened below as plain ".png".
  const std::string png = (std::filesystem::current_path() / "ar_invoice").string();
  platform::testing_support::CommandOutput("pdftoppm -r 96 -f 1 -l 1 -png -singlefile '" + pdf + "' '" + png + "'");
  platform::testing_support::CommandOutput("pdftoppm -r 96 -f 2 -l 2 -png -singlefile '" + pdf + "' '" + png +
                                           "_continued'");
  const QImage page(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(page.isNull());
  // The offsets add up to pixel (96, 96), one inch in and one inch down at 96 dots per inch. White
  // paper is high in red too, so the low green value is what tells the logo from an empty box.
  EXPECT_GT(page.pixelColor(24 + 20 + 52, 24 + 20 + 52).red(), 200) << "the logo";
  EXPECT_LT(page.pixelColor(24 + 20 + 52, 24 + 20 + 52).green(), 40);
}

// The print run through the list's commands, as a table of cases: the dialog's caption and count,
// the print dialog preset with the company's copies collated, what is asked, what is marked, the
// pages printed; a failing print leaves nothing marked and the invoices table unlocked.
TEST_F(ARInvoicesPrintTest, ThePrintRunMarksWhatPrintedOnlyAfterYes) {
  const std::string printed_folder = folder() + "/printed";
  const std::string blocked_folder = folder() + "/file/printed";
  // The temporary stream creates the file and closes it in the same statement, so it is there
  // before the first case runs.
  std::ofstream(folder() + "/file") << "a file";
  SetCompany("ARInvoiceCopies", Variant(3));
  // The defaults describe a batch answered Yes: two unprinted invoices of one page each in 3
  // copies make 6 pages, and all three end up marked. After No the 6 pages exist all the same, but
  // invoices 1 and 2 stay unmarked.
  struct Case {
    const char* name;
    int selected = 0;  // 0: all unprinted
    bool printer_fails = false;
    std::vector<platform::ModalResult> answers = {};
    std::string caption = "Print AR Invoices";
    std::string count = "2 invoice(s) to be printed";
    std::vector<std::string> printed_after = {"True", "True", "True"};
    int pages = 6;  // 3 copies of 2 invoices
  } cases[] = {
      {.name = "batch, Yes", .answers = {platform::mrYes}},
      {.name = "batch, No", .answers = {platform::mrNo}, .printed_after = {"False", "False", "True"}},
      {.name = "selected, unprinted, Yes",
       .selected = 1,
       .answers = {platform::mrYes},
       .caption = "Print AR Invoice 10001",
       .count = "1 invoice(s) to be printed",
       .printed_after = {"True", "False", "True"},
       .pages = 3},
      {.name = "selected, printed: a reprint asks nothing and marks nothing",
       .selected = 3,
       .caption = "Reprint AR Invoice 10003",
       .count = "1 invoice(s) to be printed",
       .printed_after = {"False", "False", "True"},
       .pages = 3},
      {.name = "a printer that fails",
       .printer_fails = true,
       .answers = {platform::mrOk},
       .printed_after = {"False", "False", "True"},
       .pages = 0},
  };
  auto& list = dynamic_cast<ARInvoicesList&>(*RegisteredList(*context_, "frmARInvoices"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same three invoices, whatever the one before it marked. The loop
    // has no Next because deleting a row moves the table on to the following one.
    for (const char* name : {"ARInvDet", "ARInv"}) {
      auto table = OpenTable(name);
      for (table->First(); !table->Eof();) table->Delete();
    }
    Write({.id = 1, .number = "10001"});
    Write({.id = 2, .number = "10002", .customer = 5});
    Write({.id = 3, .number = "10003", .printed = true});
    // The pages are counted over the whole folder, so the files of the case before must go first.
    std::filesystem::remove_all(printed_folder);
    // A folder under a file can never be made: the PDF printer is not available.
    platform::SetPdfPrinter(
        platform::PdfPrinterSettings{.output_folder = c.printer_fails ? blocked_folder : printed_folder});
    // The list stays open across the cases while its rows are replaced beneath it, so it has to
    // read them again before an invoice can be located.
    list.Refresh();
    if (c.selected != 0) {
      ASSERT_TRUE(list.Table().Locate("ARInvoiceID", Variant(c.selected), {}));
    }
    ModalScript script;
    // Responses are used in the order the boxes appear. This one meets the invoice print dialog
    // and starts its run, and the second meets the printer dialog that opens inside that run. The
    // dialog's own result is returned so that the list sees how the run ended.
    script.Respond([&c](QDialog& dialog) {
      auto& print = dynamic_cast<ARInvoicesPrint&>(dialog);
      EXPECT_EQ(print.Caption(), c.caption);
      EXPECT_EQ(print.LabelText(), c.count);
      platform::RunHandler([&print] { print.Run(); });
      return print.GetModalResult();
    });
    script.Respond([](QDialog& dialog) {
      auto& print = dynamic_cast<platform::PrintDialog&>(dialog);
      EXPECT_EQ(print.Settings().copies, 3) << "the company's copies";
      EXPECT_TRUE(print.Settings().collate);
      return platform::mrOk;
    });
    // What is left to answer depends on the case: the question whether the pages printed, or the
    // message of the failed print. A reprint has neither.
    for (platform::ModalResult answer : c.answers) script.Answer(answer);
    if (c.selected != 0) {
      list.PrintSelected();
    } else {
      list.PrintUnprinted();
    }
    EXPECT_EQ((std::vector<std::string>{Stored(1, "Printed"), Stored(2, "Printed"), Stored(3, "Printed")}),
              c.printed_after);
    // With the failing printer the folder is never made, so the count stays 0.
    int pages = 0;
    if (std::filesystem::exists(printed_folder)) {
      for (const auto& file : std::filesystem::directory_iterator(printed_folder)) {
        pages += static_cast<int>(PdfPageSizes(file.path().string()).size());
      }
    }
    EXPECT_EQ(pages, c.pages) << "collated copies, one whole set after the other";
    // The lock is tried through a second table object, since a lock still held by the run would
    // make it throw. It is released at once so that the next case can take its own.
    auto other = OpenTable("ARInv");
    EXPECT_NO_THROW(other->LockTable()) << "the run let go of the table";
    other->UnlockTable();
  }
  // The PDF printer is set for the whole program and not for this fixture, so it is taken away
  // again before other tests run.
  platform::SetPdfPrinter(std::nullopt);
}

// Without a default printer neither print command opens the dialog.
TEST_F(ARInvoicesPrintTest, PrintingIsRefusedWithoutADefaultPrinter) {
  Write({.id = 1, .number = "10001"});
  context_->printer_defined = false;
  auto& list = dynamic_cast<ARInvoicesList&>(*RegisteredList(*context_, "frmARInvoices"));
  list.Refresh();
  for (const bool selected : {true, false}) {
    ModalScript script;
    script.Answer(platform::mrOk);
    platform::RunHandler([&] { selected ? list.PrintSelected() : list.PrintUnprinted(); });
    // Exactly one box means that the refusal was all the user saw and no print dialog followed it.
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, kNoDefaultPrinter);
  }
  EXPECT_EQ(Stored(1, "Printed"), "False");
}

// The setup saves the message, the copies and the title rule into the company record and a
// bitmap logo into the Logo table; bytes that are no bitmap are refused before anything is kept;
// Clear removes the logo; Cancel keeps what was stored.
TEST_F(ARInvoicesPrintTest, TheSetupSavesItsSettingsAndACheckedLogo) {
  const std::string bitmap = folder() + "/logo.bmp";
  const std::string text = folder() + "/logo.txt";
  std::ofstream(bitmap, std::ios::binary) << RedBitmap();
  // The file begins with "BM" like a real bitmap, so a check of the first two letters alone would
  // let it through.
  std::ofstream(text, std::ios::binary) << "BM but no picture at all";

  auto& setup = platform::Application::Instance().CreateForm<ARInvoiceSetup>(*context_);
  EXPECT_EQ(setup.Caption(), "Invoice Print Setup");
  EXPECT_EQ(setup.editARInvoiceMessage->Text(), "Thank you for your business");
  EXPECT_FALSE(setup.radioARInvoiceStyle->isEnabled());
  setup.editARInvoiceMessage->SetText("With thanks");
  setup.editARInvoiceCopies->SetText("2");
  setup.chkARInvoiceAustralia->SetChecked(true);
  // The load is tried twice: here for the type of the exception, and below for its text, which
  // names the refused file.
  EXPECT_THROW(setup.LoadLogo(text), std::runtime_error);
  try {
    setup.LoadLogo(text);
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), NotABitmap(text));
  }
  EXPECT_EQ(setup.Logo(), "") << "the refused bytes are not kept";
  setup.LoadLogo(bitmap);
  setup.Save();
  EXPECT_EQ(Letterhead::ReadLogo(*context_), RedBitmap());
  // Read afresh from the company record, so these values show what the save stored and not what
  // the form still holds.
  const ARInvoicePrintSettings settings = ARInvoicePrintSettings::Of(*context_);
  EXPECT_EQ(settings.message, "With thanks");
  EXPECT_EQ(settings.copies, 2);
  EXPECT_TRUE(settings.australian);
  EXPECT_EQ(settings.letterhead.logo, RedBitmap());

  // "x" is no number of copies, so the save is refused and the stored 2 stays.
  setup.editARInvoiceCopies->SetText("x");
  EXPECT_THROW(setup.Save(), std::runtime_error);
  EXPECT_EQ(ARInvoicePrintSettings::Of(*context_).copies, 2) << "a refused save writes nothing";
  // The message alone would be acceptable here; the bad logo has to stop the save before the
  // message is written, so "With thanks" is still stored afterwards.
  EXPECT_THROW(SaveARInvoiceSetup(*context_, {.message = "Other", .logo = std::string("BMxx")}), std::runtime_error);
  EXPECT_EQ(ARInvoicePrintSettings::Of(*context_).message, "With thanks");

  // An empty field is accepted, unlike "x": it stores no number of copies, and the settings then
  // read as 1.
  setup.editARInvoiceCopies->SetText("");
  setup.ClearLogo();
  setup.Save();
  EXPECT_EQ(Letterhead::ReadLogo(*context_), "");
  EXPECT_EQ(ARInvoicePrintSettings::Of(*context_).copies, 1) << "none set prints one";
}

}  // namespace
}  // namespace kestal::ar_invoices_print_test
