// The import dialog.
#include "app/shell/maintenance/import_form.h"

#include "app/kit/controls/dialog_buttons.h"
#include "app/shell/maintenance/company_import.h"
#include "app/shell/maintenance/company_windows.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"

namespace kestal {

// Builds the dialog and, on OK, takes the import through a fixed order: check the folder, ask for
// consent, prove exclusive use, release other windows, then call ImportCompany. An exception or a
// refusal at one step keeps the later ones from running. During the run ImportCompany reports
// through ImportEvents, whose handlers move the progress bar, name the table in hand and show
// warnings.
ImportForm::ImportForm(OpenCompany& company)
    : platform::Form("frmImport", platform::FormKind::kDialog),
      company_(company),
      folder_(
          *this,
          {.label = "Folder containing old database:", .browse = "Browse...", .chooser_title = "Select a directory"}),
      status_(new platform::StatusBar(this)) {
  SetCaption("Import Data from a Previous Version");
  SetPosition(platform::FormPosition::kScreenCenter);
  // The folder's label and row are already in the layout, added while `folder_` was initialised,
  // so this label comes below them.
  ContentLayout()->addWidget(new platform::Label("Example: ", this));
  const DialogButtons buttons = AddOkCancelRow(*this, [this] { Import(); });
  ok_ = buttons.ok;
  cancel_ = buttons.cancel;
  status_->AddPanel(165);
  status_->AddPanel(50);
  ContentLayout()->addWidget(status_);
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

ImportForm::~ImportForm() = default;

void ImportForm::Import() {
  const std::string folder = FolderEdit().Text();
  folder_.Checked([&](const std::string& text) { CheckImportFolder(company_.session, text, company_.database_path); });
  const platform::ModalResult answer = platform::MessageBox(
      "This will delete current data and import old data...\rDo you want to continue?", platform::MessageIcon::kWarning,
      platform::MessageButtons::kOkCancel, {.caption = company_.title, .default_button = platform::mrCancel});
  if (answer != platform::mrOk) {
    SetModalResult(platform::mrCancel);
    return;
  }
  ProveExclusiveUse(company_.company_table, company_.title);
  try {
    ReleaseWindowsExcept(*this, {"frmCalendar", "frmDialer", "frmPreview", "dmLookUps"});
  } catch (...) {
    // A window that stops the run must not leave the company table closed, so it is opened again
    // before the error travels on.
    company_.company_table.Open();
    throw;
  }
  ok_->setEnabled(false);
  cancel_->setEnabled(false);
  platform::HourglassCursor hourglass;
  platform::ProgressBar& progress = status_->PanelProgressBar(0);
  progress.SetMax(59);
  progress.SetStep(1);
  progress.SetPosition(0);
  ImportEvents::Phase phase = ImportEvents::Phase::kEmptying;
  // The handlers refer to locals of this call, so `events` must not be used after Import returns.
  ImportEvents events;
  events.table = [&](ImportEvents::Phase now, const std::string& table) {
    // The bar counts finished tables, so a step is due when the next table is announced. The first
    // "Deleting" finds the panel empty and leaves the bar at 0, the second moves it to 1; the
    // first "Importing" sets it back to 0.
    if (now != phase)
      progress.SetPosition(0);
    else if (!status_->PanelText(1).empty())
      progress.StepIt();
    phase = now;
    status_->SetPanelText(1, (now == ImportEvents::Phase::kEmptying ? "Deleting " : "Importing ") + table);
    repaint();
  };
  events.warning = [this](const std::string& text) {
    platform::MessageBox(text, platform::MessageIcon::kWarning, platform::MessageButtons::kOk,
                         {.caption = company_.title});
  };
  // The dialog closes after the run, also when an error stopped it (its message shown first).
  platform::RunHandler([&] { ImportCompany(company_, folder, events); });
  // No further table is announced after the last one, so its step is made here.
  progress.StepIt();
  SetModalResult(platform::mrOk);
}

}  // namespace kestal
