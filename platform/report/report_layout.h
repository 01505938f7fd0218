// What an element may ask while it is laid out: the text styles of the pages being built,
// text measured and wrapped at 96 pixels per inch, and the run's page number, start time and
// title.
#pragma once

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/locale/date_calendar.h"
#include "platform/report/report_pages.h"

namespace platform {

class ReportLayout {
 public:
  ReportLayout(ReportPages& pages, std::string title, DateTime run_time);

  // A number unique to this run (elements keep style indexes per run).
  uint64_t Run() const { return run_; }
  int StyleOf(const ReportFont& font) { return pages_.StyleOf(font); }
  // Breaks `text` into the lines that fit `width` in the style's font (at spaces where it can,
  // at line breaks always); `line_height` is the distance from one line to the next.
  void Wrap(const QString& text, int style, double width, std::vector<QString>& lines, double& line_height);
  // The longest start of the one-line `text` that fits `width` in the style's font.
  QString FittingStart(const QString& text, int style, double width);

  int PageNumber() const { return page_number_; }
  void SetPageNumber(int page_number) { page_number_ = page_number; }
  DateTime RunTime() const { return run_time_; }
  const std::string& Title() const { return title_; }

 private:
  const QFontMetricsF& Metrics(int style);
  // The width of a one-line text in the style's font, measured once per run for each text.
  double Width(const QString& text, int style);

  ReportPages& pages_;
  std::string title_;
  DateTime run_time_;
  uint64_t run_;
  int page_number_ = 0;
  QImage device_;  // a 96-per-inch device for measuring
  std::vector<std::unique_ptr<QFontMetricsF>> metrics_;
  // By style. A column prints the same texts again and again (dates, codes, names), and measuring
  // shapes the text.
  struct Measured {
    double width = 0;
    bool repeated = false;  // measured for more than one print
  };
  std::vector<QHash<QString, Measured>> widths_;
};

}  // namespace platform
