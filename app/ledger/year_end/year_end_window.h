// The year-end window ("Year-End", form "frmYearEnd"): closes the company's fiscal year through
// the ledger's close (year_end_close.h) and shows how far it got.
//
// The company settings window opens it through the window registry (a dialog, shown modally). OK closes
// the year the company record names: a refusal (unposted documents of the year, no or several
// retained-earnings accounts) closes the window with Cancel and shows its message, and nothing is
// written; otherwise the next year's openings are written and the window closes with OK. Cancel
// closes with Cancel. The window frees itself when it closes.
#pragma once

#include "app/kit/core/application_context.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/form.h"

class QLabel;
class QProgressBar;

namespace kestal {

class YearEndWindow : public platform::Form {
  Q_OBJECT

 public:
  explicit YearEndWindow(ApplicationContext& context);

  // The OK button's work (see the file comment).
  void Run();

  QLabel* lblProcess = nullptr;
  QProgressBar* ProgressBar1 = nullptr;

 private:
  ApplicationContext& context_;
};

// Registers the window under "frmYearEnd".
void RegisterYearEndWindow(WindowRegistry& windows);

}  // namespace kestal
