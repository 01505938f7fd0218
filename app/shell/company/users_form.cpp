// The Security window's list, delete question and close rule.
#include "app/shell/company/users_form.h"

#include <QAction>

#include "app/shell/company/access_flags.h"
#include "platform/ui/message_box.h"

namespace kestal {

TfrmUsers::TfrmUsers(ApplicationContext& context) : ListWindow(context, "frmUsers", "Security", "Users") {
  SetColumns({Column("UserName", 0, "User")});
  SetKeyFields("UserName");
  SetEntryForm("frmUser");
  SetVisibleRows(12);
  // The users are few and plain: the list offers no printing, finding, filtering or sorting.
  for (QAction* action : findChildren<QAction*>()) {
    const QString text = action->text();
    if (text == "&Print..." || text == "&Find..." || text == "&Filter..." || text == "&Sort by") {
      action->setVisible(false);
    }
  }
  OnCloseQuery.Add([this](bool& can_close) {
    if (!can_close) return;
    if (!SecurityExitAllowed(Table())) {
      platform::MessageBox(kSecurityExitRefused, platform::MessageIcon::kError);
      can_close = false;
    }
  });
}

std::string TfrmUsers::DeleteQuestion() { return "Delete '" + Table().FieldByName("UserName").AsString() + "'?"; }

}  // namespace kestal
