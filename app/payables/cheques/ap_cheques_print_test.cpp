// Cheque printing offscreen, with scripted answers: a run's numbers and VOID forms read back from
// the printed PDF and the cheque table, the take-back on No, the first numbers and ranges refused
// before anything prints, the single copy, and the bank's count.
#include "app/payables/cheques/ap_cheques_print.h"

#include <gtest/gtest.h>

#include <QSizeF>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kit/core/report_rows.h"
#include "app/kit/core/report_source.h"
#include "app/payables/ap_cheque_report.h"
#include "app/payables/cheques/ap_cheque_windows.h"
#include "app/payables/cheques/cheques_test_support.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace kestal::cheques_testing {
namespace {

using platform::ModalScript;
namespace rt = platform::testing_support;

constexpr int kLongStub = 50;  // lines: more than a page holds under the face

// The tests start from three unprinted cheques on bank 1 that take 1, 2 and 1 forms, so a run uses
// four numbers. Printing goes to PDF files in the test's folder, which lets a test compare the
// paper with the cheque table.
class ChequesPrintTest : public ChequesTest {
 protected:
  // Besides cheque 1 of Acme (40.00 on A-5): cheque 5 of "Credit Only" paying 50 invoices of 1.00
  // each, and cheque 6 of "Delta Tools" (no second address line) paying 12.50; all unprinted, on
  // bank 1 ("Bank - Domestic"), which holds numbers 500 and 501 already.
  ChequesPrintTest() {
    std::vector<std::pair<int32_t, double>> lines;
    for (int n = 0; n < kLongStub; ++n) {
      // Invoices 1000 to 1049 of vendor 12, numbered L-0 to L-49. Their sum is the 50.00 looked
      // for on the cheque's face, and the first and last numbers show on which form a part of the
      // stub landed.
      WriteInvoice(1000 + n, 12, "L-" + std::to_string(n), 1);
      lines.push_back({1000 + n, 1});
    }
    WriteCheque(5, 12, 0, false, lines);
    AddRow("Vendor", {{"VendorID", 13},
                      {"VendorNo", "1004"},
                      {"VendorName", "Delta Tools"},
                      {"AddressLine1", "7 Quay St"},
                      {"City", "Halifax"},
                      {"StateProv", "NS"},
                      {"ZipCode", "B3H"},
                      {"Country", "Canada"},
                      {"CurrencyID", 1}});
    WriteInvoice(401, 13, "D-1", 12.5);
    WriteCheque(6, 13, 0, false, {{401, 12.5}});
    platform::SetPdfPrinter(platform::PdfPrinterSettings{.output_folder = Printed()});
  }
  // The PDF printer is set through a free function and not held by the fixture, so it has to be
  // reset here or it would stay set for later tests.
  ~ChequesPrintTest() override { platform::SetPdfPrinter(std::nullopt); }

