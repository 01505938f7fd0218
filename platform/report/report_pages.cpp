/*
 * Holds the finished pages of a report as lists of texts, lines, rectangles and images, and paints
 * one page at a chosen scale. A piece enters through ReportPage::Add, which moves it into page
 * coordinates and files it by kind. Texts carry only an index into the style list shared by the
 * pages, so the index has to come from StyleOf of the same ReportPages. Paint then draws images
 * first and texts last, and hands one-line texts on a PDF device to ReportTextShapes, which keeps
 * the glyphs of those that repeat.
 */
#include "platform/report/report_pages.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

#include "platform/report/report_faces.h"

namespace platform {

namespace {

int AlignmentFlags(ReportAlignment alignment) {
  switch (alignment) {
    case ReportAlignment::kRight:
      return Qt::AlignRight;
    case ReportAlignment::kCenter:
      return Qt::AlignHCenter;
    case ReportAlignment::kLeft:
      break;
  }
  return Qt::AlignLeft;
}

// Texts kept at most: when full, the texts seen only once go (most of a long run's texts), and
// only a table full of repeating texts starts over; a few MiB at most.
constexpr qsizetype kShapedTexts = 8192;

// A text drawn as one line: no line breaks, tabs or other controls, which drawing the text lays
// out itself.
bool OneLine(const QString& text) {
  return std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x2028; });
}

QRectF Scaled(const QRectF& box, double scale) {
  return QRectF(box.left() * scale, box.top() * scale, box.width() * scale, box.height() * scale);
}

}  // namespace

// Pieces of one kind keep the order in which they were added. The index returned for a text is the
// one SetText takes to replace its words later.
int ReportPage::Add(ReportPiece&& piece, double dx, double dy) {
  QRectF box = piece.box.translated(dx, dy);
  switch (piece.kind) {
    case ReportPiece::kText:
      texts_.push_back(Text{box, std::move(piece.text), piece.style, piece.alignment});
      return static_cast<int>(texts_.size()) - 1;
    case ReportPiece::kLine:
      lines_.push_back(Line{QLineF(box.topLeft(), box.bottomRight()), piece.pen});
      break;
    case ReportPiece::kRectangle:
      rectangles_.push_back(Rectangle{box, piece.pen});
      break;
    case ReportPiece::kImage:
      images_.push_back(Image{box, std::move(piece.image)});
      break;
  }
  return -1;
}

const QList<QGlyphRun>* ReportTextShapes::Runs(QPainter& painter, const QString& text, int style,
                                               ReportAlignment alignment, double width) {
  // The width belongs to the key because the glyph positions depend on it: the same right-aligned
  // amount in a wider box starts further right.
  Key key{text, style, alignment, width};
  auto found = shapes_.find(key);
  if (found == shapes_.end()) {
    if (shapes_.size() >= kShapedTexts) {
      // With 8192 entries of which 3000 are shaped, the 3000 stay; from 4096 shaped ones on,
      // everything goes. Either way entries disappear, so a caller must finish with the runs it
      // was given before asking for the next text.
      shapes_.removeIf([](const auto& entry) { return !entry.value().shaped; });
      if (shapes_.size() >= kShapedTexts / 2) shapes_.clear();
    }
    shapes_.insert(std::move(key), Shape{});
    return nullptr;
  }
  Shape& shape = *found;
  if (!shape.shaped) {
    // The one line drawing the text in its box lays out: aligned in the box's width, never wrapped.
    QTextLayout layout(text, painter.font(), painter.device());
    QTextOption option(static_cast<Qt::Alignment>(AlignmentFlags(alignment)));
    // The default option wraps at words, and as only one line is created here, the words after the
    // first break would be lost.
    option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    shape.runs = layout.glyphRuns();
    shape.shaped = true;
  }
  return &shape.runs;
}

ReportPages::ReportPages(QPageSize page_size, ReportOrientation orientation, std::string title)
    : page_size_(std::move(page_size)), orientation_(orientation), title_(std::move(title)) {}

