// The preview: page navigation, zoom, and its print button through a replaced print dialog.
#include "platform/report/preview/report_preview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>

#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/modal.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using testing_support::ListReport;
using testing_support::MakeDataSet;
using testing_support::PdfPageSizes;
using testing_support::PdfPageText;
using ::testing_support::TempDir;

// Supplies reports of a chosen length and a temporary folder for the printed files.
class ReportPreviewTest : public ::testing::Test {
 protected:
  // Prepares a list report with one row per number from 1 to `rows`. The data set is a member, so
  // it outlives the local report that reads it; a further call replaces it.
  std::shared_ptr<const ReportPages> Pages(int rows) {
    std::vector<std::vector<Variant>> data;
    for (int i = 1; i <= rows; ++i) data.push_back({i});
    dataset_ = MakeDataSet({{"ID", ftInteger}}, data);
    ListReport list(*dataset_, "ID");
    return list.report.Prepare();
  }

  std::unique_ptr<testing_support::VectorDataSet> dataset_;
  TempDir dir_;
};

TEST_F(ReportPreviewTest, NavigationStaysWithinThePages) {
  ReportPreview preview;
  EXPECT_EQ(preview.PageText(), "Page 0 of 0");
  // Without pages ShowPage() returns at once, so the number stays 0.
  preview.Next();
  EXPECT_EQ(preview.PageNumber(), 0);

  int changes = 0;
  preview.OnPageChanged = [&](ReportPreview&) { ++changes; };
  preview.SetPages(Pages(100));  // three pages
  EXPECT_EQ(preview.PageNumber(), 1);
  EXPECT_EQ(preview.PageLabel()->text(), "Page 1 of 3");
  // Both clicks ask for a page that clamps to 1, the page already shown, so neither adds to
  // `changes`.
  preview.PriorButton()->click();
  preview.FirstButton()->click();
  EXPECT_EQ(preview.PageNumber(), 1) << "previous on the first page does nothing";
  preview.NextButton()->click();
  EXPECT_EQ(preview.PageLabel()->text(), "Page 2 of 3");
  preview.LastButton()->click();
  preview.NextButton()->click();
  EXPECT_EQ(preview.PageNumber(), 3) << "next on the last page does nothing";
  EXPECT_EQ(preview.PageLabel()->text(), "Page 3 of 3");
  // -4 is clamped to the first page, and 99 below to the last of the three.
  preview.ShowPage(-4);
  EXPECT_EQ(preview.PageNumber(), 1);
  preview.ShowPage(99);
  EXPECT_EQ(preview.PageNumber(), 3);
  // Setting the pages, then pages 2, 3, 1, 3.
  EXPECT_EQ(changes, 5);
}

TEST_F(ReportPreviewTest, ZoomKeepsWithinTwentyAndTwoHundredPercentInStepsOfTen) {
  ReportPreview preview;
  preview.SetPages(Pages(10));
  EXPECT_EQ(preview.Zoom(), 100);
  // PageView is a private class, so the test reaches it as the plain widget inside the scroll
  // area.
  QWidget* page = preview.findChild<QScrollArea*>()->widget();
  const double dpi = page->logicalDpiX();
  // The page is 816 by 1056 units, which at 96 units to the inch is 8.5 by 11 inches.
  EXPECT_EQ(page->width(), static_cast<int>(std::ceil(816 * dpi / 96)));
  preview.SetZoom(5);
  EXPECT_EQ(preview.Zoom(), 20);
  // At 96 dpi, 20 percent of 1056 is 211.2, rounded up to 212 pixels.
  EXPECT_EQ(page->height(), static_cast<int>(std::ceil(1056 * 0.2 * dpi / 96)));
  preview.SetZoom(250);
  EXPECT_EQ(preview.Zoom(), 200);
  preview.SetZoom(100);
  preview.ZoomBox()->stepBy(1);
  EXPECT_EQ(preview.Zoom(), 110);
  // Twenty steps down from 110 would reach -90; the spin box stops at its minimum.
  preview.ZoomBox()->stepBy(-20);
  EXPECT_EQ(preview.Zoom(), 20);

  // The page paints: its texts leave ink on white paper.
  preview.SetZoom(100);
  QImage image = page->grab().toImage();
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Counts the pixels darker than middle grey; blank paper would give none.
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  }
  EXPECT_GT(dark, 50);
}

TEST_F(ReportPreviewTest, PrintButtonPrintsTheRangeChosenInTheDialog) {
  SetPdfPrinter(PdfPrinterSettings{"PDF", dir_.File("printed"), QPageSize(QPageSize::Letter)});
  ReportPreview preview;
  preview.SetPages(Pages(100));
  // Declared outside the blocks because the scripted answers fill it while the dialog is open and
  // the checks read it afterwards.
  PrintSettings offered;
  {
    // Each script lives in its own block, so it is gone before the next one is installed.
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      offered = dynamic_cast<PrintDialog&>(dialog).Settings();
      return mrCancel;
    });
    // The dialog is modal, so click() returns after the scripted answer has run and `offered` is
    // filled.
    preview.PrintButton()->click();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("printed/List.pdf"))) << "a cancelled dialog prints nothing";
  // The dialog offers every page, one copy, collated for more than one page.
  EXPECT_TRUE(offered.page_range_offered);
  EXPECT_TRUE(offered.all_pages);
  EXPECT_EQ(offered.min_page, 1);
  EXPECT_EQ(offered.max_page, 3);
  EXPECT_EQ(offered.from_page, 1);
  EXPECT_EQ(offered.to_page, 3);
  EXPECT_EQ(offered.copies, 1);
  EXPECT_TRUE(offered.collate);

  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& print = dynamic_cast<PrintDialog&>(dialog);
      // Collate is left at its preset, which is on for a report of three pages.
      print.SelectPages(2, 3);
      print.SetCopies(2);
      print.ClickOK();
      return mrOk;
    });
    preview.PrintButton()->click();
  }
  const std::string path = dir_.File("printed/List.pdf");
  std::vector<std::string> footers;
  for (size_t page = 1; page <= PdfPageSizes(path).size(); ++page) {
    std::string text = PdfPageText(path, static_cast<int>(page));
    // The footer is the last text on the page that starts with "Page ", hence the search from the
    // end.
    footers.push_back(text.substr(text.rfind("Page ")));
    // Cuts the trailing blanks, line ends and form feeds that text extraction leaves behind the
    // number.
    footers.back().erase(footers.back().find_last_not_of(" \n\f") + 1);
  }
  // Two collated copies repeat the whole range; uncollated ones would give 2, 2, 3, 3.
  EXPECT_EQ(footers, (std::vector<std::string>{"Page 2", "Page 3", "Page 2", "Page 3"}));

  // Three rows fit on one page, the case in which collate is preset to off.
  preview.SetPages(Pages(3));
  {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      offered = dynamic_cast<PrintDialog&>(dialog).Settings();
      return mrCancel;
    });
    preview.PrintButton()->click();
  }
  EXPECT_FALSE(offered.collate) << "one page: collate cleared";
  // This fixture has no TearDown, so the test removes its PDF printer itself.
  SetPdfPrinter(std::nullopt);
}

}  // namespace
}  // namespace platform
