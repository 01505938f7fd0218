/*
 * Creates bands and ties each to its report and, where it has one, its sub-detail. That sub-detail
 * pointer decides which dataset a band follows, so children inherit it from their parent and group
 * bands carry none. NewBand enforces that a group or sub-detail has at most one header and one
 * footer.
 */
#include "platform/report/report_band.h"

#include <stdexcept>

#include "platform/report/report.h"

namespace platform {

ReportBand::ReportBand(Report& report, ReportBandKind kind, ReportSubDetail* sub_detail)
    : report_(report), kind_(kind), sub_detail_(sub_detail) {}

ReportBand::~ReportBand() = default;

TDataSet* ReportBand::DataSet() const { return sub_detail_ != nullptr ? &sub_detail_->DataSet() : report_.DataSet(); }

ReportBand& ReportBand::AddChild() {
  // Passing on sub_detail_ keeps the child on its parent's dataset, also for children of children.
  children_.push_back(std::make_unique<ReportBand>(report_, ReportBandKind::kChild, sub_detail_));
  return *children_.back();
}

namespace {

ReportBand& NewBand(std::unique_ptr<ReportBand>& slot, Report& report, ReportBandKind kind,
                    ReportSubDetail* sub_detail) {
  if (slot) throw std::logic_error("The report has that band already");
  slot = std::make_unique<ReportBand>(report, kind, sub_detail);
  return *slot;
}

}  // namespace

ReportGroup::ReportGroup(Report& report, std::string expression)
    : report_(report), expression_(std::move(expression)) {}

ReportBand& ReportGroup::AddHeader() { return NewBand(header_, report_, ReportBandKind::kGroupHeader, nullptr); }

ReportBand& ReportGroup::AddFooter() { return NewBand(footer_, report_, ReportBandKind::kGroupFooter, nullptr); }

// The detail band gets `this` while the object is still being built, which works because the
// band's constructor only stores the pointer.
ReportSubDetail::ReportSubDetail(Report& report, TDataSet& dataset)
    : report_(report),
      dataset_(dataset),
      detail_(std::make_unique<ReportBand>(report, ReportBandKind::kSubDetail, this)) {}

ReportBand& ReportSubDetail::AddHeader() { return NewBand(header_, report_, ReportBandKind::kSubDetailHeader, this); }

ReportBand& ReportSubDetail::AddFooter() { return NewBand(footer_, report_, ReportBandKind::kSubDetailFooter, this); }

}  // namespace platform