  std::string Printed() const { return folder() + "/printed"; }
  APChequesPrint& Dialog() {
    auto& dialog = RegisteredWindowAs<APChequesPrint>(*context_, kAPChequesPrintForm);
    dialog.ChooseBank(1);  // "Bank - Domestic", after "Another Domestic"
    return dialog;
  }
  // The first number typed into the input box, then the print dialog's OK with `copies`.
  static void TypeFirstNumber(ModalScript& script, const std::string& typed) {
    // Captures the text by value because the response runs only when the input box opens, after
    // this helper has returned.
    script.Respond([typed](QDialog& dialog) {
      dynamic_cast<platform::InputDialog&>(dialog).ValueEdit().SetText(typed);
      return platform::mrOk;
    });
  }
  static void PrintCopies(ModalScript& script, int copies = 1) {
    script.Respond([copies](QDialog& dialog) {
      auto& print = dynamic_cast<platform::PrintDialog&>(dialog);
      // Checks that the print dialog opens with the single copy from the setup before another
      // count is put in.
      EXPECT_EQ(print.Settings().copies, 1);
      print.SetCopies(copies);
      return platform::mrOk;
    });
  }
  // The printed PDF files' paths.
  std::vector<std::string> PrintedFiles() const {
    std::vector<std::string> files;
    // A run that was refused may have left no output folder, and directory_iterator throws on a
    // missing path.
    if (!std::filesystem::exists(Printed())) return files;
    for (const auto& file : std::filesystem::directory_iterator(Printed())) files.push_back(file.path().string());
    return files;
  }
  // "<ChequeID>:<ChequeNo>[ void posted]" of bank 1's cheques, by key.
  std::vector<std::string> BankCheques() {
    std::vector<std::string> shown;
    for (auto& row : Rows("APCheq", {"ChequeID", "ChequeNo", "BankID", "VendorID", "Void", "Posted"})) {
      if (row["BankID"] != "1") continue;
      // A null VendorID adds " no vendor", which tells a recorded void form from a cheque made out
      // to someone.
      shown.push_back(row["ChequeID"] + ":" + row["ChequeNo"] + (row["Void"] == "True" ? " void" : "") +
                      (row["Posted"] == "True" ? " posted" : "") + (row["VendorID"] == "<null>" ? " no vendor" : ""));
    }
    return shown;
  }
};

// Runs the whole path with the answers queued in the order the windows appear: first number, print
// dialog, then the question whether the cheques printed. Starting at 600, forms 1, 2 and 1 take
// the numbers 600 to 603.
TEST_F(ChequesPrintTest, ARunNumbersFormsInVendorOrderPrintsVoidFacesAndKeepsThemOnYes) {
  APChequesPrint& dialog = Dialog();
  EXPECT_EQ(dialog.Caption(), "Print AP Cheques");
  EXPECT_EQ(dialog.LabelText(), "3 cheque(s) to be printed");
  ModalScript script;
  TypeFirstNumber(script, "600");
  PrintCopies(script);
  script.Answer(platform::mrYes);
  platform::RunHandler([&] { dialog.Run(); });
  ASSERT_EQ(Texts(script).back(), "Did cheque(s) print OK?");
  EXPECT_EQ(dialog.GetModalResult(), platform::mrOk);

  // Acme 600; Credit Only 601, its stub's second form VOID 602; Delta Tools 603.
  std::vector<std::string> cheques = BankCheques();
  // The void cheque is added during the run, so it is found by its number and not by a fixed key.
  // It is then removed from the list, leaving the cheques whose keys the test knows.
  const auto recorded = std::find_if(cheques.begin(), cheques.end(), [](const std::string& cheque) {
    return cheque.ends_with(":602 void posted no vendor");
  });
  ASSERT_NE(recorded, cheques.end()) << "the VOID form's number, recorded as a void cheque";
  cheques.erase(recorded);
  // Cheques 2 and 3 had 500 and 501 before the run and must come out unchanged.
  EXPECT_EQ(cheques,
            (std::vector<std::string>{"1:600", "2:500 posted", "3:501 void posted no vendor", "5:601", "6:603"}));

  const std::vector<std::string> files = PrintedFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string& pdf = files.front();
  const std::vector<QSizeF> sizes = rt::PdfPageSizes(pdf);
  ASSERT_EQ(sizes.size(), 4u) << "one form each, and the VOID form of the long stub";
  // Letter is 8.5 by 11 inches; at 72 points to the inch that is 612 by 792.
  EXPECT_NEAR(sizes[0].width(), 612, 1) << "Letter";
  EXPECT_NEAR(sizes[0].height(), 792, 1);
  auto has = [](const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; };
  const std::string acme = rt::PdfPageText(pdf, 1), credit = rt::PdfPageText(pdf, 2), voided = rt::PdfPageText(pdf, 3),
                    delta = rt::PdfPageText(pdf, 4);
  EXPECT_TRUE(has(acme, "600") && has(acme, "****40.00 Dollar") && has(acme, "Acme Supply") &&
              has(acme, "12 Mill Road") && has(acme, "Kingston") && has(acme, "A-5") && has(acme, "05 Mar 26"))
      << acme;
  EXPECT_TRUE(has(credit, "601") && has(credit, "****50.00 Dollar") && has(credit, "L-0") && !has(credit, "VOID"))
      << credit;
  // The second form carries on the stub of cheque 601 and shows that number, though 602 is the one
  // recorded for it. It must show neither payee nor amount, so that it cannot pass for a second
  // cheque.
  EXPECT_TRUE(has(voided, "601") && has(voided, "********** VOID **********") && has(voided, "***** VOID *****") &&
              has(voided, "*** VOID ***") && has(voided, "L-49") && !has(voided, "Credit Only") &&
              !has(voided, "50.00"))
      << voided;
  EXPECT_TRUE(has(delta, "603") && has(delta, "****12.50 Dollar") && has(delta, "Halifax, NS") && has(delta, "B3H") &&
              has(delta, "Canada") && has(delta, "D-1"))
      << delta;

  // The numbered run as data: the faces' rows with their amount lines and payee lines.
  const ReportDefinition report = APChequeReport(*context_, {.bank_id = 1, .numbers = std::pair{600, 603}});
  const std::vector<std::string> rows = RowTexts(ComputeRows(*context_, report));
  // Gives the first row that begins with the text, or an empty string, so a missing row fails the
  // comparison instead of ending the test.
  auto row_of = [&rows](const std::string& start) {
    for (const std::string& row : rows) {
      if (row.rfind(start, 0) == 0) return row;
    }
    return std::string();
  };
  // The row ends with an empty field: with three address lines in use, the fourth is left blank at
  // the end and not in the middle.
  EXPECT_EQ(row_of("Cheque: 603"),
            "Cheque: 603 | ****12.50 Dollar | 05 Mar 26 | 12.50 | Delta Tools | 7 Quay St | "
            "Halifax, NS     B3H | Canada | ")
      << "without a second address line the city and country move up";
  EXPECT_EQ(row_of("Void: 601"),
            "Void: 601 | ***** VOID ***** | *** VOID *** | ***** VOID ***** | ********** VOID **********");
  EXPECT_EQ(row_of("Stub: D-1"), "Stub: D-1 | 01 Mar 26 | 12.50");

  // Saves page 3, the void form, and page 4, Delta Tools' cheque, as images for looking at; no
  // expectation reads them.
  const std::string png = (std::filesystem::current_path() / "ap_cheque_face").string();
  rt::CommandOutput("pdftoppm -r 80 -f 3 -l 3 -png -singlefile '" + pdf + "' '" + png + "_void'");
  rt::CommandOutput("pdftoppm -r 80 -f 4 -l 4 -png -singlefile '" + pdf + "' '" + png + "'");
}

TEST_F(ChequesPrintTest, NoTakesEveryNumberAndVoidChequeBack) {
  const std::vector<std::string> before = BankCheques();
  APChequesPrint& dialog = Dialog();
  {
    // The block ends this script before the second one is made further down.
    ModalScript script;
    TypeFirstNumber(script, "600");
    PrintCopies(script);
    script.Answer(platform::mrNo);
    platform::RunHandler([&] { dialog.Run(); });
  }
  EXPECT_EQ(dialog.GetModalResult(), platform::mrCancel);
  EXPECT_EQ(BankCheques(), before);
  // The question comes after printing, so the four pages exist even though No restored the table.
  EXPECT_EQ(rt::PdfPageSizes(PrintedFiles().at(0)).size(), 4u);

  // A second run begins with a face again, its first cheque taking the number typed for it.
  std::filesystem::remove_all(Printed());
  APChequesPrint& again = Dialog();
  ModalScript second;
  TypeFirstNumber(second, "700");
  PrintCopies(second, 2);
  // The extra OK dismisses the message about copies, which is the third window shown, after the
  // number box and the print dialog. The Yes then answers the closing question.
  second.Answer(platform::mrOk).Answer(platform::mrYes);
  platform::RunHandler([&] { again.Run(); });
  EXPECT_EQ(Texts(second).at(2), "Multiple copies is not supported for printing cheques");
  EXPECT_EQ(rt::PdfPageSizes(PrintedFiles().at(0)).size(), 4u) << "one copy";
  EXPECT_TRUE(rt::PdfPageText(PrintedFiles().at(0), 1).find("700") != std::string::npos);
}

TEST_F(ChequesPrintTest, FirstNumbersAndRangesAreRefusedBeforeAnythingPrints) {
  // 0 and -3 are integers but below 1, while 12x fails already in the conversion. With four forms
  // to number, 499 would take 499 to 502 and 498 would take 498 to 501; both report 500, the first
  // used number they meet.
  const struct {
    const char* typed;
    std::string message;
  } cases[] = {
      {"0", "'0' is not a valid cheque no"},
      {"-3", "'-3' is not a valid cheque no"},
      {"12x", "'12x' is not a valid integer value"},
      // 499 to 502 would reach 500 and 501.
      {"499", "Cheque no. '500' has already been used for this bank"},
      {"498", "Cheque no. '500' has already been used for this bank"},
  };
  const std::vector<std::string> before = BankCheques();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    APChequesPrint& dialog = Dialog();
    ModalScript script;
    TypeFirstNumber(script, c.typed);
    // Dismisses the error message. No print dialog is scripted, since the refusal has to come
    // before it.
    script.Answer(platform::mrOk);
    platform::RunHandler([&] { dialog.Run(); });
    EXPECT_EQ(Texts(script).back(), c.message);
    EXPECT_EQ(dialog.GetModalResult(), platform::mrNone) << "the dialog stays open";
    EXPECT_EQ(BankCheques(), before);
    EXPECT_TRUE(PrintedFiles().empty());
    // The refusal left the dialog open, so the test releases it before the next case.
    dialog.Release();
  }
  // 502 onwards is free: the run fits above the used numbers.
  APChequesPrint& dialog = Dialog();
  ModalScript script;
  // The run takes 502 to 505, starting right after the used 501, which shows that the check does
  // not reach below the first number.
  TypeFirstNumber(script, "502");
  PrintCopies(script);
  script.Answer(platform::mrYes);
  platform::RunHandler([&] { dialog.Run(); });
  EXPECT_EQ(dialog.GetModalResult(), platform::mrOk);
}

