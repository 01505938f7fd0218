// The print dialog: which printer, which pages, how many copies and whether they are collated.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;
class QPrinter;

namespace platform {

struct PrintSettings {
  std::string printer{};  // a name of AvailablePrinters(); empty: the default printer
  // The pages the document has; the range is offered only when page_range_offered is set.
  int min_page = 1;
  int max_page = 1;
  bool page_range_offered = true;
  bool all_pages = true;
  int from_page = 1;
  int to_page = 1;
  int copies = 1;
  bool collate = false;
};

class PrintDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PrintDialog(const PrintSettings& settings, QWidget* parent = nullptr);

  // What the dialog shows now. The range is clamped to min_page .. max_page, from <= to.
  PrintSettings Settings() const;

  // The user's choices, for scripts as for the keyboard.
  void SelectPrinter(const std::string& name);
  void SelectAllPages();
  void SelectPages(int from_page, int to_page);
  void SetCopies(int copies);
  void SetCollate(bool collate);
  // Presses "OK" or "Cancel".
  void ClickOK();
  void ClickCancel();

 private:
  PrintSettings initial_;
  QComboBox* printer_ = nullptr;
  QRadioButton* all_ = nullptr;
  QRadioButton* pages_ = nullptr;
  QSpinBox* from_ = nullptr;
  QSpinBox* to_ = nullptr;
  QSpinBox* copies_ = nullptr;
  QCheckBox* collate_ = nullptr;
};

// Shows the print dialog preset with `settings`; true, with the choices in `settings`, when
// the user pressed OK. With no printer at all the dialog is not shown and the answer is false.
bool ExecutePrintDialog(PrintSettings& settings, QWidget* parent = nullptr);

// Gives a printer the copies, collation and page range of the settings.
void ApplyPrintSettings(const PrintSettings& settings, QPrinter& printer);

}  // namespace platform
