/*
 * Opens a company's database, repairs its company table when the header is damaged, and decides
 * who may use a function and how a failed edit ends. CanOpen checks the folder and Open does not
 * repeat that check, so a caller that needs it asks CanOpen first. Login sets the security state
 * and user name that HasAccess reads later, and both open the users table on first need. Session,
 * database and tables are tied together by name, and whatever is asked or told goes through
 * Prompts.
 */
#include "app/shell/company/company_session.h"

#include <algorithm>
#include <filesystem>

#include "app/kit/core/right_refusal.h"
#include "app/schema/company_work.h"
#include "app/shell/company/access_flags.h"
#include "engine/components/component.h"
#include "engine/core/values/engine_error.h"
#include "platform/dataset/db_errors.h"
#include "platform/os/abort.h"

namespace kestal {

namespace {

// The tables and the database find their session and database by these names, so the constructor
// and CompanyTable must use the same two.
constexpr char kSessionName[] = "mySession";
constexpr char kDatabaseName[] = "myDatabase";

// Taking an error_code makes a path that cannot be examined count as missing instead of throwing.
bool FolderExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// The heading of the open-company messages.
std::string OpeningHeading(const std::string& name, const std::string& folder) {
  if (name.empty()) return "Error opening database '" + folder + "'...";
  return "Error opening company '" + name + "', database '" + folder + "'...";
}

// The component's own name ("tblAPInv"), which the edit-error messages name, not the table's.
std::string ComponentName(platform::TDataSet& dataset) {
  // A dataset that is not a component has no such name, and the messages then show an empty one.
  if (auto* component = dynamic_cast<cairn::TComponent*>(&dataset)) return component->Name();
  return {};
}

// Only names the table and where it belongs; opening it is left to the caller.
std::unique_ptr<cairn::TCairnTable> CompanyTable(const char* component, const char* table) {
  auto made = std::make_unique<cairn::TCairnTable>();
  made->SetName(component);
  made->SetSessionName(kSessionName);
  made->SetDatabaseName(kDatabaseName);
  made->SetTableName(table);
  return made;
}

}  // namespace

bool HasCompanyTable(const std::string& folder) {
  std::error_code error;
  // A folder that cannot be opened gives an empty range, so the answer is false and not an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which letters outside ASCII can have. "Company.DAT" becomes "company.dat" and matches below.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A directory that happens to bear the table's name does not count.
    if (name == "company.dat" && entry.is_regular_file(error)) return true;
  }
  return false;
}

std::string ReadOnlyCompanyMessage(const std::string& folder) {
  return "The company in '" + folder +
         "' is read-only.\r\rIt can be looked at and printed, but nothing can be changed or posted in it.";
}

// Wires the components together without opening any of them: the company table waits for Open, the
// users table for OpenUsers.
CompanySession::CompanySession(Prompts& prompts, std::string title)
    : prompts_(prompts),
      title_(std::move(title)),
      session_(std::make_unique<cairn::TCairnSession>()),
      database_(std::make_unique<cairn::TCairnDatabase>()),
      company_(CompanyTable("tblCompany", "Company.DAT")),
      users_(CompanyTable("tblUsers", "Users.DAT")) {
  session_->SetSessionName(kSessionName);
  database_->SetDatabaseName(kDatabaseName);
  database_->SetSessionName(kSessionName);
  company_source_.SetDataSet(company_.get());
  users_guards_ = std::make_unique<DataSetEvents>(*users_);
  // The guards sit on the table itself, so they hold for whichever window deletes or posts a user.
  // Without an OK the deletion is aborted and the row stays.
  users_guards_->BeforeDelete.Add([this](platform::TDataSet& users) {
    if (!prompts_.AskDelete("Delete '" + users.FieldByName("UserName").AsString() + "'?")) platform::Abort();
  });
  // Login turns down an empty name, so a row without one could never be used to log in.
  users_guards_->BeforePost.Add([](platform::TDataSet& users) {
    if (users.FieldByName("UserName").AsString().empty()) platform::DatabaseError("User Name must be entered");
  });
}

// Takes things apart from the outside in: the guards and the data source let go of the tables
// first, then the tables close, then the database and last the session they run in.
CompanySession::~CompanySession() {
  users_guards_.reset();
  company_source_.SetDataSet(nullptr);
  users_->Close();
  company_->Close();
  if (database_->Connected()) database_->Close();
  session_->Close();
}

