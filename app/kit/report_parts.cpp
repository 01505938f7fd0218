/*
 * Picks the paper from the context and ends a report's pages with a common footer, whose band is
 * handed back so that the caller can add to it.
 */
#include "app/kit/report_parts.h"

#include "platform/report/report_band.h"
#include "platform/report/report_element.h"

namespace kestal {

platform::ReportPaper PaperOf(const ApplicationContext& context) {
  return context.PaperIsA4() ? platform::ReportPaper::kA4 : platform::ReportPaper::kLetter;
}

platform::ReportBand& AddPageFooter(platform::Report& report, double width, double pen) {
  using platform::ReportBox;
  platform::ReportBand& footer = report.AddBand(platform::ReportBandKind::kPageFooter);
  footer.SetHeight(24);
  footer.Add<platform::ReportShape>(ReportBox{0, 0, width, 2}, platform::ReportShape::Kind::kHorizontalLine, pen);
  // Date and page number share the width in halves: at a width of 720 they meet at 360, the page
  // number set against the right edge.
  footer.Add<platform::ReportSystemData>(ReportBox{0, 5, width / 2, 16}, platform::ReportSystemData::Kind::kDateTime,
                                         "Printed at ");
  auto& page = footer.Add<platform::ReportSystemData>(ReportBox{width / 2, 5, width / 2, 16},
                                                      platform::ReportSystemData::Kind::kPageNumber, "Page ");
  page.SetAlignment(platform::ReportAlignment::kRight);
  return footer;
}

}  // namespace kestal
