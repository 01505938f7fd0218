// The User window: one user's name, password and access flags, on eight pages. Made for one user
// and freed when it closes; several may be open at once.
//
// The password is shown masked; typing into its edit sets it. It is stored as the `Users` table
// holds it, which the login compares with and which other copies of the program read.
#pragma once

#include <string_view>
#include <vector>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/entry/entry_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

class QTabWidget;

namespace kestal {

class TfrmUser : public EntryWindow {
  Q_OBJECT

 public:
  explicit TfrmUser(ApplicationContext& context);

  platform::DBEdit& UserNameEdit() { return *user_name_; }
  platform::DBEdit& PasswordEdit() { return *password_; }
  QTabWidget& Pages() { return *pages_; }
  // The check box of a flag, by its field; nullptr for no flag.
  platform::DBCheckBox* FlagBox(std::string_view field);
  // The "&All" and "&None" buttons of a page (0 to 7).
  platform::Button& AllButton(int page) { return *all_[page]; }
  platform::Button& NoneButton(int page) { return *none_[page]; }
  platform::Button& OkButton() { return *buttons_.ok; }
  platform::Button& CancelButton() { return *buttons_.cancel; }

 private:
  void SetPageFlags(std::string_view page, bool allowed);
  void ShowCaption();

  platform::DBEdit* user_name_ = nullptr;
  platform::DBEdit* password_ = nullptr;
  QTabWidget* pages_ = nullptr;
  std::vector<std::pair<std::string_view, platform::DBCheckBox*>> flags_;
  std::vector<platform::Button*> all_, none_;
  DialogButtons buttons_;
};

}  // namespace kestal