bool CompanySession::CanOpen(const std::string& name, const std::string& folder) {
  const Prompts::Icon error_icon = Prompts::Icon::kError;
  // The folder rules concern local sessions only. For a remote one `folder` names a database and
  // not a directory, so it passes here and a failure shows in Open.
  if (session_->SessionType() == cairn::stLocal) {
    if (!FolderExists(folder)) {
      prompts_.Tell(OpeningHeading(name, folder) + "\rThe specified directory does not exist.", error_icon, title_);
      return false;
    }
    // A creation that was decided before it was interrupted is finished here, so its folder
    // holds the company table from now on.
    CleanUpCompanyFolder(session_->SessionName(), folder);
    if (!HasCompanyTable(folder)) {
      prompts_.Tell(OpeningHeading(name, folder) + "\rThe specified directory does not contain a database.", error_icon,
                    title_);
      return false;
    }
  }
  return true;
}

// The first try block ends in one of three ways: opened, refused with a message, or a damaged
// header. Only the last runs on into the second block, which repairs the table and opens it again.
bool CompanySession::Open(const std::string& name, const std::string& folder) {
  const Prompts::Icon error_icon = Prompts::Icon::kError;
  try {
    // Set before anything can fail, because the error messages below read the path from here; it
    // therefore stays set after a failed opening too.
    database_path_ = folder;
    if (session_->SessionType() == cairn::stRemote) {
      database_->SetRemoteDatabase(folder);
    } else {
      database_->SetDirectory(folder);
    }
    company_->Open();
    // An empty table has no version to compare and passes, as the wizard still has to fill it.
    // Otherwise the text must equal kApplicationVersion exactly, so "1.0" is refused as well as
    // "1.02".
    if (!company_->IsEmpty() && company_->FieldByName("ApplicationVersion").AsString() != kApplicationVersion) {
      prompts_.Tell("Database '" + database_path_ +
                        "' was created by a previous version...\r\rData entered to a previous version must be "
                        "imported so as to be compatible with the new version.\rPlease see readme.txt for "
                        "instructions.",
                    error_icon, title_);
      return false;
    }
    if (company_->ReadOnly()) {
      // Told once, here: every change would otherwise fail on its own, table after table.
      prompts_.Tell(ReadOnlyCompanyMessage(database_path_), Prompts::Icon::kWarning, title_);
    }
    return true;
  } catch (const cairn::ECairnEngineError& error) {
    // Any other engine error is final and is told without a repair.
    if (error.Code() != kHeaderCorrupt) {
      prompts_.Tell(OpeningHeading(name, database_path_) + "\r\r" + error.what(), error_icon, title_);
      return false;
    }
    // There is no return here: after this message control goes on to the repair below.
    prompts_.Tell(
        OpeningHeading(name, database_path_) + "\r\r" + error.what() + "\r\rThe program will now attempt to repair it.",
        Prompts::Icon::kWarning, title_);
  } catch (const std::exception& error) {
    prompts_.Tell(OpeningHeading(name, database_path_) + "\r\r" + error.what(), error_icon, title_);
    return false;
  }
  try {
    // The table is closed for the repair and opened anew, so what is read next comes from the
    // repaired file.
    company_->Close();
    company_->RepairTable(false);
    company_->Open();
    if (company_->IsEmpty()) {
      // The company record was lost: it comes back under a name that asks for the real one,
      // with the version this program opens.
      company_->Append();
      company_->FieldByName("CompanyName").SetAsString("Data lost: please re-enter");
      company_->FieldByName("FiscalYear").SetAsInteger(1990);
      company_->FieldByName("ApplicationVersion").SetAsString(kApplicationVersion);
      company_->Post();
      company_->Refresh();
    }
    return true;
  } catch (const std::exception& error) {
    prompts_.Tell(OpeningHeading(name, database_path_) + "\r\r" + error.what(), error_icon, title_);
    return false;
  }
}

void CompanySession::Close() {
  // The program keeps one database, so index 0 reaches it; the count is checked first because the
  // session may have none.
  if (session_->GetDatabaseCount() > 0) session_->GetDatabase(0).CloseDataSets();
  session_->Close();
}

// Before the engine session exists nothing can have been lost, so a null session answers false.
bool CompanySession::ServerSessionLost() const {
  const cairn::TDataSession* engine_session = session_->EngineSession();
  return engine_session != nullptr && engine_session->ServerSessionLost();
}

