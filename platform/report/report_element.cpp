/*
 * Turns the elements of a band into ReportPiece records, the texts, lines, rectangles and images
 * that go on a page. StartRun prepares data texts and sums for a run, Accumulate feeds a sum one
 * record, and Lay appends an element's pieces for the current record. Text elements share AddText
 * and a style number cached per run, and value texts add cutting and wrapping on top. Field
 * pointers are looked up on first use and dropped when a run starts.
 */
#include "platform/report/report_element.h"

#include <stdexcept>

#include "platform/dataset/dataset.h"
#include "platform/dataset/variant_sum.h"
#include "platform/locale/date_text.h"
#include "platform/locale/number_text.h"
#include "platform/report/report_layout.h"
#include "platform/report/report_text.h"

namespace platform {

namespace {

QRectF RectOf(const ReportBox& box) { return QRectF(box.left, box.top, box.width, box.height); }

}  // namespace

void ReportTextElement::SetFont(const ReportFont& font) {
  font_ = font;
  // Marks the cached style as belonging to no run, so the next Style call asks the layout for the
  // new font.
  style_run_ = 0;
}

int ReportTextElement::Style(ReportLayout& layout) {
  // A style number is reused only within the run that gave it; another run asks its layout again.
  if (style_run_ != layout.Run()) {
    style_ = layout.StyleOf(font_);
    style_run_ = layout.Run();
  }
  return style_;
}

void ReportTextElement::AddText(ReportLayout& layout, QString text, std::vector<ReportPiece>& pieces, bool page_count) {
  ReportPiece piece;
  piece.kind = ReportPiece::kText;
  piece.box = RectOf(Box());
  piece.text = std::move(text);
  piece.style = Style(layout);
  piece.alignment = alignment_;
  piece.page_count = page_count;
  pieces.push_back(std::move(piece));
}

// text_ is converted from the member, because the parameter has been moved from by then.
ReportLabel::ReportLabel(const ReportBox& box, std::string caption)
    : ReportTextElement(box), caption_(std::move(caption)), text_(ReportQString(caption_)) {}

void ReportLabel::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  text_ = ReportQString(caption_);
}

void ReportLabel::Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) { AddText(layout, text_, pieces); }

void ReportValueText::SetText(std::string_view text) { text_ = ReportQString(text); }

void ReportValueText::Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) { LayText(layout, text_, pieces); }

// Without word wrap the text becomes one piece over the whole box; with it, each wrapped line
// becomes a piece of its own, so that a band can be cut between lines.
void ReportValueText::LayText(ReportLayout& layout, QString text, std::vector<ReportPiece>& pieces) {
  if (!word_wrap_) {
    // A text longer than its column stops at the column's edge instead of running over the
    // next one; a right-aligned one (a figure) is never cut, a part of a figure would mislead.
    const bool one_line = !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'));
    // Only a text of a single line is shortened; one with line breaks of its own goes on whole.
    if (one_line && Alignment() != ReportAlignment::kRight)
      text = layout.FittingStart(text, Style(layout), Box().width);
    AddText(layout, std::move(text), pieces);
    return;
  }
  std::vector<QString> lines;
  double line_height = 0;
  const int style = Style(layout);
  layout.Wrap(text, style, Box().width, lines, line_height);
  const ReportBox& box = Box();
  for (size_t i = 0; i < lines.size(); ++i) {
    // With a box top of 10, a height of 30 and lines of 12, the tops are 10, 22 and 34.
    // Unstretched, the third line would end at 46, past the box's end at 40, so two lines print.
    const double top = box.top + static_cast<double>(i) * line_height;
    // Without stretch the box keeps its height: lines below it are cut off (the first always
    // prints).
    if (!stretch_ && i > 0 && top + line_height > box.top + box.height) break;
    ReportPiece piece;
    piece.kind = ReportPiece::kText;
    piece.box = QRectF(box.left, top, box.width, line_height);
    piece.text = std::move(lines[i]);
    piece.style = style;
    piece.alignment = Alignment();
    // The mark has to travel with each line: below the band's height only the lines of stretching
    // texts print.
    piece.stretch = stretch_;
    pieces.push_back(std::move(piece));
  }
}

