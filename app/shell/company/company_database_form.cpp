// The company dialog's checks and steps.
#include "app/shell/company/company_database_form.h"

#include <QFileDialog>
#include <QGridLayout>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/kit/controls/dialog_buttons.h"
#include "app/schema/company_creator.h"
#include "app/shell/company/company_pickers.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_text.h"

namespace kestal {

namespace {

// Checks the two boxes of the company dialog, records the company in the settings file and then
// creates or opens its database. OK runs CheckBoxes first, and a refusal leaves it by exception
// before the list is written. An edit of an ordinary company ends with the list entry, while
// adding and the sample go on to OpenAdded and OpenSample. Those two work on the host's one
// database object, so an active session is closed before that object is pointed at another place.
constexpr const char* kDatabaseMissing =
    "The specified database does not exist on the server.\r\rThe database name must previously have been added via "
    "the Server Administration Utility.";
// Appended to both directory refusals of an edit, because that mode neither creates a folder nor
// builds tables.
constexpr const char* kNotMoved =
    "\r\rThis option will not move or create a database, but it can be used to update a company shortcut after a "
    "database has been moved.";

// Folds byte by byte for comparing names without regard to case. The lambda takes unsigned char
// because std::toupper is undefined for the negative values a plain char can hold for non-ASCII
// bytes.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Removes the folder when nothing but the engine's lock file is left in it: a sample that could
// not be made leaves no folder that looks like a place for a company.
void RemoveIfOnlyLockFileLeft(const std::filesystem::path& folder) {
  std::error_code error;
  const std::string lock_file = cairn::RequireEngine().LockFileName();
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // One entry besides the lock file is enough to keep the folder and its contents.
    if (entry.path().filename() != lock_file) return;
  }
  // A folder that could not be opened gives a loop without entries, just like an empty one; this
  // check tells the two apart before anything is removed.
  if (error) return;
  // The lock file goes first because remove deletes a directory only when it is empty. Failures
  // are dropped here, so the error that led to this cleanup stays the one reported.
  std::filesystem::remove(folder / lock_file, error);
  std::filesystem::remove(folder, error);
}

const char* CaptionOf(CompanyDialogMode mode) {
  switch (mode) {
    case CompanyDialogMode::kAdd:
      return "Add New Company";
    case CompanyDialogMode::kEdit:
      return "Edit Company";
    case CompanyDialogMode::kCreateSample:
      return "Create Sample Data";
  }
  // Reached only for a value outside the enumeration. Without a default case the compiler can warn
  // when a new mode has no caption.
  return "";
}

// The company table of `database`'s current place exists.
bool CompanyTableExists(cairn::TCairnDatabase& database) {
  // The table is found through the session and database names, so the answer concerns wherever the
  // database points now. Callers set the remote database first.
  cairn::TCairnTable company;
  company.SetSessionName(database.SessionName());
  company.SetDatabaseName(database.DatabaseName());
  company.SetTableName("Company");
  return company.Exists();
}

}  // namespace

// The number is joined on directly, so settings_dir must end with a separator: with "/s/" and
// existing folders Data1 and Data2 the result is "/s/Data3".
std::string ProposedCompanyFolder(const std::string& settings_dir) {
  for (int number = 1; number <= 999; ++number) {
    const std::string folder = settings_dir + "Data" + std::to_string(number);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return folder;
  }
  // The empty result leaves the directory box blank, and OK then asks for a directory.
  return {};
}

// A missing or unreadable folder also gives false, so CheckBoxes tests IsFolder first where an
// edit needs different messages for the two cases.
bool FolderHoldsCompany(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (Upper(entry.path().filename().string()) == "COMPANY.DAT") return true;
  }
  return false;
}

