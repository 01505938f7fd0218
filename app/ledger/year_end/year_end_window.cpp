/*
 * Puts a label, a progress bar and an OK button in front of CloseYear. Run takes the year from the
 * company record and hands over callbacks that move the label and the bar. The close runs inside
 * the button's handler, and its outcome becomes the modal result: OK on return, Cancel on an
 * exception.
 */
#include "app/ledger/year_end/year_end_window.h"

#include <QLabel>
#include <QProgressBar>
#include <optional>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/ledger/year_end_close.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt_text.h"

namespace kestal {

YearEndWindow::YearEndWindow(ApplicationContext& context)
    : platform::Form("frmYearEnd", platform::FormKind::kDialog), context_(context) {
  SetCaption("Year-End");
  lblProcess = new QLabel(this);
  ProgressBar1 = new QProgressBar(this);
  // Qt draws a range of 0 to 0 as a busy indicator, so 0 to 1 gives an empty bar instead.
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  ContentLayout()->addWidget(lblProcess);
  ContentLayout()->addWidget(ProgressBar1);
  AddOkCancelRow(*this, [this] { Run(); });
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

void YearEndWindow::Run() {
  const platform::TField& fiscal_year = context_.Company().FieldByName("FiscalYear");
  // A fiscal year that is null is passed on as year 0.
  const int32_t year = fiscal_year.IsNull() ? 0 : fiscal_year.AsInteger();
  // The hourglass shows while the openings are written, not over the lock prompt or a refusal.
  std::optional<platform::HourglassCursor> hourglass;
  YearEndProgress progress;
  progress.stage = [this](const std::string& stage) {
    lblProcess->setText(platform::ToQt(stage));
    // Draws the text at once, since the event loop does not get its turn while the close runs in
    // this handler.
    lblProcess->repaint();
  };
  progress.start = [this, &hourglass](int rows) {
    // The cursor object lives in Run's own variable, so it goes away when Run ends, by an
    // exception too.
    hourglass.emplace();
    ProgressBar1->setRange(0, rows);
    ProgressBar1->setValue(0);
  };
  progress.step = [this] { ProgressBar1->setValue(ProgressBar1->value() + 1); };
  try {
    CloseYear(context_.Database(), year, AskRetry, progress);
  } catch (...) {
    // Refused, or the lock was not had: nothing is written and the caller goes no further.
    SetModalResult(platform::mrCancel);
    // Rethrown so that the handler around Run can show the message.
    throw;
  }
  SetModalResult(platform::mrOk);
}

void RegisterYearEndWindow(WindowRegistry& windows) { windows.AddDialog<YearEndWindow>("frmYearEnd"); }

}  // namespace kestal
