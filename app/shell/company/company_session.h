// CompanySession: the open company as the program works on it, without windows.
//
// It holds the program's one session ("mySession") and database ("myDatabase"), the open
// company's record (the company table "tblCompany", on its one row) and the users table
// ("tblUsers"), and keeps the rules over them:
//   - opening a company: a creation interrupted after it was decided is finished first; a local
//     folder must exist and hold "company.DAT"; the company table
//     opens (the first table opened starts the session and the database); a company written by
//     another version is refused; a company table whose header is damaged is repaired, and a
//     record lost by the repair comes back as "Data lost: please re-enter", fiscal year 1990; a
//     company whose tables cannot be written is told once that it is read-only;
//   - closing it: every dataset of its database closes, then the session;
//   - who works in it: a company whose users table is empty runs without login and access checks;
//     once it has a user the login asks for a name and a password (masked) until they match a
//     row exactly or the user cancels, and from then on a function opens only for a user row of
//     exactly that name whose flag is true (an empty name, a missing row, a null or false flag
//     refuse). Passwords stay stored as typed: the table's format holds them so, and other copies
//     of the program read them;
//   - edit errors: a record another user holds asks whether to try again; a record changed or
//     deleted since it was read says so and is read again; a right the user lacks, refused by the
//     database server, names the table and the right (right_refusal.h), with nothing to try
//     again; a company whose server no longer holds its session (ServerSessionLost) is handed to
//     OnServerSessionLost, which says so in its own way; any other failure shows its message.
//
// What the rules ask or tell the person working goes through Prompts: the shell answers with its
// message boxes and login dialog, tests with scripted answers. Windows of the open company are
// the shell's business: CloseCompany here closes data only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/kit/core/dataset_events.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"

namespace kestal {

inline constexpr char kApplicationVersion[] = "1.01";
// The engine's code for a damaged table header, which opening a company repairs.
inline constexpr uint16_t kHeaderCorrupt = 8961;
// The engine's codes the edit-error policy answers itself.
inline constexpr uint16_t kRecordLockFailed = 10258;
// Follows the question on a locked record: who may hold it, and until when. A posting run locks
// some tables whole (a receipt run its items) until the run ends.
inline constexpr const char* kRecordHolderWords =
    "\rAnother user is editing this record, or another copy of the program is posting and holds the whole "
    "table until its run ends.";
inline constexpr uint16_t kKeyOrRecordDeleted = 8708;

// The folder holds a company: its company table "company.DAT" (letter case ignored).
bool HasCompanyTable(const std::string& folder);

// What opening a company whose tables cannot be written says, once.
std::string ReadOnlyCompanyMessage(const std::string& folder);

class CompanySession {
 public:
  class Prompts {
   public:
    enum class Icon { kInformation, kWarning, kError };
    virtual ~Prompts() = default;
    // A message with the icon, captioned `caption` (the application title when empty).
    virtual void Tell(const std::string& message, Icon icon, const std::string& caption = {}) = 0;
    // A question with a warning icon, Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& question) = 0;
    // The login: the database's name shown, the name and password typed; false when cancelled.
    virtual bool AskLogin(const std::string& database, std::string& name, std::string& password) = 0;
    // A deletion of a user asked with OK and Cancel; true for OK.
    virtual bool AskDelete(const std::string& question) = 0;
    // The name the operating system knows the user by.
    virtual std::string SystemUserName() = 0;
  };

  // `title` captions the messages (the security ones with " Security" after it).
  CompanySession(Prompts& prompts, std::string title);
  ~CompanySession();
  CompanySession(const CompanySession&) = delete;
  CompanySession& operator=(const CompanySession&) = delete;

  cairn::TCairnSession& Session() { return *session_; }
  cairn::TCairnDatabase& Database() { return *database_; }
  cairn::TCairnTable& Company() { return *company_; }
  platform::TDataSource& CompanySource() { return company_source_; }
  cairn::TCairnTable& Users() { return *users_; }
  // The open company's folder (or remote database), as the last opening set it.
  const std::string& DatabasePath() const { return database_path_; }
  void SetDatabasePath(std::string path) { database_path_ = std::move(path); }

  // ---- The company.
  // Whether `folder` may hold a company to open: a local folder must exist and hold its company
  // table; the refusal is told (`name` names the company in the messages). Remote databases
  // pass.
  bool CanOpen(const std::string& name, const std::string& folder);
  // Opens the company in `folder`; false, told, when it is not usable. An empty company table is
  // no error (the wizard fills it).
  bool Open(const std::string& name, const std::string& folder);
  // Closes every dataset of the database, then the session.
  void Close();
  // The company is on a server that no longer holds its session (it restarted, or dropped the
  // session): nothing more reaches it until the company is opened again, with a new login.
  bool ServerSessionLost() const;
  // Told when an edit fails because the server lost the session (in place of the failure's message).
  std::function<void()> OnServerSessionLost;

  // ---- Who works in it.
  bool Login();
  bool HasAccess(std::string_view flag, std::string_view caption);
  // With users defined, at least one of them must keep the Security flag (else the refusal).
  bool SecurityExitAllowed();
  bool SecurityActive() const { return security_active_; }
  const std::string& CurrentUserName() const { return current_user_name_; }

  // ---- Edit errors (see the file comment); sets `action`.
  void EditError(platform::TDataSet& dataset, const std::exception& error, platform::TDataAction& action);

 private:
  void OpenUsers();

  Prompts& prompts_;
  std::string title_;
  std::unique_ptr<cairn::TCairnSession> session_;
  std::unique_ptr<cairn::TCairnDatabase> database_;
  std::unique_ptr<cairn::TCairnTable> company_;
  platform::TDataSource company_source_;
  std::unique_ptr<cairn::TCairnTable> users_;
  std::unique_ptr<DataSetEvents> users_guards_;
  std::string database_path_;
  bool security_active_ = false;
  std::string current_user_name_;
};

}  // namespace kestal
