/*
 * Offers the sample company or one of the user's own and carries out the choice on the main
 * window. RunWelcome builds the window and waits in ShowModal; the OK button runs btnOKClick,
 * which reads the radio buttons and opens or creates a company. It sets mrOk only on success, so a
 * cancelled dialog or login leaves the window without a result.
 */
#include "app/shell/welcome_form.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/core/command_table.h"
#include "app/shell/about_form.h"
#include "app/shell/main_form.h"
#include "app/shell/shell_windows.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

TfrmWelcome::TfrmWelcome(TfrmTavromel& main_window, CommandTable& commands)
    : Form("frmWelcome", platform::FormKind::kDialog), main_window_(main_window), commands_(commands) {
  SetCaption("Welcome to " + platform::Application::Instance().Title());
  auto* heading = new QVBoxLayout;
  AddProductHeading(*this, *heading);
  sample_ = new platform::RadioButton("Let's look at a sample company first", this);
  sample_->SetChecked(true);
  my_company_ = new platform::RadioButton("Set up my own company", this);
  heading->addWidget(sample_);
  heading->addWidget(my_company_);
  ContentLayout()->addLayout(heading);
  ok_ = AddOkCancelRow(*this, [this] { btnOKClick(); }).ok;
}

platform::ModalResult RunWelcome(TfrmTavromel& main_window, CommandTable& commands) {
  // Turns null if the window is destroyed while ShowModal runs, which makes the delete below
  // harmless.
  QPointer<TfrmWelcome> welcome;
  {
    // The block ends the hourglass before the modal loop starts, so the cursor covers only the
    // construction.
    platform::HourglassCursor hourglass;
    welcome = new TfrmWelcome(main_window, commands);
  }
  const platform::ModalResult result = welcome->ShowModal();
  delete welcome.data();
  return result;
}

platform::ModalResult TfrmWelcome::ShowCompanyDialog(CompanyDialogMode mode) {
  QPointer<platform::Form> dialog;
  {
    platform::HourglassCursor hourglass;
    dialog = &MakeCompanyDialog(main_window_, mode);
  }
  const platform::ModalResult result = dialog->ShowModal();
  // The result is already copied, and a dialog destroyed during ShowModal is not released again.
  if (dialog) dialog->Release();
  return result;
}

void TfrmWelcome::btnOKClick() {
  if (my_company_->Checked()) {
    if (ShowCompanyDialog(CompanyDialogMode::kAdd) == platform::mrOk) {
      main_window_.BuildCompanyMenu();
      SetModalResult(platform::mrOk);
    }
    // Returns even after a cancelled dialog, so this choice never falls through to the sample.
    return;
  }
  const std::string folder = main_window_.Settings().CompanyFolder(kSampleCompanyName);
  // A remembered folder without a company table counts as no sample, and the sample is created
  // below.
  if (!folder.empty() && HasCompanyTable(folder)) {
    // Login runs only once the company is open, since it checks that company's users.
    if (main_window_.OpenCompany(std::string(kSampleCompanyName), folder) && main_window_.Login()) {
      main_window_.EnableModules(true);
      SetModalResult(platform::mrOk);
    }
    return;
  }
  // The dialog reports OK once the company is listed; only an open company ends the Welcome window
  // (a sample that could not be written leaves none).
  if (ShowCompanyDialog(CompanyDialogMode::kCreateSample) == platform::mrOk &&
      main_window_.Company().Company().Active()) {
    main_window_.BuildCompanyMenu();
    SetModalResult(platform::mrOk);
  }
}

}  // namespace kestal
