// Report: a banded report over a dataset, generated into a list of pages (report_pages.h)
// that the preview shows, printers print and PDF files hold (report_output.h).
//
// How a run lays out the bands
// Prepare walks the report's dataset from its first record to the end:
//   page header (every page; on the first only with FirstPageHeader), title (first page),
//   column header (every page, under the page header)
//   for each record:
//     footers of the groups that end (innermost first, the dataset back on the group's last
//     record), headers of the groups that begin (outermost first)
//     the running sums of the report's dataset take the record
//     detail band, then the sub-detail over its own dataset
//   footers of the groups still open, summary (only with records, or with its PrintIfEmpty)
//   page footer at the foot of every page (on the last only with LastPageFooter)
// A band goes to a new page when it does not fit above the page footer and the page holds
// more than its page-top bands; a band that stretches for its text past the space left is cut
// between text lines and goes on at the top of the next page. Pages break only when a band
// needs the room, so a band that exactly fills a page leaves the next one to decide (its
// handlers run before the page breaks for it).
// Without records the report prints its page-top bands and page footer, or, with PrintIfEmpty
// off, no page at all.
//
// A report whose rows were computed beforehand walks no dataset: its band sequence answers, one
// after the other, the body band to print next (its texts set for the row), and the report
// prints those bands in that order between its page-top bands and its summary, breaking pages
// as above. A sequence that answers no band is a report without records.
//
// Units: 96 layout units to the inch for positions, heights, margins and the paper.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/report_band.h"
#include "platform/report/report_pages.h"

namespace platform {

class TDataSet;

enum class ReportPaper { kPrinterDefault, kLetter, kA4 };

// The body bands of a report printed from rows computed beforehand (see above).
class ReportBandSequence {
 public:
  virtual ~ReportBandSequence() = default;
  // Runs at the start of every Prepare: a report prepared again prints its rows again.
  virtual void Start() = 0;
  // The band to print next, its elements set for its row; nullptr after the last.
  virtual ReportBand* Next() = 0;
};

struct ReportMargins {
  double left = 24;
  double top = 24;
  double right = 24;
  double bottom = 24;
};

class Report {
 public:
  Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report();

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset) { dataset_ = dataset; }

  ReportPaper Paper() const { return paper_; }
  void SetPaper(ReportPaper paper) { paper_ = paper; }
  ReportOrientation Orientation() const { return orientation_; }
  void SetOrientation(ReportOrientation orientation) { orientation_ = orientation; }
  const ReportMargins& Margins() const { return margins_; }
  void SetMargins(const ReportMargins& margins) { margins_ = margins; }
  bool PrintIfEmpty() const { return print_if_empty_; }
  void SetPrintIfEmpty(bool value) { print_if_empty_ = value; }
  bool FirstPageHeader() const { return first_page_header_; }
  void SetFirstPageHeader(bool value) { first_page_header_ = value; }
  bool LastPageFooter() const { return last_page_footer_; }
  void SetLastPageFooter(bool value) { last_page_footer_ = value; }

  // Bands that a report has at most one of: title, page header, column header, detail,
  // summary, page footer. A second one of a kind is refused.
  ReportBand& AddBand(ReportBandKind kind);
  ReportBand* Band(ReportBandKind kind) const;
  // Groups nest in the order they are added, the first outermost.
  ReportGroup& AddGroup(std::string expression);
  const std::vector<std::unique_ptr<ReportGroup>>& Groups() const { return groups_; }
  ReportSubDetail& AddSubDetail(TDataSet& dataset);
  ReportSubDetail* SubDetail() const { return sub_detail_.get(); }
  // A body band of the band sequence, as many as the rows need; the sequence (which must outlive
  // the report's runs) replaces the walk of the dataset.
  ReportBand& AddSequenceBand();
  const std::vector<std::unique_ptr<ReportBand>>& SequenceBands() const { return sequence_bands_; }
  ReportBandSequence* BandSequence() const { return band_sequence_; }
  void SetBandSequence(ReportBandSequence* sequence) { band_sequence_ = sequence; }

  // Runs the report: the dataset is opened when closed and walked from its first record.
  std::shared_ptr<const ReportPages> Prepare();
  // The page being generated (1 for the first), for handlers during Prepare.
  int PageNumber() const { return page_number_; }

  // Runs at the start of every Prepare, before the first band.
  std::function<void(Report&)> BeforePrint;

 private:
  friend class ReportGenerator;

  // The member that holds a band of a kind the report has at most one of; nullptr for others.
  static std::unique_ptr<ReportBand> Report::*SlotOf(ReportBandKind kind);

  std::string title_;
  TDataSet* dataset_ = nullptr;
  ReportPaper paper_ = ReportPaper::kPrinterDefault;
  ReportOrientation orientation_ = ReportOrientation::kPortrait;
  ReportMargins margins_;
  bool print_if_empty_ = true;
  bool first_page_header_ = true;
  bool last_page_footer_ = true;

  std::unique_ptr<ReportBand> title_band_;
  std::unique_ptr<ReportBand> page_header_;
  std::unique_ptr<ReportBand> column_header_;
  std::unique_ptr<ReportBand> detail_;
  std::unique_ptr<ReportBand> summary_;
  std::unique_ptr<ReportBand> page_footer_;
  std::vector<std::unique_ptr<ReportGroup>> groups_;
  std::unique_ptr<ReportSubDetail> sub_detail_;
  std::vector<std::unique_ptr<ReportBand>> sequence_bands_;
  ReportBandSequence* band_sequence_ = nullptr;

  int page_number_ = 0;
};

}  // namespace platform
