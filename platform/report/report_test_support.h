// What the report tests share: the offscreen application every report needs for its fonts,
// in-memory datasets, and the texts of generated pages.
#pragma once

#include <QApplication>
#include <string>
#include <vector>

#include "platform/dataset/dataset_test_support.h"
#include "platform/report/report.h"

namespace platform::testing_support {

// The application, made once on Qt's offscreen platform (no test waits for a screen).
inline QApplication& ReportTestApplication() {
  static QApplication* application = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "report_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *application;
}

// The texts of a page in the order the report wrote them.
inline std::vector<std::string> PageTexts(const ReportPages& pages, int index) {
  std::vector<std::string> texts;
  for (const ReportTextRun& run : pages.TextRuns(index)) texts.push_back(run.text);
  return texts;
}

// Every text of every page, page after page.
inline std::vector<std::string> AllTexts(const ReportPages& pages) {
  std::vector<std::string> texts;
  for (int i = 0; i < pages.Count(); ++i) {
    for (std::string& text : PageTexts(pages, i)) texts.push_back(std::move(text));
  }
  return texts;
}

// A detail-only report over `dataset`: a title, a column header with a caption, one detail
// line per record with the field `field`, and a page footer "Page " + page number.
struct ListReport {
  ListReport(TDataSet& dataset, const std::string& field, double detail_height = 20) {
    report.SetTitle("List");
    report.SetDataSet(&dataset);
    report.SetPaper(ReportPaper::kLetter);
    ReportBand& title = report.AddBand(ReportBandKind::kTitle);
    title.SetHeight(30);
    title.Add<ReportSystemData>(ReportBox{0, 0, 300, 20}, ReportSystemData::Kind::kTitle);
    ReportBand& header = report.AddBand(ReportBandKind::kColumnHeader);
    header.SetHeight(20);
    header.Add<ReportLabel>(ReportBox{0, 0, 200, 16}, field);
    detail = &report.AddBand(ReportBandKind::kDetail);
    detail->SetHeight(detail_height);
    detail->Add<ReportDataText>(ReportBox{0, 0, 200, 16}, dataset, field);
    footer = &report.AddBand(ReportBandKind::kPageFooter);
    footer->SetHeight(20);
    footer->Add<ReportSystemData>(ReportBox{600, 0, 100, 16}, ReportSystemData::Kind::kPageNumber, "Page ");
  }
  Report report;
  ReportBand* detail;
  ReportBand* footer;
};

}  // namespace platform::testing_support
