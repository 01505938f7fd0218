/*
 * Shows generated report pages one at a time at a chosen zoom and prints them. The buttons and the
 * public navigation methods meet in ShowPage(), which keeps the number in range, refreshes the
 * widgets and then calls OnPageChanged. The zoom lives in the spin box alone: a change of its
 * value resizes PageView, which reads the zoom and the page number back from the preview whenever
 * it paints. Print() passes the choices of the print dialog to a print job over the same pages, so
 * nothing is generated again.
 */
#include "platform/report/preview/report_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_output.h"
#include "platform/ui/application.h"

namespace platform {

namespace {

// Percentages, used both as the spin box's range and as the limits in SetZoom().
constexpr int kMinZoom = 20;
constexpr int kMaxZoom = 200;
constexpr int kZoomStep = 10;

QToolButton* MakeButton(QWidget* parent, const char* text, const char* hint) {
  auto* button = new QToolButton(parent);
  button->setText(QString::fromLatin1(text));
  button->setToolTip(QString::fromLatin1(hint));
  // A click on a tool button leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// The page shown, painted at the zoom on white paper.
class ReportPreview::PageView : public QWidget {
 public:
  explicit PageView(ReportPreview& preview) : QWidget(nullptr), preview_(preview) {}

  // Layout units to pixels: the zoom of the page's real size on this screen.
  double Scale() const { return preview_.Zoom() / 100.0 * logicalDpiX() / 96.0; }

  void Resize() {
    QSizeF units = preview_.pages_ ? preview_.pages_->PageSizeUnits() : QSizeF(0, 0);
    // Rounding up keeps the last partial pixel of the page: 816 units at 110 percent on a 96 dpi
    // screen are 897.6 pixels, so the widget is 898 wide.
    setFixedSize(static_cast<int>(std::ceil(units.width() * Scale())),
                 static_cast<int>(std::ceil(units.height() * Scale())));
    // New pages of the same size leave the widget's size unchanged, which alone would cause no
    // repaint.
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Page number 0 means there are no pages, and pages_ may then be null. Paint() counts pages
    // from 0, the preview from 1.
    if (preview_.page_number_ > 0) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      preview_.pages_->Paint(preview_.page_number_ - 1, painter, Scale());
    }
  }

 private:
  ReportPreview& preview_;
};

ReportPreview::ReportPreview(QWidget* parent) : QWidget(parent) {
  auto* tools = new QHBoxLayout;
  first_ = MakeButton(this, "|<", "First Page");
  prior_ = MakeButton(this, "<", "Previous Page");
  page_label_ = new QLabel(this);
  page_label_->setMinimumWidth(100);
  page_label_->setAlignment(Qt::AlignCenter);
  next_ = MakeButton(this, ">", "Next Page");
  last_ = MakeButton(this, ">|", "Last Page");
  auto* zoom_label = new QLabel(QStringLiteral("Zoom"), this);
  zoom_ = new QSpinBox(this);
  zoom_->setRange(kMinZoom, kMaxZoom);
  zoom_->setSingleStep(kZoomStep);
  // Set before valueChanged is connected below, because the handler uses view_, which does not
  // exist yet.
  zoom_->setValue(100);
  zoom_->setSuffix(QStringLiteral("%"));
  print_ = MakeButton(this, "Print", "Print");
  for (QWidget* widget : std::initializer_list<QWidget*>{first_, prior_, page_label_, next_, last_}) {
    tools->addWidget(widget);
  }
  tools->addSpacing(12);
  tools->addWidget(zoom_label);
  tools->addWidget(zoom_);
  tools->addSpacing(12);
  tools->addWidget(print_);
  tools->addStretch();

  view_ = new PageView(*this);
  scroll_ = new QScrollArea(this);
  scroll_->setBackgroundRole(QPalette::Dark);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The scroll area takes ownership of the view, which was created without a parent.
  scroll_->setWidget(view_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(tools);
  layout->addWidget(scroll_, 1);

  QObject::connect(first_, &QToolButton::clicked, this, [this] { First(); });
  QObject::connect(prior_, &QToolButton::clicked, this, [this] { Prior(); });
  QObject::connect(next_, &QToolButton::clicked, this, [this] { Next(); });
  QObject::connect(last_, &QToolButton::clicked, this, [this] { Last(); });
  QObject::connect(print_, &QToolButton::clicked, this, [this] { RunHandler([this] { Print(); }); });
  QObject::connect(zoom_, &QSpinBox::valueChanged, this, [this](int) { view_->Resize(); });
  Refresh();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::SetPages(std::shared_ptr<const ReportPages> pages) {
  pages_ = std::move(pages);
  // PageCount() reads pages_, so the new pages have to be in place first. A null pointer or an
  // empty report gives page 0.
  page_number_ = PageCount() > 0 ? 1 : 0;
  view_->Resize();
  Refresh();
  // Called for any new set of pages, even if the number stays at 1, since the page behind it is a
  // different one.
  if (OnPageChanged) OnPageChanged(*this);
}

void ReportPreview::ShowPage(int number) {
  // Also keeps the clamp below valid, as its upper limit must be at least 1.
  if (PageCount() == 0) return;
  number = std::clamp(number, 1, PageCount());
  // Previous on page 1 asks for 0, is clamped back to 1 and stops here, so no change is reported.
  if (number == page_number_) return;
  page_number_ = number;
  Refresh();
  if (OnPageChanged) OnPageChanged(*this);
}

QString ReportPreview::PageText() const { return QStringLiteral("Page %1 of %2").arg(page_number_).arg(PageCount()); }

int ReportPreview::Zoom() const { return zoom_->value(); }

void ReportPreview::SetZoom(int percent) { zoom_->setValue(std::clamp(percent, kMinZoom, kMaxZoom)); }

void ReportPreview::Refresh() {
  page_label_->setText(PageText());
  print_->setEnabled(PageCount() > 0);
  view_->update();
}

void ReportPreview::Print() {
  if (PageCount() == 0) return;
  PrintSettings settings;
  settings.min_page = 1;
  settings.max_page = PageCount();
  settings.page_range_offered = true;
  settings.all_pages = true;
  settings.from_page = 1;
  settings.to_page = PageCount();
  settings.copies = 1;
  settings.collate = PageCount() > 1;
  if (!ExecutePrintDialog(settings, this)) return;
  std::unique_ptr<QPrinter> printer = OpenPrinter(settings.printer, pages_->Title());
  // By now the user has pressed OK, so a printer that cannot be opened is reported as an error
  // rather than passed over like a cancelled dialog.
  if (!printer) throw std::runtime_error("The printer " + settings.printer + " is not available");
  ReportPrintJob job;
  // With "All" chosen the page boxes may still hold a part of the report, say 2 to 3, so the full
  // range is set here instead of taken from them.
  job.from_page = settings.all_pages ? 1 : settings.from_page;
  job.to_page = settings.all_pages ? PageCount() : settings.to_page;
  job.copies = settings.copies;
  job.collate = settings.collate;
  PrintReportPages(*pages_, *printer, job);
}

}  // namespace platform
