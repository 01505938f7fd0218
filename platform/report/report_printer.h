// What reports ask of the printers: the default printer's paper, and the print dialog through
// which the user picks a printer, a page range, copies and collation.
#pragma once

#include <QPageSize>
#include <functional>
#include <memory>

#include "platform/report/report_output.h"

class QPrinter;
class QWidget;

namespace platform {

// The paper of the default printer; Letter when there is no default printer or it names none.
QPageSize ReportDefaultPageSize();

// Asks for a printer and a job: `job` comes in preset and goes out as chosen (a range of
// "all pages" comes out as 1 to `page_count`). Answers the chosen printer, or nullptr when the
// user cancels.
using ReportPrintDialog =
    std::function<std::unique_ptr<QPrinter>(QWidget* parent, int page_count, ReportPrintJob& job)>;

// The platform's print dialog offering only the page range (pages 1 to `page_count`), copies
// and collation.
std::unique_ptr<QPrinter> ShowReportPrintDialog(QWidget* parent, int page_count, ReportPrintJob& job);

}  // namespace platform
