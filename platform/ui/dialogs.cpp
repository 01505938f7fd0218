/*
 * Shows small modal dialogs and hands their outcome back as a bool plus output strings. The login
 * and the one-line input are Forms built here from labels and edits with a shared OK and Cancel
 * row; the folder and file choosers wrap QFileDialog. Output strings are written after the dialog
 * has ended with mrOk, so cancelling leaves the caller's values as they were. The folder copy
 * lists, filters and sorts the names first, then copies them one by one under a progress window.
 */
#include "platform/ui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QProgressDialog>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/locale/cp1252.h"
#include "platform/os/directory.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/system_paths.h"

namespace platform {
namespace {

// OK and Cancel at the bottom right of a dialog.
std::pair<Button*, Button*> AddOkCancel(Form& form) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new Button("OK", &form);
  ok->SetModalResult(mrOk);
  ok->SetDefaultButton(true);
  auto* cancel = new Button("Cancel", &form);
  cancel->SetModalResult(mrCancel);
  cancel->SetCancelButton(form);
  row->addWidget(ok);
  row->addWidget(cancel);
  form.ContentLayout()->addLayout(row);
  return {ok, cancel};
}

QString QtFilterOf(std::string_view filter) {
  QStringList parts = ToQt(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    filters << (description.contains(QLatin1Char('(')) ? description : description + " (" + patterns + ")");
  }
  return filters.join(QStringLiteral(";;"));
}

// Both masks stand for the whole folder, so a name without a dot, such as "noextension", passes
// "*.*" without being put to MatchesFileMask.
bool MatchesAll(const std::string& mask) { return mask == "*.*" || mask == "*"; }

}  // namespace

LoginDialog::LoginDialog(std::string_view database, std::string_view user_name)
    : Form("LoginDialog", FormKind::kDialog) {
  SetCaption("Database Login");
  auto* fields = new QFormLayout;
  auto* database_label = new Label(database, this);
  user_name_ = new Edit(this);
  user_name_->SetText(user_name);
  password_ = new Edit(this);
  password_->setEchoMode(QLineEdit::Password);
  auto* user_label = new Label("&User Name:", this);
  user_label->SetFocusControl(user_name_);
  auto* password_label = new Label("&Password:", this);
  password_label->SetFocusControl(password_);
  fields->addRow(new Label("Database:", this), database_label);
  fields->addRow(user_label, user_name_);
  fields->addRow(password_label, password_);
  ContentLayout()->addLayout(fields);
  std::tie(ok_, cancel_) = AddOkCancel(*this);
  // Focus goes to the password when a user name was passed in, otherwise to the user name.
  OnShow.Add([this] { (user_name_->Text().empty() ? user_name_ : password_)->setFocus(); });
}

bool ExecuteLoginDialog(std::string_view database, std::string& user_name, std::string& password) {
  LoginDialog dialog(database, user_name);
  if (dialog.ShowModal() != mrOk) return false;
  user_name = dialog.UserNameEdit().Text();
  password = dialog.PasswordEdit().Text();
  return true;
}

InputDialog::InputDialog(std::string_view caption, std::string_view prompt, std::string_view value)
    : Form("InputDialog", FormKind::kDialog) {
  SetCaption(caption);
  auto* fields = new QVBoxLayout;
  auto* label = new Label(prompt, this);
  value_ = new Edit(this);
  value_->SetText(value);
  value_->setMinimumWidth(240);
  label->SetFocusControl(value_);
  fields->addWidget(label);
  fields->addWidget(value_);
  ContentLayout()->addLayout(fields);
  AddOkCancel(*this);
  // The preset text is selected so that typing replaces it.
  OnShow.Add([this] {
    value_->setFocus();
    value_->selectAll();
  });
}

bool InputQuery(std::string_view caption, std::string_view prompt, std::string& value) {
  InputDialog dialog(caption.empty() ? std::string_view(Application::Instance().Title()) : caption, prompt, value);
  if (dialog.ShowModal() != mrOk) return false;
  value = dialog.ValueEdit().Text();
  return true;
}

bool SelectDirectory(std::string_view title, const std::string& initial_folder, std::string& folder) {
  QFileDialog dialog(nullptr, ToQt(title));
  // Set before the other properties, as Qt asks, since it decides which dialog they apply to.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!initial_folder.empty() && QDir(PathToQt(initial_folder)).exists()) dialog.setDirectory(PathToQt(initial_folder));
  if (RunModal(dialog) != mrOk) return false;
  QStringList chosen = dialog.selectedFiles();
  // With nothing selected, the folder the chooser stands in is the choice.
  QString path = chosen.isEmpty() ? dialog.directory().absolutePath() : chosen.front();
  folder = PathFromQt(QDir::cleanPath(path));
  return true;
}

bool OpenFileDialog(std::string_view title, std::string_view filter, std::string& path) {
  QFileDialog dialog(nullptr, ToQt(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QtFilterOf(filter));
  // The path is input as well as output: a file named in it is preselected.
  if (!path.empty()) dialog.selectFile(PathToQt(path));
  if (RunModal(dialog) != mrOk) return false;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  path = PathFromQt(chosen.front());
  return true;
}

bool CopyFolderFiles(const std::string& from_pattern, const std::string& to_folder, std::string_view title) {
  HourglassCursor hourglass;
  std::string folder = DirectoryOf(from_pattern);
  std::string mask = NameOf(from_pattern);
  std::vector<std::string> names;
  if (!ListFiles(folder, names)) {
    MessageBox("Cannot read the folder " + Utf8ToCp1252(folder) + ".", MessageIcon::kError);
    return false;
  }
  names.erase(
      std::remove_if(names.begin(), names.end(),
                     [&](const std::string& name) { return !MatchesAll(mask) && !MatchesFileMask(name, mask); }),
      names.end());
  // A directory listing has no order to rely on; sorting fixes the copying order, and so which
  // files are there after a stop.
  std::sort(names.begin(), names.end());
  if (!ForceDirectories(to_folder)) {
    MessageBox("Cannot create the folder " + Utf8ToCp1252(to_folder) + ".", MessageIcon::kError);
    return false;
  }

  QProgressDialog progress(QString(), QStringLiteral("Cancel"), 0, static_cast<int>(names.size()));
  progress.setWindowTitle(ToQt(title));
  // Shows the window from the first progress value on instead of after Qt's usual delay; without
  // auto-close it stays open at the maximum.
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setValue(0);
  namespace fs = std::filesystem;
  // With no matching names the loop does not run and the result is true.
  for (size_t i = 0; i < names.size(); ++i) {
    progress.setLabelText(PathToQt(names[i]));
    // With an error_code a failed copy is reported here instead of thrown, so the message can name
    // the file.
    std::error_code error;
    fs::copy_file(fs::path(folder) / names[i], fs::path(to_folder) / names[i], fs::copy_options::overwrite_existing,
                  error);
    if (error) {
      progress.hide();
      MessageBox("Cannot copy " + Utf8ToCp1252(names[i]) + ": " + error.message(), MessageIcon::kError);
      return false;
    }
    progress.setValue(static_cast<int>(i + 1));
    // The copying keeps the window's thread busy, so without this a click on Cancel would not
    // arrive. Cancel is looked at between files: a copy under way is finished first.
    QCoreApplication::processEvents();
    if (progress.wasCanceled()) return false;
  }
  return true;
}

}  // namespace platform
