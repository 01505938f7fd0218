#include "engine/server/sessions/server_session.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/database/data_directory.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"

namespace cairn {
namespace {

// The folder and whatever is in it; links inside are removed, never followed.
void RemovePrivateFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error) throw std::runtime_error("The session's private folder " + folder + " cannot be removed");
}

}  // namespace

TServerSession::TServerSession(int32_t id, TDataEngine& engine, TConfiguration& configuration, size_t maxHandles)
    : TBaseSession(id), engine_(engine), configuration_(configuration), handles_(maxHandles) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::absolute(configuration_.TemporaryDirectory(), error);
  const std::string parent = error ? configuration_.TemporaryDirectory() : temporary.string();
  private_folder_ = platform::MakePrivateTempDir(parent, "cairnsrv-");
  if (private_folder_.empty()) {
    throw std::runtime_error("The session's private folder cannot be made in " + parent + " (system error " +
                             std::to_string(platform::LastOSError()) + ")");
  }
  engine_session_ = dynamic_cast<TDataSession*>(engine_.Sessions().CreateSession());
  if (engine_session_ == nullptr) {
    RemovePrivateFolder(std::exchange(private_folder_, {}));
    throw std::runtime_error("No engine sessions are available in this program");
  }
  engine_session_->SetPrivateDir(private_folder_);
  engine_session_->SessionName = '_' + std::to_string(id);
  engine_session_->SetPasswordHook(
      {this, [](void* data) { return static_cast<TServerSession*>(data)->AskClientPassword(); }});
  // The statements the client runs meet the check its requests meet, with this session's user.
  engine_session_->SetRightsCheckHook(
      {this, [](void* data, const TDataDirectory& database, RightsNeed need, std::string_view table) {
         static_cast<TServerSession*>(data)->CheckRights(database, need, table);
       }});
}

TServerSession::~TServerSession() {
  try {
    Free();
  } catch (...) {
    // Freed by the list, which logs a failure; a destructor has no one to tell.
  }
}

void TServerSession::Free() {
  // The folder goes last, after the engine session closed what it had open in it, and also when
  // that failed.
  WithRelease(
      [this] {
        handles_.Clear();
        TDataSession* freed = std::exchange(engine_session_, nullptr);
        if (freed != nullptr) engine_.Sessions().FreeSession(freed);
      },
      [this] {
        if (!private_folder_.empty()) RemovePrivateFolder(std::exchange(private_folder_, {}));
      });
}

void TServerSession::GiveBackTransactions() {
  std::vector<ServedDatabase*> databases;
  for (ServedObject* object : handles_.ObjectsOf(HandleKind::kDatabase)) {
    databases.push_back(static_cast<ServedDatabase*>(object));
  }
  // Every handle of a database in a transaction learns of it before the rollback ends it; handles
  // may share one database.
  for (ServedDatabase* database : databases) {
    if (!database->Database().InTransaction() || database->transaction_lost) continue;
    database->transaction_lost = true;
    ++lost_transactions_;
  }
  for (ServedDatabase* database : databases) database->Database().Rollback();
}

void TServerSession::CheckTransactionKept(const TDataDirectory& database, bool rollingBack) {
  if (lost_transactions_ == 0) return;
  bool lost = false;
  for (ServedObject* object : handles_.ObjectsOf(HandleKind::kDatabase)) {
    auto& served = static_cast<ServedDatabase&>(*object);
    if (&served.Database() != &database || !served.transaction_lost) continue;
    lost = true;
    if (!rollingBack) continue;
    served.transaction_lost = false;
    --lost_transactions_;
  }
  if (lost && !rollingBack) {
    engine_.Errors().RaiseError(CAIRN_REMOTECOMMLOST, {.user = user_name_, .database = database.GetName()});
  }
}

std::string TServerSession::MemoryDirectory() const {
  return IncludeTrailingPathDelimiter(std::string(kMemoryDatabaseName) + kPathDelimiterChar + std::to_string(id_));
}

std::string TServerSession::DatabaseDirectory(std::string_view database) const {
  std::string directory;
  if (!configuration_.GetDatabaseDirectory(user_name_, database, directory)) {
    engine_.Errors().RaiseError(CAIRN_REMOTENODB, {.user = user_name_, .database = database});
  }
  return directory;
}

int32_t TServerSession::DatabaseRights(std::string_view database) const {
  if (IsMemoryDatabase(database)) return kAllRights;
  return configuration_.GetDatabaseRights(user_name_, database);
}

int32_t TServerSession::DatabaseRights(const TDataDirectory& database) const {
  return DatabaseRights(database.GivenName());
}

void TServerSession::CheckRights(std::string_view database, RightsNeed need, std::string_view table) const {
  const int32_t rights = DatabaseRights(database);
  if (need.MetBy(rights)) return;
  engine_.Errors().RaiseError(
      CAIRN_REMOTENOTAUTH,
      {.user = user_name_, .database = database, .table = table, .message = MissingRightsText(need, rights)});
}

void TServerSession::CheckRights(const TDataDirectory& database, RightsNeed need, std::string_view table) const {
  CheckRights(database.GivenName(), need, table);
}

void TServerSession::NameEngineSession() {
  if (engine_session_ != nullptr) engine_session_->SessionName = user_name_ + "_" + std::to_string(id_);
}

bool TServerSession::AskClientPassword() {
  if (thread_ == nullptr) return false;
  bool again = false;
  thread_->Callback(0, {}, [&](ItemReader& answer) { again = answer.ReadBool(); });
  return again;
}

// The host's events. Only a failing connect event refuses the session; the others are the host's
// news, and its failures do not undo what already happened.

void TServerSession::DoConnect() { user_data_ = engine_.Events().DoServerConnect(encrypted_, address_); }

void TServerSession::DoReconnect() {
  try {
    engine_.Events().DoServerReconnect(encrypted_, address_, user_data_);
  } catch (...) {
  }
}

void TServerSession::DoLogin() {
  NameEngineSession();
  try {
    engine_.Events().DoServerLogin(user_name_, user_data_);
  } catch (...) {
  }
}

void TServerSession::DoLogout() {
  try {
    engine_.Events().DoServerLogout(user_data_);
  } catch (...) {
  }
}

void TServerSession::DoDisconnect() {
  try {
    engine_.Events().DoServerDisconnect(user_data_, last_address_);
  } catch (...) {
  }
}

}  // namespace cairn
