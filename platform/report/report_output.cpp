#include "platform/report/report_output.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <mutex>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/report/report_text.h"

namespace platform {

namespace {

QPageLayout LayoutOf(const ReportPages& pages) {
  return QPageLayout(
      pages.PageSize(),
      pages.Orientation() == ReportOrientation::kLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
      QMarginsF(0, 0, 0, 0));
}

// Qt's PDF engine compresses each page through two 16 MiB buffers that it allocates and frees
// again for every page. Under glibc's adaptive limits they come from the top of the heap, which is
// trimmed back to the system after each page, so every page maps, faults in and unmaps 32 MiB anew:
// more than half of a long report's time to a PDF. The limits set here are the ones glibc adapts
// to by itself once a 32 MiB block has been freed (blocks below 32 MiB from the heap, up to twice
// that kept free at its top), so the process keeps that memory between pages as it would after
// any large buffer of its own.
void KeepPageBuffersBetweenPages() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kLargestHeapBlock = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestHeapBlock);
  });
#endif
}

// Paints the pages of `order` (indexes from 0), one sheet each, in that order; `failure` is the
// message when the device refuses.
void PaintSheets(const ReportPages& pages, QPagedPaintDevice& device, const std::vector<int>& order,
                 const std::string& failure) {
  KeepPageBuffersBetweenPages();
  QPainter painter;
  if (!painter.begin(&device)) throw std::runtime_error(failure);
  const double scale = device.logicalDpiX() / 96.0;
  ReportTextShapes shapes;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && !device.newPage()) {
      painter.end();
      throw std::runtime_error(failure);
    }
    pages.Paint(order[i], painter, scale, &shapes);
  }
  if (!painter.end()) throw std::runtime_error(failure);
}

}  // namespace

void PrintReportPages(const ReportPages& pages, QPrinter& printer, const ReportPrintJob& job) {
  const int first = std::max(job.from_page, 1);
  const int last = job.to_page <= 0 ? pages.Count() : std::min(job.to_page, pages.Count());
  if (first > last) return;
  const int copies = std::max(job.copies, 1);
  const bool repeat = (job.collate && copies > 1) || !printer.supportsMultipleCopies();
  std::vector<int> order;
  for (int copy = 0; copy < (repeat ? copies : 1); ++copy) {
    for (int page = first; page <= last; ++page) order.push_back(page - 1);
  }
  printer.setCopyCount(repeat ? 1 : copies);
  printer.setCollateCopies(job.collate);
  printer.setFullPage(true);
  printer.setPageLayout(LayoutOf(pages));
  printer.setDocName(ReportQString(pages.Title()));
  PaintSheets(pages, printer, order, "Printing failed: the printer refused the report");
}

bool WriteReportPdf(const ReportPages& pages, const std::string& path) {
  if (pages.Count() == 0) return false;
  QPdfWriter writer(ReportPathQString(path));
  writer.setTitle(ReportQString(pages.Title()));
  writer.setPageLayout(LayoutOf(pages));
  std::vector<int> order(static_cast<size_t>(pages.Count()));
  for (int i = 0; i < pages.Count(); ++i) order[static_cast<size_t>(i)] = i;
  PaintSheets(pages, writer, order, "Cannot write the file " + path);
  return true;
}

}  // namespace platform
