/*
 * Prints a report: lays its bands out one after another, spreads them over pages and hands back
 * the finished pages. Bands come either from a band sequence or from a walk through the dataset,
 * which adds group headers, group footers and the sub-detail; both routes end in PrintBand.
 * PrintBand moves y_ down towards body_bottom_ and turns the page where a band does not fit, while
 * PrintPageBand puts titles, headers and footers at a given place and never turns one. Texts that
 * need the page count are noted as they are placed and completed last.
 */
#include "platform/report/report_generator.h"

#include <algorithm>
#include <functional>

#include "platform/dataset/dataset.h"
#include "platform/locale/number_text.h"
#include "platform/report/printer.h"
#include "platform/report/report_text.h"

namespace platform {

namespace {

// Layout units are doubles; positions that agree to a thousandth are the same place.
constexpr double kTolerance = 0.001;

QPageSize PageSizeOf(ReportPaper paper) {
  switch (paper) {
    case ReportPaper::kLetter:
      return QPageSize(QPageSize::Letter);
    case ReportPaper::kA4:
      return QPageSize(QPageSize::A4);
    case ReportPaper::kPrinterDefault:
      break;
  }
  // The layouts are drawn for Letter: without a default printer that is the paper.
  std::optional<PrinterInfo> printer = DefaultPrinter();
  return printer && printer->default_page_size.isValid() ? printer->default_page_size : QPageSize(QPageSize::Letter);
}

void ForEachBand(ReportBand* band, const std::function<void(ReportBand&)>& visit) {
  if (band == nullptr) return;
  visit(*band);
  for (const auto& child : band->Children()) ForEachBand(child.get(), visit);
}

// A band left out here would never have its elements started nor its sums collected, so the
// sequence's and the sub-detail's bands are visited too.
void ForEachBand(const Report& report, const std::function<void(ReportBand&)>& visit) {
  for (ReportBandKind kind : {ReportBandKind::kTitle, ReportBandKind::kPageHeader, ReportBandKind::kColumnHeader,
                              ReportBandKind::kDetail, ReportBandKind::kSummary, ReportBandKind::kPageFooter}) {
    ForEachBand(report.Band(kind), visit);
  }
  for (const auto& group : report.Groups()) {
    ForEachBand(group->Header(), visit);
    ForEachBand(group->Footer(), visit);
  }
  for (const auto& band : report.SequenceBands()) ForEachBand(band.get(), visit);
  if (ReportSubDetail* sub = report.SubDetail()) {
    ForEachBand(sub->Header(), visit);
    ForEachBand(&sub->Detail(), visit);
    ForEachBand(sub->Footer(), visit);
  }
}

}  // namespace

ReportGenerator::ReportGenerator(Report& report) : report_(report) {}

std::shared_ptr<ReportPages> ReportGenerator::Run() {
  // Paper and orientation are read before BeforePrint runs; margins and the layout's title are
  // read after it, so a handler can still change those.
  pages_ = std::make_shared<ReportPages>(PageSizeOf(report_.Paper()), report_.Orientation(), report_.Title());
  report_.page_number_ = 0;
  if (report_.BeforePrint) report_.BeforePrint(report_);
  layout_ = std::make_unique<ReportLayout>(*pages_, report_.Title(), Now());

  ReportBandSequence* sequence = report_.BandSequence();
  // A band sequence takes the place of the dataset: with one set, the report's dataset is neither
  // opened nor walked.
  TDataSet* dataset = sequence == nullptr ? report_.DataSet() : nullptr;
  if (dataset != nullptr && !dataset->Active()) dataset->Open();
  StartRun();
  bool has_records = false;
  ReportBand* first_band = nullptr;
  if (sequence != nullptr) {
    sequence->Start();
    // The first band is fetched early to learn whether there is anything to print; the loop below
    // starts from it, so it is not lost.
    first_band = sequence->Next();
    has_records = first_band != nullptr;
  } else if (dataset != nullptr) {
    dataset->First();
    has_records = !dataset->Eof();
  }
  // An empty report comes back with no pages at all. With PrintIfEmpty it still gets one page with
  // its page bands.
  if (!has_records && !report_.PrintIfEmpty()) return pages_;

  StartPage();
  if (sequence != nullptr) {
    for (ReportBand* band = first_band; band != nullptr; band = sequence->Next()) PrintBand(*band);
  } else if (has_records) {
    WalkDataSet(*dataset);
  }
  ReportBand* summary = report_.Band(ReportBandKind::kSummary);
  if (summary != nullptr && (has_records || summary->PrintIfEmpty())) PrintBand(*summary);
  FinishPage(true);

  const QString count = ReportQString(IntToStr(pages_->Count()));
  for (const PageCountText& text : page_counts_) pages_->PageAt(text.page).SetText(text.text, text.prefix + count);
  return pages_;
}

void ReportGenerator::WalkDataSet(TDataSet& dataset) {
  ReadGroupValues();
  GroupHeaders(0);
  for (;;) {
    Record();
    dataset.Next();
    if (dataset.Eof()) break;
    // Compares the new record with the values stored for the open groups.
    const size_t changed = ChangedGroup();
    if (changed < group_values_.size()) {
      // Footers print with the dataset back on the last record of the ending group, so their data
      // texts show that group. Sums are untouched by this step back, since only Record adds to
      // them.
      dataset.Prior();
      GroupFooters(changed);
      dataset.Next();
      ReadGroupValues();
      GroupHeaders(changed);
    }
  }
  GroupFooters(0);
}

void ReportGenerator::StartRun() {
  ForEachBand(report_, [this](ReportBand& band) {
    for (const auto& element : band.Elements()) {
      element->StartRun(band.DataSet());
      // Sums are sorted by level: those in sub-detail bands add once per sub-detail record, the
      // others once per record of the report's dataset.
      if (auto* sum = dynamic_cast<ReportSum*>(element.get())) {
        (band.SubDetail() != nullptr ? sub_sums_ : master_sums_).push_back(sum);
      }
    }
  });
  const QSizeF page = pages_->PageSizeUnits();
  const ReportMargins& margins = report_.Margins();
  left_ = margins.left;
  page_top_ = margins.top;
  page_bottom_ = page.height() - margins.bottom;
}

void ReportGenerator::StartPage() {
  pages_->AddPage();
  ++page_number_;
  report_.page_number_ = page_number_;
  layout_->SetPageNumber(page_number_);
  y_ = page_top_;
  page_has_body_ = false;
  ReportBand* footer = report_.Band(ReportBandKind::kPageFooter);
  // The body ends where the footer's design height begins.
  body_bottom_ = page_bottom_ - (footer != nullptr ? footer->Height() : 0);
  if (ReportBand* header = report_.Band(ReportBandKind::kPageHeader)) {
    if (page_number_ > 1 || report_.FirstPageHeader()) y_ += PrintPageBand(*header, y_, false);
  }
  if (ReportBand* title = report_.Band(ReportBandKind::kTitle); title != nullptr && page_number_ == 1) {
    y_ += PrintPageBand(*title, y_, false);
  }
  if (ReportBand* column_header = report_.Band(ReportBandKind::kColumnHeader)) {
    y_ += PrintPageBand(*column_header, y_, false);
  }
}

void ReportGenerator::FinishPage(bool last) {
  ReportBand* footer = report_.Band(ReportBandKind::kPageFooter);
  if (footer != nullptr && (!last || report_.LastPageFooter())) PrintPageBand(*footer, page_bottom_, true);
}

void ReportGenerator::NewPage() {
  // The footer goes first: Place writes to the last page, and StartPage adds a new one.
  FinishPage(false);
  StartPage();
}

double ReportGenerator::PrintPageBand(ReportBand& band, double top, bool at_foot) {
  bool print = true;
  if (band.BeforePrint) band.BeforePrint(band, print);
  if (!print) {
    if (band.AfterPrint) band.AfterPrint(band, false);
    return 0;
  }
  // Has its own piece buffer, because PrintBand may turn the page while pieces_ still holds the
  // rest of a band.
  const double height = LayBand(band, page_pieces_);
  const double place = at_foot ? top - height : top;
  Place(page_pieces_, 0, height, place);
  BandDone(band);
  double used = height;
  for (const auto& child : band.Children()) {
    used += PrintPageBand(*child, at_foot ? place + height : place + used, false);
  }
  return used;
}

void ReportGenerator::PrintBand(ReportBand& band) {
  bool print = true;
  // Asked before any page break, so a band that declines to print cannot start a page. Its child
  // bands are skipped with it.
  if (band.BeforePrint) band.BeforePrint(band, print);
  if (!print) {
    if (band.AfterPrint) band.AfterPrint(band, false);
    return;
  }
  if (band.ForceNewPage() && page_has_body_) NewPage();
  double height = LayBand(band, pieces_);
  if (band.AlignToBottom()) {
    if (y_ + height > body_bottom_ + kTolerance && page_has_body_) {
      NewPage();
      // Laid out again after the page turn, so that a page number in the band is the new page's.
      height = LayBand(band, pieces_);
    }
    // Moves down only: a band taller than the space left on a fresh page starts at y_.
    y_ = std::max(y_, body_bottom_ - height);
  }
  // A band whose design height does not fit goes to the next page, and so does a band kept
  // together; one that only its stretched text makes too tall is otherwise cut where it stands.
  const double available = body_bottom_ - y_;
  // With 40 units left, a band designed 50 high moves on; one designed 20 high but stretched to
  // 100 stays and is cut, unless kept together. Without page_has_body_, a band taller than a page
  // would leave a page empty before it.
  if (height > available + kTolerance && page_has_body_ &&
      (band.KeepTogether() || band.Height() > available + kTolerance)) {
    NewPage();
    height = LayBand(band, pieces_);
  }
  // How much of the band's height is already on earlier pages.
  double from = 0;
  for (;;) {
    const double room = body_bottom_ - y_;
    if (height - from <= room + kTolerance) {
      Place(pieces_, from, height, y_);
      y_ += height - from;
      break;
    }
    if (room <= kTolerance) {
      // A full page: the rest goes on the next one, unless nothing but the page-top bands
      // stands here, and then no page would hold more.
      if (page_has_body_) {
        NewPage();
        continue;
      }
      Place(pieces_, from, height, y_);
      y_ += height - from;
      break;
    }
    const double to = CutBefore(pieces_, from, from + room);
    Place(pieces_, from, to, y_);
    from = to;
    NewPage();
    // The rest goes on at the top of the new page's body as it was laid out: text lines,
    // which do not depend on the page they land on.
  }
  page_has_body_ = true;
  // Runs once, after the last part is placed, so a band cut over several pages resets its sums
  // only then.
  BandDone(band);
  for (const auto& child : band.Children()) PrintBand(*child);
}

double ReportGenerator::LayBand(ReportBand& band, std::vector<ReportPiece>& pieces) {
  pieces.clear();
  for (const auto& element : band.Elements()) {
    if (element->Enabled()) element->Lay(*layout_, pieces);
  }
  double height = band.Height();
  // Only stretching pieces raise the height, and it never falls below the design height.
  for (const ReportPiece& piece : pieces) {
    if (piece.stretch) height = std::max(height, piece.box.bottom());
  }
  return height;
}

// Moves the cut up to the top of a piece that would cross it: from 0 to 100, a line from 90 to 104
// gives 90, and that line opens the next part. A piece starting at `from` cannot move the cut, so
// each part makes progress.
double ReportGenerator::CutBefore(const std::vector<ReportPiece>& pieces, double from, double to) {
  double cut = to;
  for (const ReportPiece& piece : pieces) {
    const double top = piece.box.top();
    if (top > from + kTolerance && top < cut && piece.box.bottom() > cut + kTolerance) cut = top;
  }
  return cut;
}

void ReportGenerator::Place(std::vector<ReportPiece>& pieces, double from, double to, double top) {
  ReportPage& page = pages_->LastPage();
  const int page_index = pages_->Count() - 1;
  for (ReportPiece& piece : pieces) {
    const double piece_top = piece.box.top();
    // A piece belongs to the part its top lies in, so one on the border goes to the later part and
    // is not printed twice.
    if (piece_top < from - kTolerance || piece_top >= to - kTolerance) continue;
    const bool page_count = piece.page_count;
    // Copied before the piece is moved away; Run later sets the text to this prefix plus the
    // count.
    QString prefix = page_count ? piece.text : QString();
    const int text = page.Add(std::move(piece), left_, top - from);
    if (page_count) page_counts_.push_back(PageCountText{page_index, text, std::move(prefix)});
  }
}

void ReportGenerator::BandDone(ReportBand& band) {
  // Disabled elements are told as well. AfterPrint comes last, so its handler finds sums that
  // reset after print already restarted.
  for (const auto& element : band.Elements()) element->BandPrinted();
  if (band.AfterPrint) band.AfterPrint(band, true);
}

void ReportGenerator::Record() {
  // Added before the detail prints, so a sum there includes the current record, and it counts even
  // when the detail is absent or declines.
  for (ReportSum* sum : master_sums_) sum->Accumulate();
  if (ReportBand* detail = report_.Band(ReportBandKind::kDetail)) PrintBand(*detail);
  RunSubDetail();
}

void ReportGenerator::RunSubDetail() {
  ReportSubDetail* sub = report_.SubDetail();
  if (sub == nullptr) return;
  TDataSet& dataset = sub->DataSet();
  if (!dataset.Active()) dataset.Open();
  // Starts over for each record of the report's dataset.
  dataset.First();
  if (dataset.Eof() && !sub->PrintIfEmpty()) return;
  if (ReportBand* header = sub->Header()) PrintBand(*header);
  for (; !dataset.Eof(); dataset.Next()) {
    for (ReportSum* sum : sub_sums_) sum->Accumulate();
    PrintBand(sub->Detail());
  }
  if (ReportBand* footer = sub->Footer()) PrintBand(*footer);
}

void ReportGenerator::ReadGroupValues() {
  const auto& groups = report_.Groups();
  group_values_.resize(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) group_values_[i] = report_.DataSet()->FieldValues(groups[i]->Expression());
}

// The outermost changed group's index, or the number of groups when none changed. Groups inside it
// restart too, even if their own values stayed the same.
size_t ReportGenerator::ChangedGroup() const {
  const auto& groups = report_.Groups();
  for (size_t i = 0; i < groups.size(); ++i) {
    if (!(report_.DataSet()->FieldValues(groups[i]->Expression()) == group_values_[i])) return i;
  }
  return groups.size();
}

void ReportGenerator::GroupHeaders(size_t from) {
  const auto& groups = report_.Groups();
  for (size_t i = from; i < groups.size(); ++i) {
    if (ReportBand* header = groups[i]->Header()) PrintBand(*header);
  }
}

// Innermost first, the reverse of the headers: with two groups, a change in group 0 prints footers
// 1 and 0, then headers 0 and 1.
void ReportGenerator::GroupFooters(size_t down_to) {
  const auto& groups = report_.Groups();
  for (size_t i = groups.size(); i > down_to; --i) {
    if (ReportBand* footer = groups[i - 1]->Footer()) PrintBand(*footer);
  }
}

}  // namespace platform
