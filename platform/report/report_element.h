// The elements a report band holds: fixed labels, data-bound texts and texts set for each row a
// report prints, running sums, system data (page number, page count, date and time, title), rules
// and boxes, and pictures read from BLOB fields.
//
// Geometry is in layout units, 96 to the inch, measured from the band's top-left corner. Texts
// are Windows-1252, like the data they come from; each is drawn in its element's box with the
// element's alignment. A data text stops at its box's right edge (what does not fit is left
// out) unless it is aligned right; other texts are not clipped to their boxes. Handlers may change any element between
// bands (position, size, font, caption, visibility, bound field): what a band prints is read when the band prints.
//
// Laying out (Lay) turns an element into pieces in band coordinates; the generator places the
// band's pieces on the page. A data text with word wrap gives one piece per line; with stretch
// its lines may run below the band's design height, and the band grows to hold them.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/variant.h"
#include "platform/dataset/variant_sum.h"

namespace platform {

class TDataSet;
class TField;
class ReportLayout;

// An element's place in its band, in layout units (96 per inch).
struct ReportBox {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

enum class ReportAlignment { kLeft, kRight, kCenter };

struct ReportFont {
  std::string family = "Arial";
  double size = 8;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  uint32_t colour = 0x000000;  // 0xRRGGBB

  friend bool operator==(const ReportFont&, const ReportFont&) = default;
};

// What an element puts on the page, in band coordinates (the generator moves it into place).
struct ReportPiece {
  enum Kind { kText, kLine, kRectangle, kImage };
  Kind kind = kText;
  QRectF box;     // text box, line's bounding box (a point pair: top-left to bottom-right), rectangle, image
  QString text;   // kText
  int style = 0;  // kText: index into the pages' text styles
  ReportAlignment alignment = ReportAlignment::kLeft;
  double pen = 1;           // kLine, kRectangle: line width
  QImage image;             // kImage
  bool page_count = false;  // kText: the page count is appended once it is known
  bool stretch = false;     // the band grows to hold the piece
};

class ReportElement {
 public:
  virtual ~ReportElement() = default;
  ReportElement(const ReportElement&) = delete;
  ReportElement& operator=(const ReportElement&) = delete;

  const ReportBox& Box() const { return box_; }
  void SetBox(const ReportBox& box) { box_ = box; }
  void SetLeft(double left) { box_.left = left; }
  void SetTop(double top) { box_.top = top; }
  void SetWidth(double width) { box_.width = width; }
  void SetHeight(double height) { box_.height = height; }
  // A disabled element prints nothing.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // Called by the generator at the start of a run, when the band that holds the element has
  // printed, and to lay it out.
  virtual void StartRun(TDataSet* band_dataset) { (void)band_dataset; }
  virtual void BandPrinted() {}
  virtual void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) = 0;

 protected:
  explicit ReportElement(const ReportBox& box) : box_(box) {}

 private:
  ReportBox box_;
  bool enabled_ = true;
};

// An element that writes text in a font and alignment.
class ReportTextElement : public ReportElement {
 public:
  const ReportFont& Font() const { return font_; }
  void SetFont(const ReportFont& font);
  ReportAlignment Alignment() const { return alignment_; }
  void SetAlignment(ReportAlignment alignment) { alignment_ = alignment; }

 protected:
  explicit ReportTextElement(const ReportBox& box) : ReportElement(box) {}
  // The text as one piece in the element's box.
  void AddText(ReportLayout& layout, QString text, std::vector<ReportPiece>& pieces, bool page_count = false);
  int Style(ReportLayout& layout);

 private:
  ReportFont font_;
  ReportAlignment alignment_ = ReportAlignment::kLeft;
  int style_ = -1;  // index in the pages of run style_run_
  uint64_t style_run_ = 0;
};

// Fixed text.
class ReportLabel : public ReportTextElement {
 public:
  ReportLabel(const ReportBox& box, std::string caption);
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) override;

 private:
  std::string caption_;
  QString text_;
};

