// Generated pages in PDF files and on the PDF printer, read back with poppler's tools.
#include "platform/report/report_output.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/report/printer.h"
#include "platform/report/report.h"
#include "platform/report/report_test_support.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using testing_support::ListReport;
using testing_support::MakeDataSet;
using testing_support::PdfPageSizes;
using testing_support::PdfPageText;
using testing_support::PdfPageWords;
using ::testing_support::TempDir;
using testing_support::VectorDataSet;

// With the PDF printer writing into a scratch folder (the machine has no printer of its own).
class ReportOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPdfPrinter(PdfPrinterSettings{"PDF", dir_.File("printed"), QPageSize(QPageSize::A4)}); }
  void TearDown() override { SetPdfPrinter(std::nullopt); }
  TempDir dir_;
};

std::unique_ptr<VectorDataSet> Rows(int count) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= count; ++i) rows.push_back({"Row " + std::to_string(i)});
  return MakeDataSet({{"Name", ftString, 20}}, rows);
}

// The streams of a PDF file (page contents, fonts), inflated and sorted: two files that draw the
// same pages hold the same streams, whatever order their fonts are written in.
std::vector<QByteArray> PdfStreams(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray pdf = file.readAll();
  std::vector<QByteArray> streams;
  const QByteArray start = "stream\n";
  const QByteArray stop = "\nendstream";
  for (qsizetype at = pdf.indexOf(start); at >= 0; at = pdf.indexOf(start, at)) {
    const qsizetype begin = at + start.size();
    const qsizetype end = pdf.indexOf(stop, begin);
    if (end < 0) break;
    const QByteArray data = pdf.mid(begin, end - begin);
    const qsizetype dictionary = pdf.lastIndexOf("<<", at);
    if (pdf.mid(dictionary, at - dictionary).contains("/FlateDecode")) {
      // qUncompress takes the inflated size first and grows a buffer that is too small.
      streams.push_back(qUncompress(QByteArray(3, '\0') + '\1' + data));
    } else {
      streams.push_back(data);
    }
    at = end + stop.size();
  }
  std::sort(streams.begin(), streams.end());
  return streams;
}

// The "Page n" footer of each page of a PDF file.
std::vector<int> PrintedPageNumbers(const std::string& path) {
  std::vector<int> numbers;
  for (size_t page = 1; page <= PdfPageSizes(path).size(); ++page) {
    std::string text = PdfPageText(path, static_cast<int>(page));
    size_t at = text.rfind("Page ");
    numbers.push_back(at == std::string::npos ? 0 : std::stoi(text.substr(at + 5)));
  }
  return numbers;
}

TEST_F(ReportOutputTest, PaperAndOrientationReachThePdf) {
  struct Case {
    ReportPaper paper;
    ReportOrientation orientation;
    double width;  // points
    double height;
  };
  for (const Case& c : {Case{ReportPaper::kLetter, ReportOrientation::kPortrait, 612, 792},
                        Case{ReportPaper::kLetter, ReportOrientation::kLandscape, 792, 612},
                        Case{ReportPaper::kA4, ReportOrientation::kPortrait, 595.28, 841.89},
                        Case{ReportPaper::kA4, ReportOrientation::kLandscape, 841.89, 595.28},
                        // The default printer here is the PDF printer, on A4.
                        Case{ReportPaper::kPrinterDefault, ReportOrientation::kPortrait, 595.28, 841.89}}) {
    auto dataset = Rows(40);
    ListReport list(*dataset, "Name");
    list.report.SetPaper(c.paper);
    list.report.SetOrientation(c.orientation);
    auto pages = list.report.Prepare();
    const std::string path = dir_.File("sized.pdf");
    ASSERT_TRUE(WriteReportPdf(*pages, path));
    auto sizes = PdfPageSizes(path);
    ASSERT_EQ(static_cast<int>(sizes.size()), pages->Count());
    for (const QSizeF& size : sizes) {
      EXPECT_NEAR(size.width(), c.width, 0.5);
      EXPECT_NEAR(size.height(), c.height, 0.5);
    }
    // Landscape holds fewer rows per page than portrait on the same paper.
    EXPECT_EQ(pages->Count() > 1, c.orientation == ReportOrientation::kLandscape);
  }

  // Without any default printer the reports are laid out on Letter.
  SetPdfPrinter(std::nullopt);
  auto dataset = Rows(1);
  ListReport list(*dataset, "Name");
  EXPECT_EQ(list.report.Prepare()->PageSize().id(), QPageSize::Letter);
}

