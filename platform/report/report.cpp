#include "platform/report/report.h"

#include <stdexcept>

#include "platform/report/report_generator.h"

namespace platform {

Report::Report() = default;

Report::~Report() = default;

ReportBand& Report::AddBand(ReportBandKind kind) {
  std::unique_ptr<ReportBand>* slot = nullptr;
  switch (kind) {
    case ReportBandKind::kTitle:
      slot = &title_band_;
      break;
    case ReportBandKind::kPageHeader:
      slot = &page_header_;
      break;
    case ReportBandKind::kColumnHeader:
      slot = &column_header_;
      break;
    case ReportBandKind::kDetail:
      slot = &detail_;
      break;
    case ReportBandKind::kSummary:
      slot = &summary_;
      break;
    case ReportBandKind::kPageFooter:
      slot = &page_footer_;
      break;
    default:
      throw std::logic_error("Group, sub-detail and child bands belong to their group, sub-detail or parent band");
  }
  if (*slot) throw std::logic_error("The report has that band already");
  *slot = std::make_unique<ReportBand>(*this, kind, nullptr);
  return **slot;
}

ReportBand* Report::Band(ReportBandKind kind) const {
  switch (kind) {
    case ReportBandKind::kTitle:
      return title_band_.get();
    case ReportBandKind::kPageHeader:
      return page_header_.get();
    case ReportBandKind::kColumnHeader:
      return column_header_.get();
    case ReportBandKind::kDetail:
      return detail_.get();
    case ReportBandKind::kSummary:
      return summary_.get();
    case ReportBandKind::kPageFooter:
      return page_footer_.get();
    default:
      return nullptr;
  }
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

std::shared_ptr<const ReportPages> Report::Prepare() { return ReportGenerator(*this).Run(); }

}  // namespace platform
