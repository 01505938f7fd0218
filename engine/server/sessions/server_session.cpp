#include "engine/server/sessions/server_session.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/database/data_directory.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "engine/cursor/interface/data_cursor.h"
#include "platform/os/directory.h"
#include "platform/os/os_error.h"

namespace cairn {
namespace {

constexpr const char* kPrivateFolderPrefix = "cairnsrv-";

// The name a database is opened by is the name its rights are looked up by.
static_assert(kMaxDatabaseNameLength == TDataDirectory::kMaxNameLength);

// The folder and whatever is in it; links inside are removed, never followed.
void RemovePrivateFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error) throw std::runtime_error("The session's private folder " + folder + " cannot be removed");
}

// Where the sessions' private folders are made: the configuration's temporary directory, in full.
std::string PrivateFoldersParent(const TConfiguration& configuration) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::absolute(configuration.TemporaryDirectory(), error);
  return error ? configuration.TemporaryDirectory() : temporary.string();
}

// A served cursor's cursor, or none while its owner lends none.
TDataCursor* CursorOf(const ServedCursor& served) {
  try {
    return &served.Cursor();
  } catch (const ECairnEngineError&) {
    return nullptr;
  }
}

}  // namespace

TServerSession::TServerSession(int32_t id, TDataEngine& engine, TConfiguration& configuration, size_t maxHandles)
    : TBaseSession(id), engine_(engine), configuration_(configuration), handles_(maxHandles) {
  const std::string parent = PrivateFoldersParent(configuration_);
  private_folder_ = platform::MakePrivateTempDir(parent, kPrivateFolderPrefix);
  if (private_folder_.empty()) {
    throw std::runtime_error("The session's private folder cannot be made in " + parent + " (system error " +
                             std::to_string(platform::LastOSError()) + ")");
  }
  owner_mark_ = platform::FolderOwnerMark::Place(private_folder_);
  if (!owner_mark_) {
    const int32_t failure = platform::LastOSError();
    RemovePrivateFolder(std::exchange(private_folder_, {}));
    throw std::runtime_error("The session's private folder cannot be marked as this server's (system error " +
                             std::to_string(failure) + ")");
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
        // The mark goes with the folder, or after a removal that failed, so that the next server
        // to start removes what is left.
        Finally unmark{[this] { owner_mark_.reset(); }};
        if (!private_folder_.empty()) RemovePrivateFolder(std::exchange(private_folder_, {}));
      });
}

void TServerSession::GiveBackHolds() {
  // Each step is tried whatever the others did; the first failure goes on to the caller, which asks
  // again at its next round.
  FirstFailure failure;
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
  for (ServedDatabase* database : databases) failure.Attempt([&] { database->Database().Rollback(); });

  // Then every open cursor, outside a transaction (one whose rollback failed keeps its locks until
  // the rollback is tried again): what its table holds is given back and it is closed, so that
  // nothing the client left open, a plain open or a statement's result included, keeps another
  // user's exclusive open or change of structure out. Every cursor learns of the loss before the
  // first of them is closed.
  struct Open {
    int32_t id;
    TDataCursor* cursor;
  };
  std::vector<Open> open;
  for (const int32_t id : handles_.IdsOf(HandleKind::kCursor)) {
    auto& served = handles_.Get<ServedCursor>(id);
    TDataCursor* cursor = CursorOf(served);
    if (cursor == nullptr || cursor->InTransaction() || !cursor->Active()) continue;
    served.lost = true;
    open.push_back({.id = id, .cursor = cursor});
  }
  for (const Open& entry : open) {
    failure.Attempt([&] {
      entry.cursor->GiveBackLocks();
      // The cursor's filters end with its table, and their handles with them. A lent cursor (a
      // statement's result) stays its owner's; closed, it is lent on as it is.
      handles_.RemoveOwned(entry.id, HandleKind::kFilter);
      entry.cursor->Close();
    });
  }
  // Then every statement: its preparation keeps its tables open, and its result (closed above) is
  // freed with it.
  for (ServedObject* statement : handles_.ObjectsOf(HandleKind::kStatement)) {
    if (statement->Database().InTransaction()) continue;
    failure.Attempt([&] {
      if (statement->LetGoOfTables(handles_)) statement->lost = true;
    });
  }
  failure.Rethrow();
}

bool TServerSession::HoldsOthersOut() const {
  for (ServedObject* object : handles_.ObjectsOf(HandleKind::kDatabase)) {
    if (object->Database().InTransaction()) return true;
  }
  for (ServedObject* object : handles_.ObjectsOf(HandleKind::kCursor)) {
    const TDataCursor* cursor = CursorOf(static_cast<const ServedCursor&>(*object));
    if (cursor != nullptr && cursor->Holds().Any()) return true;
  }
  return false;
}

void TServerSession::CheckObjectKept(ServedObject& object, bool lettingGo) {
  if (!object.lost) return;
  if (lettingGo) {
    object.lost = false;
    return;
  }
  const TDataCursor* served =
      object.Kind() == HandleKind::kCursor ? CursorOf(static_cast<ServedCursor&>(object)) : nullptr;
  engine_.Errors().RaiseError(CAIRN_REMOTECOMMLOST,
                              {.user = user_name_,
                               .database = object.Database().GetName(),
                               .table = served != nullptr ? served->GetTableName() : std::string()});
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

int32_t RemoveLeftSessionFolders(const TConfiguration& configuration) {
  return platform::RemoveFoldersOfGoneOwners(PrivateFoldersParent(configuration), kPrivateFolderPrefix);
}

std::string TServerSession::MemoryDirectory() const {
  return IncludeTrailingPathDelimiter(std::string(kMemoryDatabaseName) + kPathDelimiterChar + std::to_string(id_));
}

bool TServerSession::UserKept() const { return account_ != 0 && configuration_.AccountOf(user_name_) == account_; }

std::string TServerSession::DatabaseDirectory(std::string_view database) const {
  std::string directory;
  if (!UserKept() || !configuration_.GetDatabaseDirectory(user_name_, database, directory)) {
    engine_.Errors().RaiseError(CAIRN_REMOTENODB, {.user = user_name_, .database = database});
  }
  return directory;
}

int32_t TServerSession::DatabaseRights(std::string_view database) const {
  if (!UserKept()) return 0;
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
