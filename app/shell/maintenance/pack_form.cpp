// The Pack/Repair dialog.
#include "app/shell/maintenance/pack_form.h"

#include <optional>

#include "app/kit/controls/dialog_buttons.h"
#include "app/shell/maintenance/company_tables.h"
#include "app/shell/maintenance/company_windows.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

// Sets up the dialog and runs the pack on OK: exclusive use is proved, other windows are released,
// the database's datasets are closed, and PackTables then works through kCompanyTableOrder. The
// table operations come from the caller or, when none were given, from an engine made for this one
// run. However the run ends, an attempt is made to open the company table again.
PackForm::PackForm(OpenCompany& company, TableMaintenance* maintenance)
    : platform::Form("frmPack", platform::FormKind::kDialog),
      company_(company),
      maintenance_(maintenance),
      progress_(new platform::ProgressBar(this)) {
  SetCaption("Pack/Repair Tables");
  SetPosition(platform::FormPosition::kScreenCenter);
  ContentLayout()->addWidget(new platform::Label("Compact data and re-index", this));
  progress_->SetMax(60);
  progress_->SetPosition(0);
  ContentLayout()->addWidget(progress_);
  // The dialog closes also when the run stopped with a message.
  const DialogButtons buttons = AddOkCancelRow(
      *this, OkCancelRow{.on_ok = [this] { platform::RunHandler([this] { Pack(); }); }, .ok_closes = true});
  ok_ = buttons.ok;
  cancel_ = buttons.cancel;
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

PackForm::~PackForm() = default;

void PackForm::Pack() {
  ProveExclusiveUse(company_.company_table, company_.title);
  try {
    ReleaseWindowsExcept(*this, PackKeptWindows());
  } catch (...) {
    // The guard below does not exist yet at this point, so this path has to open the table itself.
    company_.company_table.Open();
    throw;
  }
  // Opens the table on every way out of Pack, by return or by exception. Being declared before
  // `engine`, it is destroyed after it, so the table opens once the maintenance object is gone.
  // Its destructor catches the error because an exception leaving a destructor would end the
  // program.
  struct ReopenAfter {
    cairn::TCairnTable& table;
    ~ReopenAfter() {
      try {
        table.Open();
      } catch (const std::exception&) {
        // The shell finds the company closed and says so when it is next used.
      }
    }
  } reopen{company_.company_table};
  if (company_.database.Connected()) company_.database.CloseDataSets();
  repaint();
  platform::HourglassCursor hourglass;
  progress_->SetMax(60);
  progress_->SetStep(1);
  progress_->StepIt();
  // Declared outside the `if` so that the object `maintenance` points to lives until PackTables is
  // done.
  std::optional<CompanyTableMaintenance> engine;
  TableMaintenance* maintenance = maintenance_;
  if (maintenance == nullptr) maintenance = &engine.emplace(company_.database);
  const PackResult result = PackTables(*maintenance, kCompanyTableOrder, [this] { progress_->StepIt(); });
  if (!result.unmended.empty()) {
    // The company table is still closed while this message is up; the guard runs when Pack
    // returns.
    platform::MessageBox(UnmendedMessage(result.unmended), platform::MessageIcon::kError);
  }
}

}  // namespace kestal
