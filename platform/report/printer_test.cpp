/*
 * Tests the printer lookups and PDF jobs against a PDF printer whose folder lies under a temporary
 * directory. Each test configures that printer itself, and the fixture removes it afterwards
 * because the setting is shared by the whole process. The job test really paints pages, since the
 * numbering of file names depends on files that exist on disk.
 */
#include "platform/report/printer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/ui/qt_text.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

class PrinterTest : public testing::Test {
 protected:
  // Without this the next test would start with this test's PDF printer.
  void TearDown() override { SetPdfPrinter(std::nullopt); }
  static bool SystemHasPrinters() { return !QPrinterInfo::availablePrinters().isEmpty(); }

  // Paints one page of a job and answers the file it went to.
  static std::string PrintOnePage(QPrinter& printer) {
    QPainter painter;
    EXPECT_TRUE(painter.begin(&printer));
    painter.drawText(100, 100, QStringLiteral("page"));
    // Ending the painter finishes the file, which a later OpenPrinter must find on disk to choose
    // another name.
    painter.end();
    return PathFromQt(printer.outputFileName());
  }

  testing_support::TempDir dir_;
};

TEST_F(PrinterTest, WithoutPrintersNothingIsDefinedUntilThePdfPrinterIsConfigured) {
  // A system default goes before the PDF printer, so the expectations below hold only where there
  // are no system printers.
  if (SystemHasPrinters()) GTEST_SKIP() << "this machine has printers";
  EXPECT_FALSE(PrinterDefined());
  EXPECT_FALSE(DefaultPaperIsA4());
  EXPECT_TRUE(AvailablePrinters().empty());
  EXPECT_EQ(OpenPrinter("", "Report"), nullptr);

  SetPdfPrinter(PdfPrinterSettings{"PDF", dir_.File("out"), QPageSize(QPageSize::A4)});
  EXPECT_TRUE(PrinterDefined());
  EXPECT_TRUE(DefaultPaperIsA4());
  ASSERT_TRUE(DefaultPrinter().has_value());
  EXPECT_TRUE(DefaultPrinter()->is_pdf);
  EXPECT_EQ(DefaultPrinter()->name, "PDF");

  SetPdfPrinter(PdfPrinterSettings{"PDF", dir_.File("out"), QPageSize(QPageSize::Letter)});
  EXPECT_TRUE(PrinterDefined());
  EXPECT_FALSE(DefaultPaperIsA4());

  SetPdfPrinter(std::nullopt);
  EXPECT_FALSE(PrinterDefined());
}

TEST_F(PrinterTest, ThePdfPrinterWritesEachJobToANewFileNamedAfterTheJob) {
  SetPdfPrinter(PdfPrinterSettings{"Files", dir_.File("printed"), QPageSize(QPageSize::A4)});
  ASSERT_FALSE(AvailablePrinters().empty());
  // The PDF printer is listed last, so back() finds it on machines with printers too.
  EXPECT_EQ(AvailablePrinters().back().name, "Files");

  auto first = OpenPrinter("Files", "GL/Accounts");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pageLayout().pageSize().id(), QPageSize::A4);
  std::string first_file = PrintOnePage(*first);
  EXPECT_EQ(first_file, dir_.File("printed/GL_Accounts.pdf"));

  // The same job name again: "GL_Accounts.pdf" exists by now, so the search goes on to n = 2.
  auto second = OpenPrinter("Files", "GL/Accounts");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(PrintOnePage(*second), dir_.File("printed/GL_Accounts (2).pdf"));

  QFile pdf(PathToQt(first_file));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));

  // A job without a usable name still gets a file of its own, inside the folder.
  auto unnamed = OpenPrinter("Files", "../..");
  ASSERT_NE(unnamed, nullptr);
  // The slash became "_", the leading dot brought "Document" in front, and ".pdf" adds the last of
  // the three dots.
  EXPECT_EQ(PrintOnePage(*unnamed), dir_.File("printed/Document.._...pdf"));
}

TEST_F(PrinterTest, AnUnknownPrinterNameOpensNothing) {
  SetPdfPrinter(PdfPrinterSettings{"PDF", dir_.File("out"), QPageSize(QPageSize::Letter)});
  EXPECT_EQ(OpenPrinter("No such printer", "Report"), nullptr);
}

}  // namespace
}  // namespace platform
