// Who works in the open company and what they may open: the login against the company's Users
// table, the access check every module command makes, and the guards that keep the user list
// usable.
//
// A company whose Users table is empty runs without login and without access checks. Once it
// has a user, the login asks for a name and a password (masked) until they match a row or the
// user cancels; from then on every command needs its flag on the logged-in user's row. The check
// fails closed: with security active, an empty or unknown user name, a missing row or a flag
// that is false or null open nothing. Passwords stay stored as typed and compared exactly: the
// company's table format holds them so, and other copies of the program read them.
#pragma once

#include <string>
#include <string_view>

#include "engine/components/cairn_table.h"

namespace kestal {

class UserSecurity {
 public:
  // `users` is the main window's users table ("Users.DAT"); `title` captions the messages.
  UserSecurity(cairn::TCairnTable& users, std::string title);

  bool SecurityActive() const { return security_active_; }
  const std::string& CurrentUserName() const { return current_user_name_; }

  // Whether the logged-in user has the flag `name`; a refusal says so, naming `caption` (or
  // the flag when `caption` is empty).
  bool HasAccess(std::string_view name, std::string_view caption);
  // Logs into the open company at `database_path`; false when the user cancelled.
  bool Login(const std::string& database_path);
  // With users defined, at least one of them must keep the Security flag.
  bool SecurityExitAllowed();
  // The users table's BeforeDelete: asks before a user goes (EAbort on anything but OK).
  void tblUsersBeforeDelete(platform::TDataSet& users);
  // The users table's BeforePost: a user row needs a name.
  void tblUsersBeforePost(platform::TDataSet& users);
  // Hooks both guards onto the users table.
  void AttachGuards();

  // The name the operating system knows the user by, at most 30 characters.
  static std::string GetWindowsUserName();

 private:
  void OpenUsers();

  cairn::TCairnTable& users_;
  std::string title_;
  bool security_active_ = false;
  std::string current_user_name_;
};

}  // namespace kestal
