// The generated pages of a report: what each page shows, in layout units (96 per inch) from
// the page's top-left corner, ready to paint at any scale onto the preview, a printer or a PDF
// file. The page list is complete before anything paints it, so the page count is known to
// every page ("Page n of m").
//
// Texts keep their box and alignment and are aligned when painted, so a right-aligned amount
// ends at the box's right edge at every resolution; word-wrapped texts are broken into lines
// when the report is generated and paint as one item per line.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <string>
#include <vector>

#include "platform/report/report_element.h"

class QPainter;

namespace platform {

enum class ReportOrientation { kPortrait, kLandscape };

// One text of a page as the test hook reports it: UTF-8 text, its box in layout units from
// the page's top-left corner, its alignment in the box and its font.
struct ReportTextRun {
  std::string text;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  ReportAlignment alignment = ReportAlignment::kLeft;
  ReportFont font;
};

class ReportPage {
 public:
  struct Text {
    QRectF box;
    QString text;
    int style = 0;
    ReportAlignment alignment = ReportAlignment::kLeft;
  };
  struct Line {
    QLineF line;
    double pen = 1;
  };
  struct Rectangle {
    QRectF box;
    double pen = 1;
  };
  struct Image {
    QRectF box;
    QImage image;
  };

  const std::vector<Text>& Texts() const { return texts_; }
  const std::vector<Line>& Lines() const { return lines_; }
  const std::vector<Rectangle>& Rectangles() const { return rectangles_; }
  const std::vector<Image>& Images() const { return images_; }

  // Adds a piece laid out in band coordinates, moved down by `dy` and right by `dx`; answers
  // the index of a text piece among the page's texts (-1 for other pieces).
  int Add(ReportPiece&& piece, double dx, double dy);
  void SetText(int index, QString text) { texts_[static_cast<size_t>(index)].text = std::move(text); }

 private:
  std::vector<Text> texts_;
  std::vector<Line> lines_;
  std::vector<Rectangle> rectangles_;
  std::vector<Image> images_;
};

// Texts shaped once and drawn again wherever they repeat on the pages painted through one painter
// at one scale (a caption, a date, an amount on every page): shaping is most of what drawing a
// text costs. Used on a PDF device only, where a shaped text draws exactly what drawing the text
// itself draws; other devices draw each text themselves.
class ReportTextShapes {
 public:
  // The glyph runs of a one-line text aligned in a box `width` device pixels wide, from the box's
  // top-left corner, in the painter's current font; `style` names that font. Nullptr the first
  // time a text is asked for: most texts that print once (a number, a description) never repeat,
  // and the caller draws those itself, which is cheaper than shaping them for keeps.
  const QList<QGlyphRun>* Runs(QPainter& painter, const QString& text, int style, ReportAlignment alignment,
                               double width);

 private:
  struct Key {
    QString text;
    int style = 0;
    ReportAlignment alignment = ReportAlignment::kLeft;
    double width = 0;
    friend bool operator==(const Key&, const Key&) = default;
    friend size_t qHash(const Key& key, size_t seed) {
      return qHashMulti(seed, key.text, key.style, static_cast<int>(key.alignment), key.width);
    }
  };
  struct Shape {
    bool shaped = false;  // false while the text was asked for once
    QList<QGlyphRun> runs;
  };
  QHash<Key, Shape> shapes_;
};

class ReportPages {
 public:
  ReportPages(QPageSize page_size, ReportOrientation orientation, std::string title);

  int Count() const { return static_cast<int>(pages_.size()); }
  // Pages count from 0 here; "Page n" is index n - 1.
  const ReportPage& Page(int index) const { return pages_.at(static_cast<size_t>(index)); }
  const QPageSize& PageSize() const { return page_size_; }
  ReportOrientation Orientation() const { return orientation_; }
  // Width and height of a page as it lies (landscape is wider), in layout units.
  QSizeF PageSizeUnits() const;
  const std::string& Title() const { return title_; }

  // The test hook: the texts of a page in the order the report wrote them.
  std::vector<ReportTextRun> TextRuns(int index) const;

  // Paints a page with 1 layout unit = `scale` device pixels, from the painter's origin; texts
  // already shaped in `shapes` (kept by the caller for every page it paints through `painter` at
  // `scale`) are drawn without shaping them again.
  void Paint(int index, QPainter& painter, double scale, ReportTextShapes* shapes = nullptr) const;

  // Building (the generator).
  ReportPage& AddPage();
  ReportPage& LastPage() { return pages_.back(); }
  ReportPage& PageAt(int index) { return pages_.at(static_cast<size_t>(index)); }
  // The index of a text style, added when new.
  int StyleOf(const ReportFont& font);
  const ReportFont& Style(int index) const { return styles_.at(static_cast<size_t>(index)).font; }
  const QFont& StyleFont(int index) const { return styles_.at(static_cast<size_t>(index)).qfont; }

 private:
  struct TextStyle {
    ReportFont font;
    QFont qfont;  // at font.size points, for a device of 96 pixels per inch at scale 1
  };

  QPageSize page_size_;
  ReportOrientation orientation_;
  std::string title_;
  std::vector<TextStyle> styles_;
  std::vector<ReportPage> pages_;
};

}  // namespace platform
