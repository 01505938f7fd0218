// The parts the program's printed reports share beyond their own bands: the paper they are laid
// out for and the page footer every one of them ends its pages with.
#pragma once

#include "app/kit/core/application_context.h"
#include "platform/report/report.h"

namespace kestal {

// Letter paper, or A4 when the context says the default printer uses it.
platform::ReportPaper PaperOf(const ApplicationContext& context);

// The page footer across `width` layout units: a rule `pen` units thick, "Printed at " with the
// date and time at the left, "Page " with the page number at the right.
platform::ReportBand& AddPageFooter(platform::Report& report, double width, double pen = 1);

}  // namespace kestal
