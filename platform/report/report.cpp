/*
 * Holds the bands, groups and sub-detail that make up a report and hands them to a ReportGenerator
 * when it is prepared. Kinds that occur once go through SlotOf, so AddBand and Band agree on where
 * each is kept. Every added object has its own allocation, so references returned by the Add
 * methods stay valid while more are added.
 */
#include "platform/report/report.h"

#include <stdexcept>

#include "platform/report/report_generator.h"

namespace platform {

Report::Report() = default;

Report::~Report() = default;

std::unique_ptr<ReportBand> Report::*Report::SlotOf(ReportBandKind kind) {
  switch (kind) {
    case ReportBandKind::kTitle:
      return &Report::title_band_;
    case ReportBandKind::kPageHeader:
      return &Report::page_header_;
    case ReportBandKind::kColumnHeader:
      return &Report::column_header_;
    case ReportBandKind::kDetail:
      return &Report::detail_;
    case ReportBandKind::kSummary:
      return &Report::summary_;
    case ReportBandKind::kPageFooter:
      return &Report::page_footer_;
    default:
      return nullptr;
  }
}

ReportBand& Report::AddBand(ReportBandKind kind) {
  auto slot = SlotOf(kind);
  if (slot == nullptr) {
    throw std::logic_error("Group, sub-detail and child bands belong to their group, sub-detail or parent band");
  }
  std::unique_ptr<ReportBand>& band = this->*slot;
  // Checked before the assignment, which would destroy the first band and leave references to it
  // dangling.
  if (band) throw std::logic_error("The report has that band already");
  band = std::make_unique<ReportBand>(*this, kind, nullptr);
  return *band;
}

ReportBand* Report::Band(ReportBandKind kind) const {
  auto slot = SlotOf(kind);
  return slot != nullptr ? (this->*slot).get() : nullptr;
}

ReportGroup& Report::AddGroup(std::string expression) {
  groups_.push_back(std::make_unique<ReportGroup>(*this, std::move(expression)));
  return *groups_.back();
}

ReportSubDetail& Report::AddSubDetail(TDataSet& dataset) {
  if (sub_detail_) throw std::logic_error("The report has a sub-detail already");
  sub_detail_ = std::make_unique<ReportSubDetail>(*this, dataset);
  return *sub_detail_;
}

ReportBand& Report::AddSequenceBand() {
  // Has the detail kind but is kept outside detail_, so Band(kDetail) does not find it.
  sequence_bands_.push_back(std::make_unique<ReportBand>(*this, ReportBandKind::kDetail, nullptr));
  return *sequence_bands_.back();
}

std::shared_ptr<const ReportPages> Report::Prepare() { return ReportGenerator(*this).Run(); }

}  // namespace platform
