// The Pack/Repair dialog: OK repairs and then optimises every table of the open company, with a
// progress bar, once nobody else uses the company and no other window of this program is open.
#pragma once

#include "app/shell/maintenance/company_pack.h"
#include "app/shell/maintenance/company_use.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class PackForm : public platform::Form {
  Q_OBJECT

 public:
  // `maintenance`: the table operations (the engine's when null).
  explicit PackForm(OpenCompany& company, TableMaintenance* maintenance = nullptr);
  ~PackForm() override;

  platform::ProgressBar& Progress() const { return *progress_; }
  platform::Button& OKButton() const { return *ok_; }
  platform::Button& CancelButton() const { return *cancel_; }

 private:
  // The run of the OK button.
  void Pack();

  OpenCompany& company_;
  TableMaintenance* maintenance_;
  platform::ProgressBar* progress_;
  platform::Button* ok_;
  platform::Button* cancel_;
};

}  // namespace kestal