// Builds the controls, then fills them in a fixed order: the caller's values first, then the
// sample name or the proposed folder over them. listed_name_ keeps the name the dialog was opened
// with, since the box may hold another one by the time OK is pressed.
TfrmCompanyDatabase::TfrmCompanyDatabase(CompanyHost& host, CompanyDialogMode mode, std::string_view name,
                                         std::string_view database)
    : platform::Form("frmCompanyDatabase", platform::FormKind::kDialog), host_(host), mode_(mode), listed_name_(name) {
  SetCaption(CaptionOf(mode));
  auto* grid = new QGridLayout;
  auto* name_label = new platform::Label("Company Name:", this);
  name_ = new platform::Edit(this);
  name_label->SetFocusControl(name_);
  database_label_ = new platform::Label(host.RemoteMode() ? "Database Name:" : "Database Directory:", this);
  database_ = new platform::Edit(this);
  database_->ShowPaths();
  database_label_->SetFocusControl(database_);
  browse_ = new platform::Button("&Browse...", this);
  browse_->setVisible(!host.RemoteMode());
  browse_->setEnabled(!host.RemoteMode());
  browse_->OnClick = [this] {
    const QString chosen = QFileDialog::getExistingDirectory(this, "Select a directory", database_->text());
    // A cancelled chooser returns an empty string, which must not wipe the directory already
    // entered.
    if (!chosen.isEmpty()) database_->SetText(platform::PathFromQt(chosen));
    database_->setFocus();
  };
  grid->addWidget(name_label, 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(database_label_, 1, 0);
  grid->addWidget(database_, 1, 1);
  grid->addWidget(browse_, 1, 2);
  ContentLayout()->addLayout(grid);
  const DialogButtons buttons = AddOkCancelRow(*this, [this] { btnOKClick(); });
  ok_ = buttons.ok;
  cancel_ = buttons.cancel;

  name_->SetText(name);
  database_->SetText(database);
  const bool sample =
      mode == CompanyDialogMode::kCreateSample ||
      (mode == CompanyDialogMode::kEdit && Upper(std::string(name)) == Upper(std::string(kSampleCompanyName)));
  if (mode == CompanyDialogMode::kCreateSample) name_->SetText(kSampleCompanyName);
  if (sample) {
    // CheckBoxes reads this look to tell the dialog's own sample name from the same name typed by
    // the user, so without it the sample would be refused as reserved.
    name_->SetReadOnlyLook(true);
    name_->setFocusPolicy(Qt::NoFocus);
  }
  if (mode == CompanyDialogMode::kAdd && !host.RemoteMode())
    database_->SetText(ProposedCompanyFolder(host.SettingsDir()));
}

// Does not return: the exception ends the OK handler, and the checks after a call rely on that.
// Focus is set before the throw so the user lands in the box at fault.
void TfrmCompanyDatabase::Refuse(platform::Edit& box, const std::string& message) {
  box.setFocus();
  throw std::runtime_error(message);
}

bool TfrmCompanyDatabase::CheckBoxes(const std::string& name, const std::string& database) {
  const bool remote = host_.RemoteMode();
  if (name.empty()) Refuse(*name_, "Company Name must be entered");
  if (name.find('&') != std::string::npos) Refuse(*name_, "Company Name must not contain character '&'.");
  if (Upper(name) == "SAMPLE DATA" && !name_->ReadOnlyLook()) {
    Refuse(*name_, "Company Name 'Sample Data' is reserved for system generated sample data");
  }
  if (database.empty()) {
    Refuse(*database_, remote ? "Database Name must be entered" : "Database Directory must be entered");
  }
  // Counts bytes of the path: "/ab" has three and is refused, "/abc" has four and passes.
  if (!remote && database.size() < 4) Refuse(*database_, "Database Directory invalid");
  if (remote) {
    if (!host_.RemoteDatabaseExists(database)) Refuse(*database_, kDatabaseMissing);
  } else if (mode_ == CompanyDialogMode::kEdit) {
    if (!IsFolder(database)) {
      Refuse(*database_,
             std::string("The specified directory does not exist. The directory must exist and contain an existing "
                         "database.") +
                 kNotMoved);
    }
    if (!FolderHoldsCompany(database)) {
      Refuse(*database_, std::string("The specified directory does not contain an existing database.") + kNotMoved);
    }
  } else {
    if (!IsFolder(database)) {
      if (platform::MessageBox("The specified directory doesn't exist. Create it?",
                               platform::MessageIcon::kConfirmation,
                               platform::MessageButtons::kYesNo) != platform::mrYes) {
        // Ends OK with the dialog open, and neither a folder nor a list entry has been made.
        return false;
      }
      // Makes missing parent folders too. A failure throws, so the company is not listed with a
      // folder that could not be made.
      std::filesystem::create_directories(database);
    }
    // Runs after the folder exists. One just created holds no company, so the user is not asked a
    // second question.
    if (FolderHoldsCompany(database) &&
        platform::MessageBox("The specified directory already contains a database. Create a company shortcut to "
                             "it?\r\rThis would be expected if setting up multiple workstations to access a shared "
                             "database on a network.",
                             platform::MessageIcon::kConfirmation,
                             platform::MessageButtons::kYesNo) != platform::mrYes) {
      return false;
    }
  }
  return true;
}

void TfrmCompanyDatabase::btnOKClick() {
  const std::string name = name_->Text();
  const std::string database = database_->Text();
  // Two empty boxes count as Cancel. This must come before CheckBoxes, which would refuse the
  // empty name.
  if (name.empty() && database.empty()) {
    SetModalResult(platform::mrCancel);
    return;
  }
  if (!CheckBoxes(name, database)) return;

  platform::SettingsFile& settings = host_.Settings();
  const bool sample = Upper(name) == Upper(std::string(kSampleCompanyName));
  // The sample is exempt so that creating it again replaces its entry, and an edit because it
  // would be refused by its own entry. An entry with an empty value reads as not listed.
  if (!sample && mode_ != CompanyDialogMode::kEdit && !settings.ReadString(kCompaniesSection, name, "").empty()) {
    Refuse(*name_, "Company Name '" + name + "' already exists");
  }
  // Deleting comes before writing: when "Birch" is edited and keeps its name, the reverse order
  // would delete the entry just written.
  if (mode_ == CompanyDialogMode::kEdit) settings.DeleteKey(kCompaniesSection, listed_name_);
  settings.WriteString(kCompaniesSection, name, database);
  SetModalResult(platform::mrOk);

  // An edit of the sample company also reaches OpenSample. Locally nothing more happens there,
  // since CheckBoxes has required a folder that holds a company.
  if (mode_ == CompanyDialogMode::kAdd) {
    OpenAdded(name, database);
  } else if (sample) {
    OpenSample(database);
  }
}

void TfrmCompanyDatabase::OpenAdded(const std::string& name, const std::string& database) {
  // Creating tables and opening take time, so the buttons are disabled against a second press
  // meanwhile.
  ok_->setEnabled(false);
  cancel_->setEnabled(false);
  cairn::TCairnDatabase& company_database = host_.Database();
  if (host_.RemoteMode()) {
    if (host_.SessionActive()) host_.CloseCompany();
    company_database.SetRemoteDatabase(database);
    // Existence on the server can be tested only after the database points there, while a local
    // folder is examined by its files before the current company is closed.
    if (!CompanyTableExists(company_database)) CreateCompanyTables(company_database);
  } else if (!FolderHoldsCompany(database)) {
    if (host_.SessionActive()) host_.CloseCompany();
    company_database.SetDirectory(database);
    CreateCompanyTables(company_database);
  }
  OpenListedCompany(host_, name, database, this);
}

// The sample company is created only where none exists, with its rows written before it is put in
// place, and opened like any other company: the user logs in to it too, so its own users and
// rights apply.
void TfrmCompanyDatabase::OpenSample(const std::string& database) {
  cairn::TCairnDatabase& company_database = host_.Database();
  const CompanyFiller write_sample = [](cairn::TCairnDatabase& tables) { WriteSampleData(tables); };
  if (host_.RemoteMode()) {
    if (host_.SessionActive()) host_.CloseCompany();
    company_database.SetRemoteDatabase(database);
    if (!CompanyTableExists(company_database)) {
      ok_->setEnabled(false);
      cancel_->setEnabled(false);
      CreateCompanyTables(company_database, write_sample);
    }
  } else if (!FolderHoldsCompany(database)) {
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    if (host_.SessionActive()) host_.CloseCompany();
    company_database.SetDirectory(database);
    try {
      CreateCompanyTables(company_database, write_sample);
    } catch (...) {
      // CheckBoxes may have created this folder moments ago. The exception is passed on after the
      // cleanup so the user still learns why the sample failed.
      RemoveIfOnlyLockFileLeft(database);
      throw;
    }
  } else {
    // The folder already holds a company, so OK has done no more than write the list entry.
    return;
  }
  if (!host_.OpenCompany(kSampleCompanyName, database)) {
    host_.EnableModules(false);
    return;
  }
  // The login result decides directly: a refused login turns the modules off.
  host_.EnableModules(host_.Login());
}

}  // namespace kestal
