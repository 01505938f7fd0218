#include "platform/report/report_layout.h"

#include <QTextLayout>
#include <QTextOption>
#include <atomic>

namespace platform {

namespace {

// Texts measured per style kept at most: when full, the texts measured only once go (most of a
// long run's texts), and only a table full of repeating texts starts over.
constexpr qsizetype kMeasuredTexts = 4096;

uint64_t NextRun() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

}  // namespace

ReportLayout::ReportLayout(ReportPages& pages, std::string title, DateTime run_time)
    : pages_(pages),
      title_(std::move(title)),
      run_time_(run_time),
      run_(NextRun()),
      device_(1, 1, QImage::Format_RGB32) {
  // 96 pixels per inch, in dots per metre.
  device_.setDotsPerMeterX(3780);
  device_.setDotsPerMeterY(3780);
}

const QFontMetricsF& ReportLayout::Metrics(int style) {
  if (static_cast<size_t>(style) >= metrics_.size()) metrics_.resize(static_cast<size_t>(style) + 1);
  std::unique_ptr<QFontMetricsF>& metrics = metrics_[static_cast<size_t>(style)];
  if (!metrics) metrics = std::make_unique<QFontMetricsF>(pages_.StyleFont(style), &device_);
  return *metrics;
}

double ReportLayout::Width(const QString& text, int style) {
  if (static_cast<size_t>(style) >= widths_.size()) widths_.resize(static_cast<size_t>(style) + 1);
  QHash<QString, Measured>& widths = widths_[static_cast<size_t>(style)];
  if (auto found = widths.find(text); found != widths.end()) {
    found->repeated = true;
    return found->width;
  }
  if (widths.size() >= kMeasuredTexts) {
    widths.removeIf([](const auto& entry) { return !entry.value().repeated; });
    if (widths.size() >= kMeasuredTexts / 2) widths.clear();
  }
  const double width = Metrics(style).horizontalAdvance(text);
  widths.insert(text, Measured{width, false});
  return width;
}

void ReportLayout::Wrap(const QString& text, int style, double width, std::vector<QString>& lines,
                        double& line_height) {
  const QFontMetricsF& metrics = Metrics(style);
  line_height = metrics.lineSpacing();
  lines.clear();
  // Windows texts break lines with CR LF; a lone CR or LF breaks too.
  QString normalised = text;
  normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList paragraphs = normalised.split(QLatin1Char('\n'));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : paragraphs) {
    if (paragraph.isEmpty()) {
      lines.emplace_back();
      continue;
    }
    QTextLayout layout(paragraph, pages_.StyleFont(style), &device_);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // The blanks a line broke at stay behind it, unseen; they go so that alignment sees the
      // words only.
      QString part = paragraph.mid(line.textStart(), line.textLength());
      qsizetype end = part.size();
      while (end > 0 && part.at(end - 1).isSpace()) --end;
      part.truncate(end);
      lines.push_back(std::move(part));
    }
    layout.endLayout();
  }
  // A trailing line break leaves no line of its own.
  if (lines.size() > 1 && lines.back().isEmpty() && normalised.endsWith(QLatin1Char('\n'))) lines.pop_back();
}

QString ReportLayout::FittingStart(const QString& text, int style, double width) {
  const QString& line = text;
  if (Width(line, style) <= width) return line;
  const QFontMetricsF& metrics = Metrics(style);
  // The widths of a text's starts grow with their length: the longest that fits by halving.
  qsizetype fits = 0;
  qsizetype too_long = line.size();
  while (too_long - fits > 1) {
    const qsizetype middle = (fits + too_long) / 2;
    (metrics.horizontalAdvance(line.left(middle)) <= width ? fits : too_long) = middle;
  }
  return line.left(fits);
}

}  // namespace platform
