/*
 * Builds the print dialog from a PrintSettings, reads the choices back out of its widgets, and
 * carries them over to a QPrinter. The widgets hold the current state: the Select and Set methods
 * only change them, and Settings() lays their values over the copy kept in initial_.
 * ExecutePrintDialog runs the dialog modally and writes to the caller's settings after OK alone.
 * ApplyPrintSettings is a separate step that the caller takes with a printer of its own.
 */
#include "platform/report/preview/print_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/report/printer.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_text.h"

namespace platform {
namespace {

// A label whose access key focuses `control` (without one the "&" would show as it is).
QLabel* LabelFor(const QString& caption, QWidget* control, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(control);
  return label;
}

}  // namespace

PrintDialog::PrintDialog(const PrintSettings& settings, QWidget* parent) : QDialog(parent), initial_(settings) {
  setWindowTitle(QStringLiteral("Print"));
  auto* layout = new QVBoxLayout(this);

  auto* printer_row = new QFormLayout;
  printer_ = new QComboBox(this);
  std::optional<PrinterInfo> default_printer = DefaultPrinter();
  for (const PrinterInfo& printer : AvailablePrinters()) printer_->addItem(ToQt(printer.name));
  std::string wanted = !settings.printer.empty() ? settings.printer : (default_printer ? default_printer->name : "");
  // findText gives -1 for a name that is not listed, which max turns into the first entry.
  printer_->setCurrentIndex(std::max(0, printer_->findText(ToQt(wanted), Qt::MatchExactly)));
  printer_row->addRow(QStringLiteral("&Name:"), printer_);
  layout->addLayout(printer_row);

  // std::clamp needs a lower bound no greater than the upper one, so a max_page below min_page is
  // raised to it: 1 and 0 give the range 1 .. 1.
  int max_page = std::max(settings.min_page, settings.max_page);
  auto* range = new QGroupBox(QStringLiteral("Print range"), this);
  auto* range_layout = new QHBoxLayout(range);
  all_ = new QRadioButton(QStringLiteral("&All"), range);
  pages_ = new QRadioButton(QStringLiteral("Pa&ges"), range);
  from_ = new QSpinBox(range);
  to_ = new QSpinBox(range);
  // The range comes before the values, because a spin box cuts a value to its current range, which
  // starts as 0 .. 99; page 150 would end up as 99.
  for (QSpinBox* box : {from_, to_}) box->setRange(settings.min_page, max_page);
  from_->setValue(std::clamp(settings.from_page, settings.min_page, max_page));
  to_->setValue(std::clamp(settings.to_page, settings.min_page, max_page));
  range_layout->addWidget(all_);
  range_layout->addWidget(pages_);
  range_layout->addWidget(LabelFor(QStringLiteral("&from:"), from_, range));
  range_layout->addWidget(from_);
  range_layout->addWidget(LabelFor(QStringLiteral("&to:"), to_, range));
  range_layout->addWidget(to_);
  (settings.all_pages ? all_ : pages_)->setChecked(true);
  range->setEnabled(settings.page_range_offered);
  layout->addWidget(range);
  // The page boxes accept input only while "Pages" is chosen.
  auto follow = [this] {
    from_->setEnabled(pages_->isChecked());
    to_->setEnabled(pages_->isChecked());
  };
  connect(pages_, &QRadioButton::toggled, this, follow);
  // The initial choice was made before the signal was connected, so the boxes are brought into
  // line by hand once.
  follow();

  auto* copies_group = new QGroupBox(QStringLiteral("Copies"), this);
  auto* copies_layout = new QHBoxLayout(copies_group);
  copies_ = new QSpinBox(copies_group);
  copies_->setRange(1, 999);
  // Zero or negative copies become 1; the spin box itself cuts values above 999.
  copies_->setValue(std::max(1, settings.copies));
  collate_ = new QCheckBox(QStringLiteral("C&ollate"), copies_group);
  collate_->setChecked(settings.collate);
  copies_layout->addWidget(LabelFor(QStringLiteral("Number of &copies:"), copies_, copies_group));
  copies_layout->addWidget(copies_);
  copies_layout->addWidget(collate_);
  layout->addWidget(copies_group);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(mrOk); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(mrCancel); });
  layout->addWidget(buttons);
}

PrintSettings PrintDialog::Settings() const {
  // Starting from the initial settings carries min_page, max_page and page_range_offered through
  // unchanged.
  PrintSettings settings = initial_;
  settings.printer = FromQt(printer_->currentText());
  // Without an offered range the answer is all pages, even if SelectPages() has checked the other
  // button from code.
  settings.all_pages = !settings.page_range_offered || all_->isChecked();
  // The boxes do not restrict each other, so a range entered backwards is turned round here: 4 to
  // 2 becomes 2 to 4.
  settings.from_page = std::min(from_->value(), to_->value());
  settings.to_page = std::max(from_->value(), to_->value());
  settings.copies = copies_->value();
  settings.collate = collate_->isChecked();
  return settings;
}

void PrintDialog::SelectPrinter(const std::string& name) {
  int index = printer_->findText(ToQt(name), Qt::MatchExactly);
  // An unknown name leaves the selection as it was.
  if (index >= 0) printer_->setCurrentIndex(index);
}

void PrintDialog::SelectAllPages() { all_->setChecked(true); }

void PrintDialog::SelectPages(int from_page, int to_page) {
  pages_->setChecked(true);
  // Both boxes cut the value to the document's pages: in a document of pages 1 to 3, a call with 0
  // and 9 leaves 1 and 3.
  from_->setValue(from_page);
  to_->setValue(to_page);
}

void PrintDialog::SetCopies(int copies) { copies_->setValue(copies); }

void PrintDialog::SetCollate(bool collate) { collate_->setChecked(collate); }

void PrintDialog::ClickOK() { done(mrOk); }

void PrintDialog::ClickCancel() { done(mrCancel); }

bool ExecutePrintDialog(PrintSettings& settings, QWidget* parent) {
  if (AvailablePrinters().empty()) return false;
  PrintDialog dialog(settings, parent);
  // Returning before the assignment keeps the caller's settings untouched on Cancel.
  if (RunModal(dialog) != mrOk) return false;
  settings = dialog.Settings();
  return true;
}

void ApplyPrintSettings(const PrintSettings& settings, QPrinter& printer) {
  printer.setCopyCount(settings.copies);
  printer.setCollateCopies(settings.collate);
  if (settings.all_pages) {
    printer.setPrintRange(QPrinter::AllPages);
    // 0, 0 is Qt's form for no page limits, and it clears a range that an earlier call left on the
    // same printer.
    printer.setFromTo(0, 0);
  } else {
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(settings.from_page, settings.to_page);
  }
}

}  // namespace platform