ReportDataText::ReportDataText(const ReportBox& box, TDataSet& dataset, std::string field_name)
    : ReportValueText(box), dataset_(dataset), field_name_(std::move(field_name)) {}

void ReportDataText::SetFieldName(std::string name) {
  field_name_ = std::move(name);
  // The cached pointer belongs to the old name; the next Lay looks up the new one.
  field_ = nullptr;
}

void ReportDataText::StartRun(TDataSet* band_dataset) {
  (void)band_dataset;
  // The dataset may have been closed and opened again since the last run, so a field pointer is
  // not carried over.
  field_ = nullptr;
}

TField* ReportDataText::ResolveField() {
  // Tested before the cached pointer is used, so a closed dataset prints nothing even when the
  // field was found earlier in the run.
  if (!dataset_.Active()) return nullptr;
  if (field_ == nullptr) field_ = &dataset_.FieldByName(field_name_);
  return field_;
}

void ReportDataText::Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) {
  TField* field = ResolveField();
  if (field == nullptr) return;
  // A memo's display text is only its kind ("(MEMO)"); its edit text is what it holds.
  LayText(layout, ReportQString(field->IsBlob() ? field->Text() : field->DisplayText()), pieces);
}

ReportSum::ReportSum(const ReportBox& box, std::string field_name)
    : ReportTextElement(box), field_name_(std::move(field_name)) {}

void ReportSum::StartRun(TDataSet* band_dataset) {
  // A sum follows the dataset of the band it stands on, which it learns only here; Accumulate
  // needs this call first.
  dataset_ = band_dataset;
  field_ = nullptr;
  Reset();
}

// Clears the total and any error but keeps field_ and kind_, so a reset in the middle of a run
// needs no new lookup.
void ReportSum::Reset() {
  sum_ = VariantSum();
  error_.clear();
}

void ReportSum::BandPrinted() {
  // With the flag set, the total starts again after each printing, as a group's subtotal needs;
  // otherwise it runs on through the run.
  if (reset_after_print_) Reset();
}

// Adds the current record's value. A failure is stored instead of thrown, so the run goes on:
// later records are ignored until Reset, Lay prints nothing, and Value throws the stored message.
void ReportSum::Accumulate() {
  if (!error_.empty()) return;
  try {
    // The first record of a run finds the field and fixes how its values are added; later records
    // reuse both.
    if (field_ == nullptr) {
      if (dataset_ == nullptr) throw std::runtime_error("Sum(" + field_name_ + ") has no dataset");
      field_ = &dataset_->FieldByName(field_name_);
      switch (field_->DataType()) {
        case ftCurrency:
        case ftBCD:
          kind_ = Kind::kCurrency;
          break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
          kind_ = Kind::kInteger;
          break;
        default:
          kind_ = Kind::kFloat;
          break;
      }
    }
    // Null values are left out and do not turn the sum into null.
    if (field_->IsNull()) return;
    switch (kind_) {
      // Ten records of 0.1 add up to exactly 1.0000 this way, which ten added doubles would not.
      case Kind::kCurrency:
        // Currency fields hold doubles; each value counts at its four decimals, so the sum is
        // exact whatever the number of records.
        sum_.Add(Variant::FromCurrency(field_->DataType() == ftBCD ? field_->AsCurrency()
                                                                   : FloatToCurrency(field_->AsFloat())));
        break;
      case Kind::kInteger:
        sum_.Add(Variant(static_cast<long long>(field_->AsLargeInt())));
        break;
      case Kind::kFloat:
        sum_.Add(Variant(field_->AsFloat()));
        break;
    }
    // Tested after each addition, and thrown so that the handler below keeps the message like any
    // other failure.
    if (sum_.Failed())
      throw std::runtime_error(kind_ == Kind::kInteger ? "Integer overflow" : "Floating point overflow");
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

Variant ReportSum::Value() const {
  // A caller that asks for the total gets the error that Lay passes over in silence.
  if (!error_.empty()) throw std::runtime_error(error_);
  // A sum of nothing is a zero of its field's kind.
  return sum_.Value(kind_ == Kind::kCurrency  ? Variant::FromCurrency(0)
                    : kind_ == Kind::kInteger ? Variant(static_cast<long long>(0))
                                              : Variant(0.0));
}

void ReportSum::Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) {
  // Has to come before Value, which would throw out of the layout.
  if (!error_.empty()) return;
  AddText(layout, ReportQString(FormatVariant(display_format_, Value())), pieces);
}

ReportSystemData::ReportSystemData(const ReportBox& box, Kind kind, std::string text)
    : ReportTextElement(box), kind_(kind), text_(std::move(text)) {}

void ReportSystemData::Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) {
  switch (kind_) {
    case Kind::kPageNumber:
      AddText(layout, ReportQString(text_ + IntToStr(layout.PageNumber())), pieces);
      return;
    case Kind::kPageCount:
      // Only the leading text is known here, so the piece carries a mark that the page count
      // belongs to it.
      AddText(layout, ReportQString(text_), pieces, /*page_count=*/true);
      return;
    // Dates and times come from the layout's run time and not from the clock, so they do not
    // depend on when the element is laid.
    case Kind::kDate:
      AddText(layout, ReportQString(text_ + FormatDateTime("ddddd", layout.RunTime())), pieces);
      return;
    case Kind::kTime:
      AddText(layout, ReportQString(text_ + FormatDateTime("tt", layout.RunTime())), pieces);
      return;
    case Kind::kDateTime:
      AddText(layout, ReportQString(text_ + FormatDateTime("ddddd tt", layout.RunTime())), pieces);
      return;
    case Kind::kTitle:
      AddText(layout, ReportQString(text_ + layout.Title()), pieces);
      return;
  }
}

