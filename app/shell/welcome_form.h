// The Welcome window, shown at start when no company was chosen yet: a look at the sample
// company, or a company of the user's own. Cancel ends the program.
#pragma once

#include "app/shell/company/company_database_form.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

class CommandTable;
class TfrmTavromel;

class TfrmWelcome : public platform::Form {
  Q_OBJECT

 public:
  TfrmWelcome(TfrmTavromel& main_window, CommandTable& commands);

  platform::RadioButton& SampleRadio() const { return *sample_; }
  platform::RadioButton& MyCompanyRadio() const { return *my_company_; }
  platform::Button& OKButton() const { return *ok_; }
  void btnOKClick();

 private:
  // Shows the company dialog in `mode`; its result.
  platform::ModalResult ShowCompanyDialog(CompanyDialogMode mode);

  TfrmTavromel& main_window_;
  CommandTable& commands_;
  platform::RadioButton* sample_;
  platform::RadioButton* my_company_;
  platform::Button* ok_;
};

// Shows the Welcome window modally (made under the hourglass) and frees it; its result.
platform::ModalResult RunWelcome(TfrmTavromel& main_window, CommandTable& commands);

}  // namespace kestal
