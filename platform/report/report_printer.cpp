/*
 * Finds the default paper and runs the print dialog, carrying the job's copies, collation and page
 * range into the dialog and the user's choices back out.
 */
#include "platform/report/report_printer.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace platform {

QPageSize ReportDefaultPageSize() {
  QPrinterInfo printer = QPrinterInfo::defaultPrinter();
  if (!printer.isNull()) {
    QPageSize size = printer.defaultPageSize();
    if (size.isValid()) return size;
  }
  return QPageSize(QPageSize::Letter);
}

std::unique_ptr<QPrinter> ShowReportPrintDialog(QWidget* parent, int page_count, ReportPrintJob& job) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setCopyCount(job.copies);
  printer->setCollateCopies(job.collate);
  QPrintDialog dialog(printer.get(), parent);
  dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies);
  dialog.setMinMax(1, page_count);
  // A last page of 0 or less in the preset stands for the end of the report.
  dialog.setFromTo(job.from_page, job.to_page <= 0 ? page_count : job.to_page);
  dialog.setPrintRange(QAbstractPrintDialog::AllPages);
  // Leaving here on cancel, before anything is written to the job, keeps the caller's preset as it
  // was.
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
    job.from_page = dialog.fromPage();
    job.to_page = dialog.toPage();
  } else {
    job.from_page = 1;
    job.to_page = page_count;
  }
  job.copies = printer->copyCount();
  job.collate = printer->collateCopies();
  return printer;
}

}  // namespace platform
