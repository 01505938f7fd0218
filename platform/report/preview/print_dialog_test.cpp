/*
 * Runs the print dialog through ExecutePrintDialog with a ModalScript answering in the user's
 * place, then checks what comes back in the settings. The scripted answers drive the real
 * PrintDialog, so presets, clamping and the order of the range are tested as the user would meet
 * them. A PDF printer is set up around each test, because without a printer the dialog would not
 * open at all.
 */
#include "platform/report/preview/print_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/report/printer.h"
#include "platform/ui/modal.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

class PrintDialogTest : public testing::Test {
 protected:
  void SetUp() override { SetPdfPrinter(PdfPrinterSettings{"PDF", dir_.File("out"), QPageSize(QPageSize::A4)}); }
  // The PDF printer is set outside the fixture object, so it has to be removed again or it would
  // still be there for later tests.
  void TearDown() override { SetPdfPrinter(std::nullopt); }

  ::testing_support::TempDir dir_;
};

TEST_F(PrintDialogTest, ShowsThePresetsAndReturnsTheChoices) {
  PrintSettings settings;
  settings.min_page = 1;
  settings.max_page = 5;
  settings.to_page = 5;
  settings.collate = true;

  ModalScript script;
  script.Respond([](QDialog& dialog) {
    auto& print = dynamic_cast<PrintDialog&>(dialog);
    // Settings() is read before anything is changed, so it shows the presets as the widgets took
    // them over.
    PrintSettings shown = print.Settings();
    EXPECT_EQ(shown.printer, "PDF");
    EXPECT_TRUE(shown.all_pages);
    EXPECT_EQ(shown.copies, 1);
    EXPECT_TRUE(shown.collate);
    // A label with an access key shows it underlined, not as "&from:".
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      // The "&" stays in text() even when it is drawn as an underline, so the buddy is what proves
      // the access key works.
      if (label->text().contains(QLatin1Char('&'))) {
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
      }
    }
    EXPECT_TRUE(dialog.grab().toImage().save("ui_print_dialog.png"));
    // Given backwards on purpose; the settings must come back as 2 to 4.
    print.SelectPages(4, 2);
    print.SetCopies(3);
    print.SetCollate(false);
    print.ClickOK();
    // ClickOK() has already ended the dialog with mrOk, so the script adds no result of its own.
    return mrNone;
  });
  ASSERT_TRUE(ExecutePrintDialog(settings));
  EXPECT_EQ(script.Pending(), 0);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].caption, "Print");
  EXPECT_EQ(settings.printer, "PDF");
  EXPECT_FALSE(settings.all_pages);
  EXPECT_EQ(settings.from_page, 2);
  EXPECT_EQ(settings.to_page, 4);
  EXPECT_EQ(settings.copies, 3);
  EXPECT_FALSE(settings.collate);

  QPrinter printer;
  ApplyPrintSettings(settings, printer);
  EXPECT_EQ(printer.copyCount(), 3);
  EXPECT_FALSE(printer.collateCopies());
  EXPECT_EQ(printer.printRange(), QPrinter::PageRange);
  EXPECT_EQ(printer.fromPage(), 2);
  EXPECT_EQ(printer.toPage(), 4);

  // The same printer is used again, so this also checks that the earlier page range gives way to
  // all pages.
  settings.all_pages = true;
  ApplyPrintSettings(settings, printer);
  EXPECT_EQ(printer.printRange(), QPrinter::AllPages);
}

TEST_F(PrintDialogTest, CancelKeepsTheSettings) {
  PrintSettings settings;
  settings.copies = 2;
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    // The dialog shows 7 copies when it is cancelled, yet the caller's 2 must survive.
    dynamic_cast<PrintDialog&>(dialog).SetCopies(7);
    return mrCancel;
  });
  EXPECT_FALSE(ExecutePrintDialog(settings));
  EXPECT_EQ(settings.copies, 2);
}

TEST_F(PrintDialogTest, PagesOutsideTheDocumentAreClampedAndARangeNotOfferedMeansAllPages) {
  PrintSettings settings;
  settings.min_page = 1;
  settings.max_page = 3;
  settings.page_range_offered = false;
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    // This also checks the "Pages" button, but page_range_offered is false, so all_pages must
    // still come back true. The values 0 and 9 are cut to 1 and 3.
    dynamic_cast<PrintDialog&>(dialog).SelectPages(0, 9);
    return mrOk;
  });
  ASSERT_TRUE(ExecutePrintDialog(settings));
  EXPECT_TRUE(settings.all_pages);
  EXPECT_EQ(settings.from_page, 1);
  EXPECT_EQ(settings.to_page, 3);
}

TEST_F(PrintDialogTest, WithoutAnyPrinterNothingIsShown) {
  // Printers installed on the machine would let the dialog open, and this test has no answer
  // scripted for it.
  if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "this machine has printers";
  SetPdfPrinter(std::nullopt);
  PrintSettings settings;
  ModalScript script;
  EXPECT_FALSE(ExecutePrintDialog(settings));
  EXPECT_TRUE(script.Shown().empty());
}

TEST_F(PrintDialogTest, AModalDialogWithoutAScriptFailsInsteadOfWaiting) {
  PrintSettings settings;
  EXPECT_THROW(ExecutePrintDialog(settings), NoScriptedAnswer);
  ModalScript script;  // installed, but with no answer left
  EXPECT_THROW(ExecutePrintDialog(settings), NoScriptedAnswer);
  // The first call ran before the script was installed, so only the second dialog is recorded.
  EXPECT_EQ(script.Shown().size(), 1u);
}

}  // namespace
}  // namespace platform
