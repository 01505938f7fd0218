/*
 * Merges the system's printers with at most one configured PDF printer and opens a QPrinter for a
 * single job on either kind. The PDF configuration is one process-wide value that SetPdfPrinter
 * replaces and the lookups read on every call, so a change shows at the next lookup. OpenPrinter
 * picks a PrinterInfo by way of DefaultPrinter or AvailablePrinters, and is_pdf then decides
 * between a new file path and a system printer name.
 */
#include "platform/report/printer.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/report/report_text.h"

namespace platform {
namespace {

// Hands out a mutable reference, through which SetPdfPrinter assigns; the static is built on the
// first call.
std::optional<PdfPrinterSettings>& PdfSettings() {
  static std::optional<PdfPrinterSettings> settings;
  return settings;
}

PrinterInfo InfoOf(const QPrinterInfo& printer) {
  return PrinterInfo{ReportStringOf(printer.printerName()), printer.defaultPageSize(), false};
}

PrinterInfo PdfInfo(const PdfPrinterSettings& settings) { return PrinterInfo{settings.name, settings.page_size, true}; }

// A name the job may give its file: no path separators, no control characters, not empty.
QString FileNameOf(const std::string& job_name) {
  QString name = ReportQString(job_name).trimmed();
  for (QChar& c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20) {
      c = QLatin1Char('_');
    }
  }
  // "../.." is ".._.." by now and ends as "Document.._.."; a blank name ends as "Document".
  if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name.prepend(QLatin1String("Document"));
  return name;
}

// The first "<name>.pdf", "<name> (2).pdf", ... that does not exist yet in the folder.
QString FreePdfPath(const QDir& folder, const QString& name) {
  // The lowest free number wins: with "A.pdf" and "A (3).pdf" present, n = 2 gives "A (2).pdf".
  for (int n = 1;; ++n) {
    QString file = n == 1 ? name + QLatin1String(".pdf") : QStringLiteral("%1 (%2).pdf").arg(name).arg(n);
    QString path = folder.filePath(file);
    if (!QFileInfo::exists(path)) return path;
  }
}

}  // namespace

void SetPdfPrinter(std::optional<PdfPrinterSettings> settings) { PdfSettings() = std::move(settings); }

const std::optional<PdfPrinterSettings>& PdfPrinter() { return PdfSettings(); }

std::vector<PrinterInfo> AvailablePrinters() {
  std::vector<PrinterInfo> printers;
  for (const QPrinterInfo& printer : QPrinterInfo::availablePrinters()) printers.push_back(InfoOf(printer));
  if (PdfSettings()) printers.push_back(PdfInfo(*PdfSettings()));
  return printers;
}

std::optional<PrinterInfo> DefaultPrinter() {
  QPrinterInfo system_default = QPrinterInfo::defaultPrinter();
  // A system default without a name counts as none, so the PDF printer can still take its place.
  if (!system_default.isNull() && !system_default.printerName().isEmpty()) return InfoOf(system_default);
  if (PdfSettings()) return PdfInfo(*PdfSettings());
  return std::nullopt;
}

bool PrinterDefined() {
  try {
    std::optional<PrinterInfo> printer = DefaultPrinter();
    return printer.has_value() && !printer->name.empty();
  } catch (...) {
    return false;
  }
}

bool DefaultPaperIsA4() {
  try {
    std::optional<PrinterInfo> printer = DefaultPrinter();
    return printer.has_value() && printer->default_page_size.id() == QPageSize::A4;
  } catch (...) {
    return false;
  }
}

std::unique_ptr<QPrinter> OpenPrinter(const std::string& printer_name, const std::string& job_name) {
  std::optional<PrinterInfo> chosen;
  if (printer_name.empty()) {
    chosen = DefaultPrinter();
  } else {
    // System printers come first in the list, so one that shares the PDF printer's name is the one
    // chosen.
    for (PrinterInfo& printer : AvailablePrinters()) {
      if (printer.name == printer_name) {
        chosen = std::move(printer);
        break;
      }
    }
  }
  if (!chosen) return nullptr;

  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(ReportQString(job_name));
  if (chosen->is_pdf) {
    // Only PdfInfo sets is_pdf, and it is called only with settings present, so the optional holds
    // a value here.
    QDir folder(ReportPathQString(PdfSettings()->output_folder));
    // Makes the folder itself with its missing parents and succeeds when it exists already; a
    // failure looks to the caller like an unknown printer.
    if (!folder.mkpath(QStringLiteral("."))) return nullptr;
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(FreePdfPath(folder, FileNameOf(job_name)));
  } else {
    printer->setPrinterName(ReportQString(chosen->name));
  }
  printer->setPageSize(chosen->default_page_size);
  return printer;
}

}  // namespace platform