TEST_F(ChequesPrintTest, TheCompanysCurrencyChoosesTheBankAndEachBankCountsItsOwn) {
  // Has to be set before the dialog is made, because its constructor reads the company's currency
  // to choose the bank.
  SetCompany({{"DefaultCurrencyID", 2}});
  // Fetched directly and not through Dialog(), which would choose bank 1 and hide the choice under
  // test.
  auto& dialog = RegisteredWindowAs<APChequesPrint>(*context_, kAPChequesPrintForm);
  EXPECT_EQ(dialog.cboBank->Text(), "Bank - Euro");
  EXPECT_EQ(dialog.LabelText(), "0 cheque(s) to be printed");
  ModalScript script;
  platform::RunHandler([&] { dialog.Run(); });
  EXPECT_EQ(dialog.GetModalResult(), platform::mrCancel) << "nothing to print: closed, nothing asked";
  EXPECT_TRUE(script.Shown().empty());
  // Goes through the combo box and not ChooseBank, so it also tests that a change in the box
  // updates the bank and the count.
  dialog.cboBank->SetItemIndex(1);
  EXPECT_EQ(dialog.BankID(), 1);
  EXPECT_EQ(dialog.LabelText(), "3 cheque(s) to be printed");
}

}  // namespace
}  // namespace kestal::cheques_testing
