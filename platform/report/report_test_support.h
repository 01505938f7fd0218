// What the report tests share: in-memory datasets, the texts of generated pages, and PDF files
// read back with poppler's tools.
#pragma once

#include <QSizeF>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/dataset_test_support.h"
#include "platform/report/report.h"

namespace platform::testing_support {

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

// What a command writes to its standard output; raises when it cannot run or fails.
inline std::string CommandOutput(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (pclose(pipe) != 0) throw std::runtime_error(command + " failed (is poppler-utils installed?)");
  return output;
}

// Page count and page sizes (in points) of a PDF file, as poppler's pdfinfo reads them.
inline std::vector<QSizeF> PdfPageSizes(const std::string& path) {
  std::string info = CommandOutput("pdfinfo '" + path + "'");
  size_t at = info.find("Pages:");
  if (at == std::string::npos) throw std::runtime_error("pdfinfo gave no page count for " + path);
  const int pages = std::stoi(info.substr(at + 6));
  info = CommandOutput("pdfinfo -f 1 -l " + std::to_string(pages) + " '" + path + "'");
  std::vector<QSizeF> sizes;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    int page = 0;
    double width = 0;
    double height = 0;
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf pts", &page, &width, &height) == 3) {
      sizes.emplace_back(width, height);
    }
  }
  return sizes;
}

// The text of one page (from 1) of a PDF file, as poppler's pdftotext extracts it.
inline std::string PdfPageText(const std::string& path, int page) {
  const std::string n = std::to_string(page);
  return CommandOutput("pdftotext -layout -enc UTF-8 -f " + n + " -l " + n + " '" + path + "' -");
}

// A word of a PDF page with its box in points from the page's top-left corner.
struct PdfWord {
  std::string text;
  double left, top, right, bottom;
};

// The words of one page (from 1) of a PDF file with their boxes (pdftotext -bbox).
inline std::vector<PdfWord> PdfPageWords(const std::string& path, int page) {
  const std::string n = std::to_string(page);
  std::string html = CommandOutput("pdftotext -bbox -enc UTF-8 -f " + n + " -l " + n + " '" + path + "' -");
  std::vector<PdfWord> words;
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    PdfWord word{};
    if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &word.left,
                    &word.top, &word.right, &word.bottom) != 4) {
      continue;
    }
    size_t begin = html.find('>', at) + 1;
    word.text = html.substr(begin, html.find("</word>", begin) - begin);
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace platform::testing_support
