// "Import Data from a Previous Version": names the old company's folder, asks before it
// replaces the current data, and runs the import with a progress bar and the table in hand in
// the status bar.
#pragma once

#include "app/shell/maintenance/company_use.h"
#include "app/shell/maintenance/folder_field.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class ImportForm : public platform::Form {
  Q_OBJECT

 public:
  explicit ImportForm(OpenCompany& company);
  ~ImportForm() override;

  platform::Edit& FolderEdit() const { return folder_.Edit(); }
  platform::Button& OKButton() const { return *ok_; }
  platform::Button& CancelButton() const { return *cancel_; }
  platform::StatusBar& Status() const { return *status_; }

 private:
  // The run of OK.
  void Import();

  OpenCompany& company_;
  FolderField folder_;
  platform::Button* ok_;
  platform::Button* cancel_;
  platform::StatusBar* status_;
};

}  // namespace kestal
