// The preview of a generated report: a tool row (first, previous, next and last page, the
// "Page n of m" panel, the zoom box from 20 to 200 percent in steps of 10, print) over the
// current page drawn at the zoom. The window that shows a report wraps it.
//
// Navigation stays within the pages: previous on the first page and next on the last do
// nothing. Print asks the print dialog (only the page range offered, preset to all pages, one
// copy, collated when the report has more than one page) and prints the chosen range of the
// pages already generated on the chosen printer, copies collated by repetition
// (report_output.h).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "platform/report/report_pages.h"

class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace platform {

class ReportPreview : public QWidget {
 public:
  explicit ReportPreview(QWidget* parent = nullptr);
  ~ReportPreview() override;

  // Shows the pages from the first.
  void SetPages(std::shared_ptr<const ReportPages> pages);
  const ReportPages* Pages() const { return pages_.get(); }
  int PageCount() const { return pages_ ? pages_->Count() : 0; }
  // The page shown, from 1; 0 without pages.
  int PageNumber() const { return page_number_; }
  // Shows page `number`, kept within 1 .. PageCount().
  void ShowPage(int number);
  void First() { ShowPage(1); }
  void Prior() { ShowPage(page_number_ - 1); }
  void Next() { ShowPage(page_number_ + 1); }
  void Last() { ShowPage(PageCount()); }
  // "Page " + the page shown + " of " + the page count.
  QString PageText() const;

  // Percent of the page's real size, kept within 20 .. 200.
  int Zoom() const;
  void SetZoom(int percent);

  // What the print button does.
  void Print();

  QToolButton* FirstButton() const { return first_; }
  QToolButton* PriorButton() const { return prior_; }
  QToolButton* NextButton() const { return next_; }
  QToolButton* LastButton() const { return last_; }
  QToolButton* PrintButton() const { return print_; }
  QSpinBox* ZoomBox() const { return zoom_; }
  QLabel* PageLabel() const { return page_label_; }

  // Runs after the page shown changed.
  std::function<void(ReportPreview&)> OnPageChanged;

 private:
  class PageView;

  void Refresh();

  std::shared_ptr<const ReportPages> pages_;
  int page_number_ = 0;
  QToolButton* first_;
  QToolButton* prior_;
  QToolButton* next_;
  QToolButton* last_;
  QToolButton* print_;
  QLabel* page_label_;
  QSpinBox* zoom_;
  QScrollArea* scroll_;
  PageView* view_;
};

}  // namespace platform