// A data value's text, set before its band prints (a report whose rows were computed beforehand
// sets each band's texts for the row it prints). With word wrap the text breaks into lines at
// the box's width; with stretch the band grows to hold every line, else the lines below the box
// are cut off. Without word wrap a one-line text keeps what fits the box's width, unless it is
// aligned right: a part of a figure would mislead.
class ReportValueText : public ReportTextElement {
 public:
  explicit ReportValueText(const ReportBox& box) : ReportTextElement(box) {}
  // Windows-1252, as the data hands it out.
  void SetText(std::string_view text);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool value) { word_wrap_ = value; }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value) { stretch_ = value; }
  void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) override;

 protected:
  void LayText(ReportLayout& layout, QString text, std::vector<ReportPiece>& pieces);

 private:
  QString text_;
  bool word_wrap_ = false;
  bool stretch_ = false;
};

// A field's display text (through its display format and OnGetText); a memo's contents; laid out
// as a value text is.
class ReportDataText : public ReportValueText {
 public:
  ReportDataText(const ReportBox& box, TDataSet& dataset, std::string field_name);
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name);
  void StartRun(TDataSet* band_dataset) override;
  void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) override;

 private:
  TField* ResolveField();

  TDataSet& dataset_;
  std::string field_name_;
  TField* field_ = nullptr;
};

// The running sum of a field, Sum(field), over the records of the band's level (the report's
// dataset, or the sub-detail's for a band of the sub-detail). Every record adds its value,
// printed or not; null values add nothing. Currency and BCD values add exactly in units of
// 1/10,000, integers as integers, other numbers as doubles. With reset after print (the
// default) the sum starts again at zero each time its band has printed; Reset does it at any
// time.
class ReportSum : public ReportTextElement {
 public:
  ReportSum(const ReportBox& box, std::string field_name);
  const std::string& FieldName() const { return field_name_; }
  // The display format (FormatFloat picture); empty prints the plain number.
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string format) { display_format_ = std::move(format); }
  bool ResetAfterPrint() const { return reset_after_print_; }
  void SetResetAfterPrint(bool value) { reset_after_print_ = value; }

  // The sum so far: currency, 64-bit integer or double. Raises the error that stopped the
  // summing (a missing field, an overflow) until the sum is reset.
  Variant Value() const;
  void Reset();
  // Adds the current record of its dataset.
  void Accumulate();

  void StartRun(TDataSet* band_dataset) override;
  void BandPrinted() override;
  void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) override;

 private:
  enum class Kind { kCurrency, kInteger, kFloat };

  std::string field_name_;
  std::string display_format_;
  bool reset_after_print_ = true;
  TDataSet* dataset_ = nullptr;
  TField* field_ = nullptr;
  Kind kind_ = Kind::kFloat;
  VariantSum sum_;
  std::string error_;
};

// Data of the run: the page number, the page count, the date or time or both at the start of
// the run (short date format, long time format), the report's title; after the fixed text.
class ReportSystemData : public ReportTextElement {
 public:
  enum class Kind { kPageNumber, kPageCount, kDate, kTime, kDateTime, kTitle };
  ReportSystemData(const ReportBox& box, Kind kind, std::string text = {});
  Kind DataKind() const { return kind_; }
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) override;

 private:
  Kind kind_;
  std::string text_;
};

// Rules and boxes: a horizontal rule through the middle of the box's height, a vertical one
// through the middle of its width, or the box's outline, drawn with a pen `pen` units wide.
class ReportShape : public ReportElement {
 public:
  enum class Kind { kHorizontalLine, kVerticalLine, kRectangle };
  ReportShape(const ReportBox& box, Kind kind, double pen = 1);
  Kind ShapeKind() const { return kind_; }
  double Pen() const { return pen_; }
  void SetPen(double pen) { pen_ = pen; }
  void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) override;

 private:
  Kind kind_;
  double pen_;
};

// The picture of an image file's bytes (BMP, PNG, JPEG ...), set before its band prints and
// stretched to the box. Empty bytes or bytes that are no picture print nothing.
class ReportPicture : public ReportElement {
 public:
  explicit ReportPicture(const ReportBox& box) : ReportElement(box) {}
  void SetBytes(std::string_view bytes);
  void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) override;

 private:
  std::string bytes_;  // what image_ was decoded from: the same picture (a logo) decodes once
  QImage image_;
};

// The picture held in a BLOB field, printed as a picture's bytes are.
class ReportImage : public ReportPicture {
 public:
  ReportImage(const ReportBox& box, TDataSet& dataset, std::string field_name);
  void Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) override;

 private:
  TDataSet& dataset_;
  std::string field_name_;
};

}  // namespace platform
