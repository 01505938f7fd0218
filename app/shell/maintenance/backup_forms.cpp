// The two backup dialogs.
#include "app/shell/maintenance/backup_forms.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "app/kit/controls/dialog_buttons.h"
#include "app/shell/maintenance/company_backup.h"
#include "app/shell/maintenance/company_windows.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt_text.h"

namespace kestal {

// Builds two modal dialogs and runs the backup behind a progress window. The options dialog binds
// a radio group to the company record, so a click leaves the table in an edit state that OK posts
// and any other way of closing cancels. The backup dialog offers a default folder when shown; its
// OK checks the folder, releases other windows and hands over to BackupCompanyShowingProgress.
// That function wraps BackupCompany and moves the bar from its per-file callback. Both dialogs ask
// to be freed on closing, so their references must not be used afterwards.
BackupOptionsForm::BackupOptionsForm(cairn::TCairnTable& company_table, platform::TDataSource& company_source)
    : platform::Form("frmBackupOptions", platform::FormKind::kDialog),
      company_table_(company_table),
      choice_(new platform::DBRadioGroup("Backup on Exit", this)) {
  SetCaption("Backup Options");
  SetPosition(platform::FormPosition::kScreenCenter);
  SetSizable(false);
  choice_->SetItems({"Always", "Never", "Ask"});
  choice_->SetValues({"1", "2", "3"});
  choice_->SetColumns(3);
  choice_->SetDataSource(&company_source);
  choice_->SetDataField("BackupOnExit");
  ContentLayout()->addWidget(choice_);
  const DialogButtons buttons = AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { PostPending(); },
                                                                  .on_cancel =
                                                                      [this] {
                                                                        CancelPending();
                                                                        SetModalResult(platform::mrCancel);
                                                                      },
                                                                  .ok_closes = true});
  ok_ = buttons.ok;
  cancel_ = buttons.cancel;
  // This runs after OK as well, but PostPending has then ended the edit, so CancelPending finds
  // nothing to undo.
  OnClose.Add([this](platform::CloseAction& action) {
    CancelPending();
    action = platform::CloseAction::kFree;
  });
}

BackupOptionsForm::~BackupOptionsForm() = default;

// Without a pending edit this does nothing, so OK on an untouched dialog writes no record. The
// flush follows the post so that the choice does not wait in buffers.
void BackupOptionsForm::PostPending() {
  if (platform::IsEditing(company_table_.State())) {
    company_table_.Post();
    company_table_.FlushBuffers();
  }
}

void BackupOptionsForm::CancelPending() {
  if (platform::IsEditing(company_table_.State())) {
    company_table_.Cancel();
  }
}

const std::vector<std::string>& BackupKeptWindows() {
  static const std::vector<std::string> kept = {"frmCalendar", "frmDialer", "dmLookUps"};
  return kept;
}

BackupForm::BackupForm(OpenCompany& company, std::string weekday)
    : platform::Form("frmBackup", platform::FormKind::kDialog),
      company_(company),
      weekday_(std::move(weekday)),
      folder_(*this,
              {.label = "Backup to folder:", .browse = "&Browse...", .chooser_title = "Select folder to backup to"}) {
  SetCaption("Backup");
  SetPosition(platform::FormPosition::kScreenCenter);
  ok_ = AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { Backup(); }, .ok_closes = true}).ok;
  OnShow.Add([this] { FolderEdit().SetText(DefaultBackupFolder(company_.database_path, weekday_)); });
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

BackupForm::~BackupForm() = default;

// The field is rewritten with the checked text, so "good/" shows as "good". The check comes before
// the windows are released: a rejected folder costs the user no open window. An exception from the
// copy leaves the dialog open for another try.
void BackupForm::Backup() {
  const std::string folder =
      folder_.Checked([&](const std::string& text) { return CheckBackupFolder(text, company_.database_path); });
  FolderEdit().SetText(folder);
  ReleaseWindowsExcept(*this, BackupKeptWindows());
  BackupCompanyShowingProgress(company_, folder);
}

void BackupCompanyShowingProgress(OpenCompany& company, const std::string& to_folder) {
  platform::HourglassCursor hourglass;
  // The number of files is the copy's own: the bar moves with each file, without an end to reach.
  // The words go in the window as well as its title: a desktop may show no title bar.
  QProgressDialog progress(platform::ToQt(kBackupProgressTitle), QString(), 0, 0);
  progress.setWindowTitle(platform::ToQt(kBackupProgressTitle));
  progress.setWindowModality(Qt::ApplicationModal);
  // Qt otherwise holds a progress dialog back for a few seconds, and a short backup would finish
  // unseen.
  progress.setMinimumDuration(0);
  // Reaching the maximum must neither hide nor reset the window; it goes when the local object is
  // destroyed, on return or on an exception.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.show();
  // The copy runs on this thread, so events have to be pumped by hand here and after each file, or
  // the window would not be painted.
  QCoreApplication::processEvents();
  int copied = 0;
  BackupCompany(company, to_folder, [&](const std::string&) {
    progress.setValue(++copied);
    QCoreApplication::processEvents();
  });
}

}  // namespace kestal
