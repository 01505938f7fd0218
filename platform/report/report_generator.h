// One run of a report: walks its dataset and lays its bands out into pages (the order of the
// bands is told in report.h). Internal to the report layer.
//
// What must stay true
// - A band's handlers run once per print, before the page breaks for it; its pieces are laid
//   out again after a break, so page numbers and the like are those of the page it lands on.
// - Pages break only when a band needs the room; the page footer's room is kept free below
//   every body band.
// - A band cut across pages is cut between pieces (text lines), never through one, unless a
//   single piece is taller than a page.
// - Group footers print with the dataset on the group's last record; the dataset is back on
//   the record that began the next group before its headers print.
#pragma once

#include <memory>
#include <vector>

#include "platform/dataset/variant.h"
#include "platform/report/report.h"
#include "platform/report/report_layout.h"
#include "platform/report/report_pages.h"

namespace platform {

class ReportGenerator {
 public:
  explicit ReportGenerator(Report& report);
  std::shared_ptr<ReportPages> Run();

 private:
  struct PageCountText {
    int page;
    int text;
    QString prefix;
  };

  void StartRun();
  void StartPage();
  void FinishPage(bool last);
  void NewPage();

  // A band of the page's body: fits it on the page, breaking the page where needed.
  void PrintBand(ReportBand& band);
  // A page header, title, column header or page footer: placed at `top` (at the foot of the
  // page when `at_foot`), without breaking the page; answers the height it took.
  double PrintPageBand(ReportBand& band, double top, bool at_foot);
  // Lays the band's enabled elements out into `pieces`; answers the band's height.
  double LayBand(ReportBand& band, std::vector<ReportPiece>& pieces);
  // Puts the pieces whose top lies in [from, to) on the page, band height `from` at page
  // height `top`.
  void Place(std::vector<ReportPiece>& pieces, double from, double to, double top);
  // Where a cut of the band at `to` must move up to, so that no piece is cut through.
  static double CutBefore(const std::vector<ReportPiece>& pieces, double from, double to);
  void BandDone(ReportBand& band);

  // The records of the report's dataset, with their groups (a report without a band sequence).
  void WalkDataSet(TDataSet& dataset);
  void Record();
  void RunSubDetail();
  void ReadGroupValues();
  // The outermost group whose value changed (the group count when none).
  size_t ChangedGroup() const;
  void GroupHeaders(size_t from);
  void GroupFooters(size_t down_to);

  Report& report_;
  std::shared_ptr<ReportPages> pages_;
  std::unique_ptr<ReportLayout> layout_;
  // Body bands and page bands lay out apart: a page break in the middle of a body band prints
  // the page footer and headers while the rest of the body band waits.
  std::vector<ReportPiece> pieces_;
  std::vector<ReportPiece> page_pieces_;
  std::vector<ReportSum*> master_sums_;
  std::vector<ReportSum*> sub_sums_;
  std::vector<Variant> group_values_;
  std::vector<PageCountText> page_counts_;

  double left_ = 0;         // left margin
  double page_top_ = 0;     // top of the page's body
  double page_bottom_ = 0;  // bottom margin's edge
  double body_bottom_ = 0;  // top of the room kept for the page footer
  double y_ = 0;            // where the next body band goes
  bool page_has_body_ = false;
  int page_number_ = 0;
};

}  // namespace platform