ReportShape::ReportShape(const ReportBox& box, Kind kind, double pen) : ReportElement(box), kind_(kind), pen_(pen) {}

void ReportShape::Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) {
  (void)layout;
  const ReportBox& box = Box();
  ReportPiece piece;
  piece.pen = pen_;
  switch (kind_) {
    case Kind::kHorizontalLine: {
      // The line runs through the middle of its box: a top of 40 and a height of 10 put it at y =
      // 45. The piece's box then has no height, and its corners are the ends of the line.
      const double y = box.top + box.height / 2;
      piece.kind = ReportPiece::kLine;
      piece.box = QRectF(QPointF(box.left, y), QPointF(box.left + box.width, y));
      break;
    }
    case Kind::kVerticalLine: {
      const double x = box.left + box.width / 2;
      piece.kind = ReportPiece::kLine;
      piece.box = QRectF(QPointF(x, box.top), QPointF(x, box.top + box.height));
      break;
    }
    case Kind::kRectangle:
      piece.kind = ReportPiece::kRectangle;
      piece.box = RectOf(box);
      break;
  }
  pieces.push_back(std::move(piece));
}

void ReportPicture::SetBytes(std::string_view bytes) {
  // Equal bytes keep the image already decoded, so a picture repeated from record to record is
  // decoded once.
  if (bytes == bytes_) return;
  bytes_ = std::string(bytes);
  // The format is detected from the data; bytes that cannot be decoded give a null image, for
  // which Lay adds no piece.
  image_ = QImage::fromData(reinterpret_cast<const uchar*>(bytes_.data()), static_cast<int>(bytes_.size()));
}

void ReportPicture::Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) {
  (void)layout;
  if (image_.isNull()) return;
  ReportPiece piece;
  piece.kind = ReportPiece::kImage;
  piece.box = RectOf(Box());
  // QImage shares its pixels, so the copy is cheap, and a later SetBytes leaves pieces already
  // laid unchanged.
  piece.image = image_;
  pieces.push_back(std::move(piece));
}

ReportImage::ReportImage(const ReportBox& box, TDataSet& dataset, std::string field_name)
    : ReportPicture(box), dataset_(dataset), field_name_(std::move(field_name)) {}

void ReportImage::Lay(ReportLayout& layout, std::vector<ReportPiece>& pieces) {
  if (!dataset_.Active()) return;
  TField& field = dataset_.FieldByName(field_name_);
  // A null field clears the picture; otherwise the previous record's image would print again.
  SetBytes(field.IsNull() ? std::string() : field.AsString());
  ReportPicture::Lay(layout, pieces);
}

}  // namespace platform