TEST_F(ReportOutputTest, PdfHoldsTheTextsOfTheHook) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= 70; ++i) {
    // Windows-1252 text: "Caf\xE9" is "Café".
    rows.push_back({"Caf\xE9 " + std::to_string(i), i * 1000.5});
  }
  auto dataset = MakeDataSet({{"Name", ftString, 20}, {"Amount", ftFloat}}, rows);
  dynamic_cast<TFloatField&>(dataset->FieldByName("Amount")).SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
  ListReport list(*dataset, "Name");
  list.report.SetPaper(ReportPaper::kLetter);
  list.detail->Add<ReportDataText>(ReportBox{300, 0, 120, 16}, *dataset, "Amount")
      .SetAlignment(ReportAlignment::kRight);
  auto pages = list.report.Prepare();
  ASSERT_EQ(pages->Count(), 2);
  const std::string path = dir_.File("texts.pdf");
  ASSERT_TRUE(WriteReportPdf(*pages, path));

  for (int p = 0; p < pages->Count(); ++p) {
    std::string extracted = PdfPageText(path, p + 1);
    auto runs = pages->TextRuns(p);
    // Read top to bottom, left to right, as the extractor lays the page out.
    std::stable_sort(runs.begin(), runs.end(), [](const ReportTextRun& a, const ReportTextRun& b) {
      return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    size_t at = 0;
    for (const ReportTextRun& run : runs) {
      size_t found = extracted.find(run.text, at);
      ASSERT_NE(found, std::string::npos) << "page " << p + 1 << ": \"" << run.text << "\" not in\n" << extracted;
      at = found + run.text.size();
    }
  }
  EXPECT_NE(PdfPageText(path, 1).find("Caf\xC3\xA9 1 "), std::string::npos);
  EXPECT_NE(PdfPageText(path, 2).find("70,035.00"), std::string::npos);

  // The words stand where the hook says, in points (3/4 of a layout unit): names start at the
  // left margin, amounts end at the right edge of their box, in an 8-point font, one row every
  // 20 units.
  int names = 0;
  int amounts = 0;
  double previous_top = 0;
  for (const auto& word : PdfPageWords(path, 1)) {
    EXPECT_LT(word.bottom - word.top, 12) << word.text;
    EXPECT_GT(word.bottom - word.top, 6) << word.text;
    if (word.text == "Caf\xC3\xA9") {
      EXPECT_NEAR(word.left, 24 * 0.75, 0.5);
      if (names++ > 0) {
        EXPECT_NEAR(word.top - previous_top, 20 * 0.75, 0.1);
      }
      previous_top = word.top;
    } else if (word.text.find(',') != std::string::npos) {
      EXPECT_NEAR(word.right, (24 + 300 + 120) * 0.75, 0.5) << word.text;
      ++amounts;
    }
  }
  EXPECT_EQ(names, 46);
  EXPECT_EQ(amounts, 46);
}

TEST_F(ReportOutputTest, TextsThatRepeatDrawAsEachTextDrawnByItself) {
  // Names and amounts that repeat from row to row and page to page, in every alignment, in bold
  // and underlined, overflowing their boxes, over two lines and in Windows-1252.
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= 90; ++i) {
    rows.push_back({"Caf\xE9 " + std::to_string(i % 4), (i % 3) * 1000.5 - 1000, i % 5 == 0 ? "two\r\nlines" : "one"});
  }
  auto dataset = MakeDataSet({{"Name", ftString, 20}, {"Amount", ftFloat}, {"Note", ftString, 20}}, rows);
  dynamic_cast<TFloatField&>(dataset->FieldByName("Amount")).SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
  ListReport list(*dataset, "Name");
  list.detail->Add<ReportDataText>(ReportBox{200, 0, 120, 16}, *dataset, "Amount")
      .SetAlignment(ReportAlignment::kRight);
  list.detail->Add<ReportDataText>(ReportBox{320, 0, 30, 16}, *dataset, "Amount").SetAlignment(ReportAlignment::kRight);
  list.detail->Add<ReportDataText>(ReportBox{360, 0, 120, 16}, *dataset, "Note").SetAlignment(ReportAlignment::kCenter);
  list.detail->Add<ReportLabel>(ReportBox{480, 0, 80, 16}, "Total").SetFont({.bold = true});
  list.detail->Add<ReportLabel>(ReportBox{560, 0, 80, 16}, "Seen").SetFont({.underline = true});
  auto pages = list.report.Prepare();
  ASSERT_EQ(pages->Count(), 2);

  const std::string written = dir_.File("written.pdf");
  ASSERT_TRUE(WriteReportPdf(*pages, written));
  const std::string alone = dir_.File("alone.pdf");
  {
    QPdfWriter writer(QString::fromStdString(alone));
    writer.setPageLayout(QPageLayout(pages->PageSize(), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    for (int p = 0; p < pages->Count(); ++p) {
      if (p > 0) writer.newPage();
      pages->Paint(p, painter, writer.logicalDpiX() / 96.0);
    }
  }
  const std::vector<QByteArray> streams = PdfStreams(written);
  ASSERT_GE(streams.size(), 4u);
  EXPECT_TRUE(streams == PdfStreams(alone));
  EXPECT_NE(PdfPageText(written, 2).find("(1,000.00)"), std::string::npos);
}

TEST_F(ReportOutputTest, PrintingARangeOnThePdfPrinterGivesExactlyThosePages) {
  auto dataset = Rows(150);
  ListReport list(*dataset, "Name");
  list.report.SetTitle("Range");
  list.report.SetPaper(ReportPaper::kA4);
  list.report.SetOrientation(ReportOrientation::kLandscape);
  auto pages = list.report.Prepare();
  ASSERT_EQ(pages->Count(), 5);
  struct Case {
    ReportPrintJob job;
    std::vector<int> printed;
  };
  for (const Case& c : {Case{{2, 3, 1, false}, {2, 3}}, Case{{2, 3, 2, true}, {2, 3, 2, 3}},
                        // The PDF printer makes no copies of its own: they are printed in sets.
                        Case{{2, 3, 2, false}, {2, 3, 2, 3}}, Case{{4, 0, 1, false}, {4, 5}},
                        Case{{0, 99, 1, false}, {1, 2, 3, 4, 5}}, Case{{5, 5, 3, true}, {5, 5, 5}}}) {
    std::unique_ptr<QPrinter> printer = OpenPrinter("PDF", pages->Title());
    ASSERT_NE(printer, nullptr);
    PrintReportPages(*pages, *printer, c.job);
    const std::string path = printer->outputFileName().toStdString();
    EXPECT_EQ(PrintedPageNumbers(path), c.printed) << c.job.from_page << ".." << c.job.to_page;
    for (const QSizeF& size : PdfPageSizes(path)) EXPECT_NEAR(size.width(), 841.89, 0.5);
  }

  // A range that holds no page prints nothing.
  std::unique_ptr<QPrinter> printer = OpenPrinter("PDF", pages->Title());
  PrintReportPages(*pages, *printer, ReportPrintJob{6, 9, 1, false});
  EXPECT_FALSE(std::filesystem::exists(printer->outputFileName().toStdString()));
}

TEST_F(ReportOutputTest, NoPageWritesNoFileAndAnUnwritablePathIsAnError) {
  auto dataset = Rows(0);
  ListReport list(*dataset, "Name");
  list.report.SetPrintIfEmpty(false);
  const std::string path = dir_.File("empty.pdf");
  EXPECT_FALSE(WriteReportPdf(*list.report.Prepare(), path));
  EXPECT_FALSE(std::filesystem::exists(path));

  list.report.SetPrintIfEmpty(true);
  EXPECT_THROW(WriteReportPdf(*list.report.Prepare(), dir_.File("missing/folder/x.pdf")), std::runtime_error);
}

}  // namespace
}  // namespace platform
