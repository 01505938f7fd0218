// The printers windows and reports print on: the system's printers, the default printer and
// its paper, and a configured PDF printer.
//
// A machine without printers has no default printer, so every print and preview command
// refuses ("You do not have a default printer defined..."). The PDF printer stands in for one
// where that is not wanted (servers, tests, users who only print to files): once configured it
// is listed after the system's printers, it is the default printer when the system has none,
// and a job printed on it becomes a new PDF file in its folder. Without configuration nothing
// changes and the refusal stands.
//
// Printer names are the system's (Windows-1252 here, like every text of this layer). All
// functions run on the user-interface thread, with the application object created.
#pragma once

#include <QPageSize>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPrinter;

namespace platform {

struct PrinterInfo {
  std::string name;
  QPageSize default_page_size;
  bool is_pdf = false;  // the configured PDF printer
};

struct PdfPrinterSettings {
  std::string name = "PDF";
  std::string output_folder;  // a path; made when the first job is printed
  QPageSize page_size = QPageSize(QPageSize::Letter);
};

// Configures the PDF printer, or removes it with std::nullopt.
void SetPdfPrinter(std::optional<PdfPrinterSettings> settings);
const std::optional<PdfPrinterSettings>& PdfPrinter();

// The system's printers, then the PDF printer.
std::vector<PrinterInfo> AvailablePrinters();
// The system's default printer, else the PDF printer, else none.
std::optional<PrinterInfo> DefaultPrinter();
// Whether a default printer exists (a current printer with a device name); never raises.
bool PrinterDefined();
// The default printer's paper is A4; false without a default printer or when it cannot be told.
bool DefaultPaperIsA4();

// A printer set up for one job on the named printer (empty: the default printer), or nullptr
// when there is no such printer. On the PDF printer the job goes into a new file of its folder
// named after the job ("<job>.pdf", "<job> (2).pdf" ...; characters a file name cannot hold
// become "_"); the printer's outputFileName() tells which. Nothing is written before the job
// paints its first page.
std::unique_ptr<QPrinter> OpenPrinter(const std::string& printer_name, const std::string& job_name);

}  // namespace platform
