// Bands: horizontal strips of a report, each holding elements at fixed places. What an element
// puts below the band's height does not print (a band without height prints none of its
// elements), except the lines of stretching texts, for which the band grows; a band is cut
// across pages only between such lines. Which band prints when is the report's business
// (report.h); a band itself knows its height, its elements, its events and how it meets the
// page:
// - BeforePrint runs first, each time the band is about to print; the handler may change the
//   band (height, elements, force new page) and may set `print` to false to leave it out.
// - AfterPrint runs after it, with `printed` false when the band was left out.
// - Force new page: the band starts a new page unless nothing but page-top bands (page header,
//   title, column header) stands on the current one.
// - Align to bottom: the band is placed at the foot of the page's body, just above the page
//   footer, which fills the page.
// - Child bands print right after their parent, each with its own events, when the parent
//   printed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/report/report_element.h"

namespace platform {

class Report;
class ReportBand;
class ReportSubDetail;
class TDataSet;

enum class ReportBandKind {
  kTitle,
  kPageHeader,
  kColumnHeader,
  kGroupHeader,
  kDetail,
  kGroupFooter,
  kSummary,
  kPageFooter,
  kSubDetailHeader,
  kSubDetail,
  kSubDetailFooter,
  kChild
};

using ReportBeforePrintEvent = std::function<void(ReportBand& band, bool& print)>;
using ReportAfterPrintEvent = std::function<void(ReportBand& band, bool printed)>;

class ReportBand {
 public:
  // `sub_detail` is the sub-detail the band belongs to, nullptr for the report's own bands.
  ReportBand(Report& report, ReportBandKind kind, ReportSubDetail* sub_detail);
  ReportBand(const ReportBand&) = delete;
  ReportBand& operator=(const ReportBand&) = delete;
  ~ReportBand();

  Report& OwnerReport() const { return report_; }
  ReportBandKind Kind() const { return kind_; }
  // The dataset whose records the band follows: the report's, or the sub-detail's.
  TDataSet* DataSet() const;
  ReportSubDetail* SubDetail() const { return sub_detail_; }

  // Height in layout units (96 per inch); stretching texts may make a printed band taller.
  double Height() const { return height_; }
  void SetHeight(double height) { height_ = height; }
  bool ForceNewPage() const { return force_new_page_; }
  void SetForceNewPage(bool value) { force_new_page_ = value; }
  bool AlignToBottom() const { return align_to_bottom_; }
  void SetAlignToBottom(bool value) { align_to_bottom_ = value; }
  // A band kept together goes whole to the next page when what its stretched texts make of it
  // does not fit in the room left, instead of being cut there (a wrapped description stays with
  // its first line); only a band taller than a page is still cut.
  bool KeepTogether() const { return keep_together_; }
  void SetKeepTogether(bool value) { keep_together_ = value; }
  // The summary band only: printed also when the report's dataset has no record.
  bool PrintIfEmpty() const { return print_if_empty_; }
  void SetPrintIfEmpty(bool value) { print_if_empty_ = value; }

  // Adds an element: band.Add<ReportLabel>(ReportBox{...}, "Name").
  template <class E, class... Args>
  E& Add(Args&&... args) {
    auto element = std::make_unique<E>(std::forward<Args>(args)...);
    E& ref = *element;
    elements_.push_back(std::move(element));
    return ref;
  }
  const std::vector<std::unique_ptr<ReportElement>>& Elements() const { return elements_; }

  ReportBand& AddChild();
  const std::vector<std::unique_ptr<ReportBand>>& Children() const { return children_; }

  ReportBeforePrintEvent BeforePrint;
  ReportAfterPrintEvent AfterPrint;

 private:
  Report& report_;
  ReportBandKind kind_;
  ReportSubDetail* sub_detail_;
  double height_ = 0;
  bool force_new_page_ = false;
  bool align_to_bottom_ = false;
  bool keep_together_ = false;
  bool print_if_empty_ = false;
  std::vector<std::unique_ptr<ReportElement>> elements_;
  std::vector<std::unique_ptr<ReportBand>> children_;
};

// A group of consecutive records of the report's dataset whose expression (one field name, or
// several separated by ";") has one value. Its header prints before the group's first record
// and its footer after its last, with the dataset on that record. Groups nest in the order the
// report adds them, the first outermost; when an outer group changes, the inner ones change
// with it.
class ReportGroup {
 public:
  ReportGroup(Report& report, std::string expression);
  const std::string& Expression() const { return expression_; }
  ReportBand& AddHeader();
  ReportBand& AddFooter();
  ReportBand* Header() const { return header_.get(); }
  ReportBand* Footer() const { return footer_.get(); }

 private:
  Report& report_;
  std::string expression_;
  std::unique_ptr<ReportBand> header_;
  std::unique_ptr<ReportBand> footer_;
};

// Records of a second dataset printed under each record of the report's dataset: after the
// master's detail band, the sub-detail runs over its dataset (opened when closed) from the
// first record to the end (a master/detail link, or the master's handler, sets its range),
// with its own header, detail and footer bands and their events. Without records its header
// and footer print only with print if empty (the default).
class ReportSubDetail {
 public:
  ReportSubDetail(Report& report, TDataSet& dataset);
  TDataSet& DataSet() const { return dataset_; }
  ReportBand& Detail() const { return *detail_; }
  ReportBand& AddHeader();
  ReportBand& AddFooter();
  ReportBand* Header() const { return header_.get(); }
  ReportBand* Footer() const { return footer_.get(); }
  bool PrintIfEmpty() const { return print_if_empty_; }
  void SetPrintIfEmpty(bool value) { print_if_empty_ = value; }

 private:
  Report& report_;
  TDataSet& dataset_;
  std::unique_ptr<ReportBand> detail_;
  std::unique_ptr<ReportBand> header_;
  std::unique_ptr<ReportBand> footer_;
  bool print_if_empty_ = true;
};

}  // namespace platform
