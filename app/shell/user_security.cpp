/*
 * Decides from the rows of the Users table who may enter a company and what they may use. Login
 * has to come first: with no users it turns security off, otherwise it turns it on and records the
 * name that HasAccess later checks against a flag. Everything works on one table component held by
 * reference, which must outlive this object and whose current row Login moves. The checks on
 * deleting and posting users take effect only once AttachGuards has been called.
 */
#include "app/shell/user_security.h"

#include "app/shell/company/access_flags.h"
#include "platform/dataset/db_errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_paths.h"

namespace kestal {

UserSecurity::UserSecurity(cairn::TCairnTable& users, std::string title) : users_(users), title_(std::move(title)) {}

void UserSecurity::OpenUsers() {
  if (!users_.Active()) users_.Open();
}

// Keeps at most the first 30 characters; a shorter name is returned whole.
std::string UserSecurity::GetWindowsUserName() { return platform::CurrentUserName().substr(0, 30); }

bool UserSecurity::HasAccess(std::string_view name, std::string_view caption) {
  if (!security_active_) return true;
  OpenUsers();
  // No users left (deleted since the login): the company runs without security, as at login.
  if (users_.IsEmpty()) return true;
  if (UserMayUse(users_, current_user_name_, name)) return true;
  // An empty caption falls back to the flag's own name, so the message still says what was
  // refused.
  const std::string shown = caption.empty() ? std::string(name) : std::string(caption);
  platform::MessageBox(current_user_name_ + " is not allowed access to " + shown + ".", platform::MessageIcon::kError,
                       platform::MessageButtons::kOk, {title_ + " Security"});
  return false;
}

bool UserSecurity::Login(const std::string& database_path) {
  OpenUsers();
  if (users_.IsEmpty()) {
    security_active_ = false;
    return true;
  }
  security_active_ = true;
  current_user_name_ = GetWindowsUserName();
  for (;;) {
    // Each round proposes the name entered last, at first the system user's, and starts with an
    // empty password. The loop ends only with a match or when the dialog is cancelled, which
    // returns false.
    std::string name = current_user_name_;
    std::string password;
    if (!platform::ExecuteLoginDialog(database_path, name, password)) return false;
    current_user_name_ = name;
    // The order matters: an empty name is turned down before any search, and Password is read only
    // after Locate has moved to that user's row.
    if (!name.empty() && users_.Locate("UserName", name, {}) && users_.FieldByName("Password").AsString() == password) {
      return true;
    }
    platform::MessageBox("Invalid User Name or Password.", platform::MessageIcon::kError, platform::MessageButtons::kOk,
                         {title_ + " Security"});
  }
}

// The kestal:: prefix selects the free function; the bare name would find this method instead.
bool UserSecurity::SecurityExitAllowed() {
  // The same rule the Security window closes by.
  if (kestal::SecurityExitAllowed(users_)) return true;
  platform::MessageBox(kSecurityExitRefused, platform::MessageIcon::kError, platform::MessageButtons::kOk, {title_});
  return false;
}

void UserSecurity::tblUsersBeforeDelete(platform::TDataSet& users) {
  const std::string name = users.FieldByName("UserName").AsString();
  if (platform::MessageBox("Delete '" + name + "'?", platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kOkCancel) != platform::mrOk) {
    // Simply returning would let the delete go ahead; Abort is what stops it and keeps the user.
    platform::Abort();
  }
}

void UserSecurity::tblUsersBeforePost(platform::TDataSet& users) {
  // The error is raised before the row is written, so a user without a name is not stored.
  if (users.FieldByName("UserName").AsString().empty()) platform::DatabaseError("User Name must be entered");
}

void UserSecurity::AttachGuards() {
  // Both handlers capture this object, so it must exist for as long as the table can call them.
  // Assigning them replaces handlers set earlier.
  users_.BeforeDelete = [this](platform::TDataSet& users) { tblUsersBeforeDelete(users); };
  users_.BeforePost = [this](platform::TDataSet& users) { tblUsersBeforePost(users); };
}

}  // namespace kestal
