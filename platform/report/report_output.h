// Generated pages onto paper and into PDF files.
//
// Printing repeats pages itself where the printer cannot: a collated job of several copies, or
// a job of several copies on a printer that makes no copies of its own, prints the page range
// once per copy, one complete set after the other, with the printer's copy count at 1; only an
// uncollated job on a printer that makes copies sends the range once and leaves the copies to
// the printer.
#pragma once

#include <string>

#include "platform/report/report_pages.h"

class QPrinter;

namespace platform {

struct ReportPrintJob {
  int from_page = 1;  // first page to print, counting from 1
  int to_page = 0;    // last page to print; 0 for the last page of the report
  int copies = 1;
  bool collate = false;
};

// Prints the job's page range (clamped to the report's pages) on the printer, on the report's
// paper and orientation with the page's corner at the paper's corner. Prints nothing when the
// range holds no page. Raises std::runtime_error when the printer cannot start.
void PrintReportPages(const ReportPages& pages, QPrinter& printer, const ReportPrintJob& job);

// Writes every page into a PDF file at `path` (a file system path, replaced when it exists), on
// the report's paper and orientation, titled with the report's title. False, and no file, when
// the report has no page; raises std::runtime_error when the file cannot be written.
bool WriteReportPdf(const ReportPages& pages, const std::string& path);

}  // namespace platform
