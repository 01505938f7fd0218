// The two backup dialogs: the company's choice for the backup on exit, and the backup itself.
#pragma once

#include <string>

#include "app/shell/maintenance/company_use.h"
#include "app/shell/maintenance/folder_field.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace kestal {

// "Backup Options": Always, Never or Ask, stored as 1, 2, 3 in the company record's
// BackupOnExit. OK posts a pending choice; Cancel or the close box discards it.
class BackupOptionsForm : public platform::Form {
  Q_OBJECT

 public:
  // `company_source`: the data source of the company table (`dsCompany`).
  BackupOptionsForm(cairn::TCairnTable& company_table, platform::TDataSource& company_source);
  ~BackupOptionsForm() override;

  platform::DBRadioGroup& Choice() const { return *choice_; }
  platform::Button& OKButton() const { return *ok_; }
  platform::Button& CancelButton() const { return *cancel_; }

 private:
  void PostPending();
  void CancelPending();

  cairn::TCairnTable& company_table_;
  platform::DBRadioGroup* choice_;
  platform::Button* ok_;
  platform::Button* cancel_;
};

// "Backup": copies the company's tables into the folder the user confirms.
class BackupForm : public platform::Form {
  Q_OBJECT

 public:
  // `weekday`: today's full weekday name, the last part of the folder offered.
  BackupForm(OpenCompany& company, std::string weekday);
  ~BackupForm() override;

  platform::Edit& FolderEdit() const { return folder_.Edit(); }
  platform::Button& BrowseButton() const { return folder_.BrowseButton(); }
  platform::Button& OKButton() const { return *ok_; }

 private:
  // The run of OK.
  void Backup();

  OpenCompany& company_;
  std::string weekday_;
  FolderField folder_;
  platform::Button* ok_;
};

// The words of the window a backup shows while it copies, its title and its heading.
inline constexpr char kBackupProgressTitle[] = "Backing up database";

// BackupCompany while a window titled and headed kBackupProgressTitle shows the copy going on,
// stepped by each file copied; the window closes when the backup ends, however it ends. It has no
// Cancel: a backup is made whole or not at all.
void BackupCompanyShowingProgress(OpenCompany& company, const std::string& to_folder);

// The windows the backup keeps besides the main window and itself.
const std::vector<std::string>& BackupKeptWindows();

}  // namespace kestal
