// The window every report is shown in before it is printed: the report layer's preview over the
// finished pages, with the application title in its caption, 827 by 630 centred on a screen
// taller than 600 (else the whole work area). Several can be open at once; each frees itself,
// its pages and the report it shows when it closes. Escape closes it.
#pragma once

#include <memory>

#include "platform/report/preview/report_preview.h"
#include "platform/report/report.h"
#include "platform/ui/form.h"

namespace kestal {

class PreviewForm : public platform::Form {
  Q_OBJECT

 public:
  // The window for `pages` of `report` (which it owns from now on; may be null).
  PreviewForm(std::unique_ptr<platform::Report> report, std::shared_ptr<const platform::ReportPages> pages);
  ~PreviewForm() override;

  // Makes a window owned by the application and shows it (not modally).
  static PreviewForm& Open(std::unique_ptr<platform::Report> report,
                           std::shared_ptr<const platform::ReportPages> pages);
  // Shows `pages` in a window of its own and returns when it closes (a report form previews so,
  // and frees its report after).
  static platform::ModalResult ShowPages(std::shared_ptr<const platform::ReportPages> pages);

  platform::ReportPreview& Preview() const { return *preview_; }

 private:
  // "Page " + the page shown + " of " + the page count.
  void ShowPageNumber();

  std::unique_ptr<platform::Report> report_;
  std::shared_ptr<const platform::ReportPages> pages_;
  platform::ReportPreview* preview_;
};

}  // namespace kestal