// Can be called at any time: a table that is already open is left as it is.
void CompanySession::OpenUsers() {
  if (!users_->Active()) users_->Open();
}

// `flag` is the name of the right looked up in the user's row, and `caption` is only what the
// refusal calls the function; when it is empty the flag's name is shown.
bool CompanySession::HasAccess(std::string_view flag, std::string_view caption) {
  if (!security_active_) return true;
  OpenUsers();
  // No users left (deleted since the login): the company runs without security, as at login.
  if (users_->IsEmpty()) return true;
  if (UserMayUse(*users_, current_user_name_, flag)) return true;
  const std::string shown = caption.empty() ? std::string(flag) : std::string(caption);
  prompts_.Tell(current_user_name_ + " is not allowed access to " + shown + ".", Prompts::Icon::kError,
                title_ + " Security");
  return false;
}

// Asks as often as needed, with no limit on tries, until a row matches or the user cancels. Only a
// company without users gets in unasked.
bool CompanySession::Login() {
  OpenUsers();
  if (users_->IsEmpty()) {
    // Cleared explicitly, since a company opened earlier with the same object may have had users.
    security_active_ = false;
    return true;
  }
  security_active_ = true;
  // The system's name is only the first suggestion, cut to 30 characters: one of 35 loses its last
  // five, a shorter one stays whole.
  current_user_name_ = prompts_.SystemUserName().substr(0, 30);
  for (;;) {
    // The prompt works on copies. The name tried last becomes the next suggestion, while the
    // password starts empty on every round.
    std::string name = current_user_name_;
    std::string password;
    if (!prompts_.AskLogin(database_path_, name, password)) return false;
    current_user_name_ = name;
    // The order matters: Locate moves the table to the user's row, and only then does the Password
    // field belong to that user.
    if (!name.empty() && users_->Locate("UserName", name, {}) &&
        users_->FieldByName("Password").AsString() == password) {
      return true;
    }
    prompts_.Tell("Invalid User Name or Password.", Prompts::Icon::kError, title_ + " Security");
  }
}

// The call names the namespace because inside the class the plain name finds this method, which
// takes no table.
bool CompanySession::SecurityExitAllowed() {
  // The same rule the Security window closes by.
  if (kestal::SecurityExitAllowed(*users_)) return true;
  prompts_.Tell(kSecurityExitRefused, Prompts::Icon::kError, title_);
  return false;
}

void CompanySession::EditError(platform::TDataSet& dataset, const std::exception& error,
                               platform::TDataAction& action) {
  // Abort is the default for every path; only a Yes to the question about a locked record changes
  // it to a retry.
  action = platform::daAbort;
  // Asked first, because once the session is lost the other answers no longer help. Without a
  // handler set, the error is treated like any other below.
  if (ServerSessionLost() && OnServerSessionLost) {
    OnServerSessionLost();
    return;
  }
  const auto* engine_error = dynamic_cast<const cairn::ECairnEngineError*>(&error);
  const std::string name = ComponentName(dataset);
  if (engine_error != nullptr && engine_error->Code() == kRecordLockFailed) {
    if (prompts_.AskYesNo("The '" + name +
                          "' record you are trying to edit or delete is currently locked. Do you want to try again?" +
                          kRecordHolderWords)) {
      action = platform::daRetry;
    }
    return;
  }
  if (IsRightRefusal(error)) {
    // Nothing to try again: the server will not let this user change the table.
    const auto* table = dynamic_cast<const cairn::TCairnTable*>(&dataset);
    // A dataset that is not an engine table passes an empty table name to the text.
    prompts_.Tell(RightRefusalText(engine_error->Context(), RefusedDoing::kChange,
                                   table != nullptr ? table->TableName() : std::string()),
                  Prompts::Icon::kError);
    return;
  }
  if (engine_error != nullptr && engine_error->Code() == kKeyOrRecordDeleted) {
    prompts_.Tell("A record you are trying to edit or delete on '" + name +
                      "' has been changed or deleted since last retrieved.\rData will now be refreshed.",
                  Prompts::Icon::kWarning);
    // The action stays daAbort, so the failed edit is not repeated over the newly read data; the
    // user starts again from there.
    dataset.Refresh();
    return;
  }
  prompts_.Tell(error.what(), Prompts::Icon::kError);
}

}  // namespace kestal
