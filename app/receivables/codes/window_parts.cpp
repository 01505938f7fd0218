/*
 * Previews a list report in which the texts of one field wrap and grow with their contents. The
 * report is built and opened first, then its detail elements are changed, and the preview comes
 * last.
 */
#include "app/receivables/codes/window_parts.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/report/report_band.h"
#include "platform/report/report_element.h"
#include "platform/ui/application.h"

namespace kestal {

void PrintStretching(ApplicationContext& context, ReportDesign design, const std::string& stretching_field,
                     const cairn::TCairnTable* list) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    // The inner block ends the wait cursor's life before the preview starts.
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(context, std::move(design));
    if (list != nullptr) {
      report->TakeListView(*list);
    } else {
      report->Open();
    }
    platform::ReportBand* detail = report->Report().Band(platform::ReportBandKind::kDetail);
    for (const auto& element : detail->Elements()) {
      auto* text = dynamic_cast<platform::ReportDataText*>(element.get());
      // The loop goes on after a match, so several texts of the same field are all changed.
      if (text == nullptr || text->FieldName() != stretching_field) continue;
      text->SetWordWrap(true);
      text->SetStretch(true);
    }
  }
  report->Preview();
}

}  // namespace kestal