QSizeF ReportPages::PageSizeUnits() const {
  // Letter is 8.5 x 11 inches, so 816 x 1056 units, or 1056 x 816 in landscape.
  QSizeF inches = page_size_.size(QPageSize::Inch);
  QSizeF units(inches.width() * 96, inches.height() * 96);
  return orientation_ == ReportOrientation::kLandscape ? units.transposed() : units;
}

// The reference holds only until the next AddPage, which may move the pages in memory.
ReportPage& ReportPages::AddPage() {
  pages_.emplace_back();
  return pages_.back();
}

int ReportPages::StyleOf(const ReportFont& font) {
  for (size_t i = 0; i < styles_.size(); ++i) {
    if (styles_[i].font == font) return static_cast<int>(i);
  }
  styles_.push_back(TextStyle{font, ReportFaces::Installed().Font(font)});
  return static_cast<int>(styles_.size()) - 1;
}

std::vector<ReportTextRun> ReportPages::TextRuns(int index) const {
  std::vector<ReportTextRun> runs;
  for (const ReportPage::Text& text : Page(index).Texts()) {
    runs.push_back(ReportTextRun{text.text.toStdString(), text.box.left(), text.box.top(), text.box.width(),
                                 text.box.height(), text.alignment, Style(text.style)});
  }
  return runs;
}

void ReportPages::Paint(int index, QPainter& painter, double scale, ReportTextShapes* shapes) const {
  const ReportPage& page = Page(index);
  painter.save();
  for (const ReportPage::Image& image : page.Images()) {
    painter.drawImage(Scaled(image.box, scale), image.image);
  }
  // Without this a brush left set by the caller would fill the rectangles and hide the images
  // beneath them.
  painter.setBrush(Qt::NoBrush);
  for (const ReportPage::Line& line : page.Lines()) {
    painter.setPen(QPen(Qt::black, line.pen * scale, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QLineF(line.line.p1() * scale, line.line.p2() * scale));
  }
  for (const ReportPage::Rectangle& rectangle : page.Rectangles()) {
    painter.setPen(QPen(Qt::black, rectangle.pen * scale, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawRect(Scaled(rectangle.box, scale));
  }
  // A font of p points must cover p * 96 / 72 layout units, that is p * 96 / 72 * scale
  // device pixels; the device turns points into pixels at its own resolution.
  const double dpi = std::max(1, painter.device()->logicalDpiY());
  // At 600 dpi and scale 6.25 the factor is 6.25 * 96 / 600 = 1; at 96 dpi and scale 2 it is 2, so
  // 10 points become 20.
  const double point_factor = scale * 96.0 / dpi;
  const bool shaped =
      shapes != nullptr && painter.paintEngine() != nullptr && painter.paintEngine()->type() == QPaintEngine::Pdf;
  int current_style = -1;
  for (const ReportPage::Text& text : page.Texts()) {
    if (text.style != current_style) {
      current_style = text.style;
      const TextStyle& style = styles_.at(static_cast<size_t>(current_style));
      QFont font = style.qfont;
      font.setPointSizeF(style.font.size * point_factor);
      painter.setFont(font);
      painter.setPen(QColor::fromRgb(style.font.colour));
    }
    const QRectF box = Scaled(text.box, scale);
    if (shaped && OneLine(text.text)) {
      if (const QList<QGlyphRun>* runs = shapes->Runs(painter, text.text, text.style, text.alignment, box.width())) {
        // The runs are laid out from (0, 0), so one set serves every box of that width, wherever
        // it stands.
        for (const QGlyphRun& run : *runs) painter.drawGlyphRun(box.topLeft(), run);
        continue;
      }
    }
    painter.drawText(box, AlignmentFlags(text.alignment) | Qt::AlignTop | Qt::TextDontClip, text.text);
  }
  painter.restore();
}

}  // namespace platform
