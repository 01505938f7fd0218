// The dialogs the windows borrow from the system: the database login, the folder chooser, the
// input box, the file chooser, and the copy of a folder's files with a progress window.
//
// Each shows through RunModal, so a ModalScript answers it in tests; the login dialog and the
// input box are Forms whose controls a script's responder can fill in.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace platform {

// "Database Login": the database's name, the user name and the password (shown masked).
class LoginDialog : public Form {
  Q_OBJECT

 public:
  LoginDialog(std::string_view database, std::string_view user_name);
  Edit& UserNameEdit() const { return *user_name_; }
  Edit& PasswordEdit() const { return *password_; }
  Button& OKButton() const { return *ok_; }
  Button& CancelButton() const { return *cancel_; }

 private:
  Edit* user_name_;
  Edit* password_;
  Button* ok_;
  Button* cancel_;
};

// Shows the login dialog with the user name filled in and an empty password; true, with what
// was typed, when the user pressed OK.
bool ExecuteLoginDialog(std::string_view database, std::string& user_name, std::string& password);

// A dialog with a prompt, one edit and OK and Cancel.
class InputDialog : public Form {
  Q_OBJECT

 public:
  InputDialog(std::string_view caption, std::string_view prompt, std::string_view value);
  Edit& ValueEdit() const { return *value_; }

 private:
  Edit* value_;
};

// Shows the input dialog preset with `value` (captioned with the application's title when
// `caption` is empty, as a message box is); true, with the typed text, on OK.
bool InputQuery(std::string_view caption, std::string_view prompt, std::string& value);

// Lets the user choose a folder (file-system folders only), starting in `initial_folder`
// when it exists; true with the chosen folder (a path) on OK.
bool SelectDirectory(std::string_view title, const std::string& initial_folder, std::string& folder);

// Lets the user choose an existing file. `filter` is written "Bitmaps (*.bmp)|*.bmp", pairs of
// a description and ";"-separated patterns joined by "|"; true with the chosen file on OK.
bool OpenFileDialog(std::string_view title, std::string_view filter, std::string& path);

// Copies the files of a folder that match the pattern's last part ("/data/acme/*.*": every
// file; folders are not copied) into `to_folder`, making it and its parents when missing and
// replacing files of the same name, while a window titled `title` shows the progress and
// offers to cancel. False when a file could not be read or written (the reason shown) or the
// user cancelled; the files copied before stay.
bool CopyFolderFiles(const std::string& from_pattern, const std::string& to_folder, std::string_view title);

}  // namespace platform
