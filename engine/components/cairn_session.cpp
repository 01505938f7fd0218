// The session component.
#include "engine/components/cairn_session.h"

#include <algorithm>
#include <atomic>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_db_dataset.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/component_messages.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/locale_compare.h"
#include "platform/dataset/db_errors.h"
#include "platform/locale/cp1252.h"
#include "platform/os/wipe.h"

namespace cairn {
namespace {

// Gives each component a number of its own, which Activate appends to the engine session's name.
// It is atomic so that sessions built on different threads cannot draw the same one.
std::atomic<uint64_t> next_serial{1};

// The function-local static is built on first use, so a dialog can be installed even during static
// initialization. A reference is returned because SetPasswordDialog exchanges the stored value in
// place.
TCairnSession::PasswordDialog& InstalledPasswordDialog() {
  static TCairnSession::PasswordDialog dialog;
  return dialog;
}

TCairnSession::RemoteLoginDialog& InstalledRemoteLoginDialog() {
  static TCairnSession::RemoteLoginDialog dialog;
  return dialog;
}

// Keeps at most the first 255 bytes: a text of 300 loses its last 45 and a shorter one is
// unchanged.
std::string CutSessionSetting(std::string_view text) { return std::string(text.substr(0, 255)); }

bool IsOtherAutoSession(const TCairnSession& session) { return session.AutoSessionName(); }

}  // namespace

TCairnSession::TCairnSession(TComponent* owner) : TComponent(owner), serial_(next_serial++) {
  TCairnEngine& engine = RequireEngine();
  // An automatically named session tolerates no other session under the same owner. The check
  // comes before AddSession, so a refused component never enters the registry; the destructor does
  // not run for a constructor that throws.
  if (FindSibling<TCairnSession>(owner, this, IsOtherAutoSession) != nullptr) {
    platform::DatabaseError(component_messages::kAutoSessionExists);
  }
  engine.AddSession(*this);
}

TCairnSession::~TCairnSession() {
  // The password is wiped first, so it is gone whatever happens in the steps that follow.
  platform::WipeSecret(remote_password_);
  try {
    SetActive(false);
  } catch (...) {
    // A destructor has no one to report to; the engine session is freed whatever happens.
  }
  // The databases placed elsewhere go to the default session, or lose theirs with it.
  TCairnSession* fallback = cairn::DefaultSession();
  // Each pass must take the last database off the list or the loop would not end. Moving it to the
  // default session does so; if there is no such session, or the move throws, JoinSession(nullptr)
  // does.
  while (!databases_.empty()) {
    TCairnDatabase& database = *databases_.back();
    try {
      database.Close();
      if (fallback != nullptr && fallback != this) database.SetSessionName("");
    } catch (...) {
      // Left without a session below.
    }
    if (database.Session() == this) database.JoinSession(nullptr);
  }
  if (registered_) {
    if (TCairnEngine* engine = Engine(); engine != nullptr) {
      // Unregistered first: a number given back while the name still stood in the registry could
      // name another session after this one, which the registry would then refuse.
      engine->RemoveSession(*this);
      engine->FreeSessionNumber(auto_number_);
    }
  }
}

const char* TCairnSession::EngineVersion() const { return kEngineVersionText; }

void TCairnSession::CheckActive() const {
  if (!Active()) platform::DatabaseError(component_messages::kSessionInactive);
}

void TCairnSession::CheckInactive() const {
  if (Active()) platform::DatabaseError(component_messages::kSessionActive);
}

// ---- Active.

void TCairnSession::SetActive(bool active) {
  TCairnEngine* engine = Engine();
  if (engine == nullptr) {
    // Without an engine there is nothing to shut down, so only a request to activate goes on to
    // RequireEngine.
    if (active) RequireEngine();
    return;
  }
  // The mutex has to be recursive: Activate may call SetActive on the default session while this
  // thread already holds it. The state is compared under the lock, so two threads cannot both
  // start the session.
  std::lock_guard<std::recursive_mutex> guard(engine->ActivationSection());
  if (Active() == active) return;
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

// Starts the engine, then the default session, then this session's own engine session. The order
// matters, since the later steps use what the earlier ones set up. Errors raised before the try
// block leave without Deactivate, because this session has created nothing yet.
void TCairnSession::Activate() {
  TCairnEngine& engine = RequireEngine();
  const SessionKind* kind = SessionKinds::Find(session_type_);
  // A server engine accepts only kinds marked for it. Under another engine type an unknown kind
  // gets past this test and is reported by Kind() below.
  if (engine.EngineType() == etServer && (kind == nullptr || !kind->in_server_engine)) {
    platform::DatabaseError(component_messages::kRemoteWithServerEngine);
  }
  engine.SetActive(true);
  // The handler runs before the name is checked and while no engine session exists, so it can
  // still supply the name and the settings that may not change on an active session.
  if (OnStartup) OnStartup(*this);
  if (session_name_.empty()) platform::DatabaseError(component_messages::kSessionNameMissing);
  if (TCairnSession* fallback = engine.DefaultSession(); fallback != nullptr && fallback != this) {
    fallback->SetActive(true);
  }
  try {
    const SessionKind& kind = Kind();
    SessionStart start = TakeSessionStart();
    // A local session has no link to relay events from, so its hooks stay empty.
    if (session_type_ != stLocal) start.hooks = MakeRemoteRelays();
    logging_in_ = true;
    // AskRemoteLogin answers only while the flag is set. The guard resets it if make throws; the
    // plain reset after make ends the login window at once, as the guard itself lives until the
    // end of the try block.
    Finally logged_in{[this] { logging_in_ = false; }};
    engine_session_ = &kind.make(engine.DataEngine(), std::move(start));
    logging_in_ = false;
    // The serial keeps sessions with equal component names apart inside the engine: "Main" with
    // serial 7 becomes "Main_7".
    engine_session_->SessionName = CutSessionSetting(session_name_ + "_" + std::to_string(serial_));
    CopySettingsIntoEngineSession();
    // One call after all the copies lets the engine session take up the settings together.
    engine_session_->SettingsChanged();
    engine_session_->SetApplicationMode(true);
  } catch (...) {
    // Undoes a partial start. It copes with a null engine_session_ and also fires OnShutdown, so a
    // handler can see a shutdown for a start that failed.
    Deactivate();
    throw;
  }
}

const SessionKind& TCairnSession::Kind() const {
  const SessionKind* kind = SessionKinds::Find(session_type_);
  if (kind == nullptr) platform::DatabaseError(component_messages::kRemoteNotAvailable);
  return *kind;
}

// Gathers the link settings for one activation. It can't be repeated with the same result: the
// password is wiped here, so a later activation needs it set again or supplied by the login event.
SessionStart TCairnSession::TakeSessionStart() {
  SessionStart start;
  start.link.RemoteHost = remote_host_;
  start.link.RemoteAddress = remote_address_;
  start.link.RemotePort = remote_port_;
  start.link.RemoteService = remote_service_;
  start.link.RemoteUser = remote_user_;
  // The login takes the password with it; it is not kept here beyond that call.
  start.link.RemotePassword = remote_password_;
  platform::WipeSecret(remote_password_);
  start.link.RemoteEncryption = remote_encryption_;
  start.link.RemoteEncryptionPassword = remote_encryption_password_;
  start.link.RemoteCompression = remote_compression_;
  start.link.RemoteTimeout = remote_timeout_;
  start.link.RemotePing = remote_ping_;
  start.link.RemotePingInterval = remote_ping_interval_;
  start.link.RemoteTrace = remote_trace_;
  return start;
}

void TCairnSession::CopySettingsIntoEngineSession() {
  engine_session_->SetPrivateDir(CutSessionSetting(private_dir_));
  engine_session_->StrictChangeDetection = strict_change_detection_;
  engine_session_->ForceBufferFlush = force_buffer_flush_;
  engine_session_->LockRetryCount = lock_retry_count_;
  engine_session_->LockWaitTime = static_cast<int16_t>(lock_wait_time_);
  engine_session_->LockProtocol = static_cast<uint8_t>(lock_protocol_);
  engine_session_->ProgressSteps = progress_steps_;
  engine_session_->ResultMemoryLimit = result_memory_limit_;
  // The hook holds a plain function and a data pointer, so the component passes itself as the
  // data. Deactivate removes the hook again before it lets go of the engine session.
  engine_session_->SetPasswordHook({this, [](void* data) { return static_cast<TCairnSession*>(data)->AskPassword(); }});
}

void TCairnSession::Deactivate() {
  for (size_t k = databases_.size(); k-- > 0;) {
    // Closing or freeing one database can take others off the list as well, so an index that was
    // valid when the loop began is tested again. Going backwards keeps the remaining indexes
    // usable after a removal.
    if (k >= databases_.size()) continue;
    TCairnDatabase& database = *databases_[k];
    if (database.Temporary()) {
      FreeTemporary(database);
    } else {
      database.Close();
    }
  }
  if (engine_session_ != nullptr) {
    // A wrapped engine session lives on after this component, so a hook left in place would call
    // into a destroyed object.
    engine_session_->SetPasswordHook({});
    // A wrapped session belongs to whoever created it, so it is released here but not freed.
    if (!wrapper_) {
      if (TCairnEngine* engine = Engine(); engine != nullptr)
        engine->DataEngine().Sessions().FreeSession(engine_session_);
    }
  }
  wrapper_ = false;
  engine_session_ = nullptr;
  // By now engine_session_ is null and the databases are closed, so the handler sees a session
  // that has already stopped.
  if (OnShutdown) OnShutdown(*this);
}

// An assigned handler decides alone, and its answer starts as no. Without one, a server engine
// declines at once instead of showing a dialog, and elsewhere a missing dialog also counts as a
// refusal.
bool TCairnSession::AskPassword() {
  if (OnPassword) {
    bool go_on = false;
    OnPassword(*this, go_on);
    return go_on;
  }
  if (TCairnEngine* engine = Engine(); engine != nullptr && engine->EngineType() == etServer) return false;
  const PasswordDialog& dialog = InstalledPasswordDialog();
  return dialog ? dialog(*this) : false;
}

bool TCairnSession::AskRemoteLogin(std::string& user, std::string& password) {
  // Outside the call that creates the engine session, a login request is declined without asking
  // anyone.
  if (!logging_in_) return false;
  bool go_on = false;
  if (OnRemoteLogin) {
    // Unlike the password event, this one starts as yes: a handler that merely fills in the user
    // and password goes on, and it has to clear the flag to refuse.
    go_on = true;
    OnRemoteLogin(*this, user, password, go_on);
  } else if (const RemoteLoginDialog& dialog = InstalledRemoteLoginDialog(); dialog) {
    go_on = dialog(*this, user, password);
  }
  if (user.size() > 255) user.resize(255);
  if (password.size() > 255) password.resize(255);
  return go_on;
}

// Each relay finds the component through the engine session's link, which the component frees
// before it goes; an unassigned event leaves the link's answer as it is.
RemoteLinkHooks TCairnSession::MakeRemoteRelays() {
  RemoteLinkHooks hooks;
  hooks.OnRemoteLogin = [this](std::string& user, std::string& password) { return AskRemoteLogin(user, password); };
  // A link without a timeout hook reports a wait that ran out as a lost connection (11276); one
  // whose hook declines ends the call silently, so the relay is there only for a handler.
  if (OnRemoteTimeout) {
    hooks.OnRemoteTimeout = [this](bool& stay_connected) {
      // Tested again because the handler may have been unassigned since the link was made.
      if (OnRemoteTimeout) OnRemoteTimeout(*this, stay_connected);
    };
  }
  hooks.OnRemoteSendProgress = [this](int32_t bytes, int32_t percent) {
    if (OnRemoteSendProgress) OnRemoteSendProgress(*this, bytes, static_cast<uint16_t>(percent));
  };
  hooks.OnRemoteReceiveProgress = [this](int32_t bytes, int32_t percent) {
    if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(*this, bytes, static_cast<uint16_t>(percent));
  };
  hooks.OnRemoteTrace = [this](const RemoteTraceRecord& record) {
    if (!OnRemoteTrace) return;
    const RemoteTraceRecord copy = record;
    OnRemoteTrace(*this, copy);
  };
  hooks.OnRemoteReconnect = [this](bool& go_on, bool& stop_asking) {
    if (OnRemoteReconnect) OnRemoteReconnect(*this, go_on, stop_asking);
  };
  hooks.OnRemoteProcedureProgress = [this](std::string_view status, int16_t percent, bool& abort) {
    if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(*this, status, static_cast<uint16_t>(percent), abort);
  };
  return hooks;
}

// Returns the dialog that was installed before, so a caller can put it back later.
TCairnSession::RemoteLoginDialog TCairnSession::SetRemoteLoginDialog(RemoteLoginDialog dialog) {
  return std::exchange(InstalledRemoteLoginDialog(), std::move(dialog));
}

TCairnSession::PasswordDialog TCairnSession::SetPasswordDialog(PasswordDialog dialog) {
  return std::exchange(InstalledPasswordDialog(), std::move(dialog));
}

// Here the settings flow the opposite way to CopySettingsIntoEngineSession: the component takes
// over those of a running engine session. The rename comes first because the registry can refuse
// it, and a refusal then leaves the other fields untouched.
void TCairnSession::WrapEngineSession(TDataSession& engine_session) {
  CheckInactive();
  RequireEngine().RenameSession(*this, engine_session.SessionName);
  private_dir_ = engine_session.GetPrivateDir();
  strict_change_detection_ = engine_session.StrictChangeDetection;
  force_buffer_flush_ = engine_session.ForceBufferFlush;
  lock_retry_count_ = engine_session.LockRetryCount;
  lock_wait_time_ = static_cast<uint16_t>(engine_session.LockWaitTime);
  // Zero is read as pessimistic and every other value as optimistic.
  lock_protocol_ = engine_session.LockProtocol == 0 ? lpPessimistic : lpOptimistic;
  progress_steps_ = engine_session.ProgressSteps;
  result_memory_limit_ = engine_session.ResultMemoryLimit;
  engine_session_ = &engine_session;
  // Tells Deactivate to leave the engine session alive.
  wrapper_ = true;
  engine_session.SetPasswordHook({this, [](void* data) { return static_cast<TCairnSession*>(data)->AskPassword(); }});
}

// ---- Names.

void TCairnSession::SetSessionName(const std::string& name) {
  if (name == session_name_) return;
  // An automatic name may not be set by hand. MakeAutoSessionName raises auto_naming_ around its
  // own call to get past this test.
  if (auto_session_name_ && !auto_naming_) platform::DatabaseError(component_messages::kActiveAutoSession);
  CheckInactive();
  // The registry carries out the change, which lets it refuse a name; session_name_ is not
  // assigned here.
  RequireEngine().RenameSession(*this, name);
}

void TCairnSession::SetAutoSessionName(bool on) {
  if (on == auto_session_name_) return;
  TCairnEngine& engine = RequireEngine();
  if (!on) {
    // Switching off gives the number back and keeps the current name. The stored number becomes -1
    // in the same step, so it can't be handed back a second time.
    engine.FreeSessionNumber(std::exchange(auto_number_, -1));
    auto_session_name_ = false;
    return;
  }
  CheckInactive();
  // The predicate accepts any sibling session, since an automatic one must be alone under its
  // owner. Which message is raised depends on whether the sibling is itself automatic.
  if (TCairnSession* other = FindSibling<TCairnSession>(Owner(), this, [](const TCairnSession&) { return true; })) {
    platform::DatabaseError(other->AutoSessionName() ? component_messages::kAutoSessionExists
                                                     : component_messages::kAutoSessionOnly);
  }
  auto_number_ = engine.AllocSessionNumber();
  auto_session_name_ = true;
  try {
    MakeAutoSessionName();
  } catch (...) {
    // If the name can't be set, both the number and the flag go back, as if the switch had never
    // been made.
    engine.FreeSessionNumber(std::exchange(auto_number_, -1));
    auto_session_name_ = false;
    throw;
  }
}

void TCairnSession::SetName(const std::string& name) {
  TComponent::SetName(name);
  // The automatic name is built from the component's name, so it has to follow each rename.
  if (auto_session_name_) MakeAutoSessionName();
}

void TCairnSession::MakeAutoSessionName() {
  auto_naming_ = true;
  Finally done{[this] { auto_naming_ = false; }};
  // Numbers start at 0 and names at 1: component "Session" with number 0 becomes "Session_1".
  SetSessionName(Name() + "_" + std::to_string(auto_number_ + 1));
  UpdateSessionNames();
}

// Points the datasets and databases of the same owner at this session. No other session can claim
// them, because an automatic session is the only one its owner may hold. Components that already
// carry the name are left alone.
void TCairnSession::UpdateSessionNames() {
  if (Owner() == nullptr) return;
  for (TComponent* component : Owner()->Components()) {
    if (auto* dataset = dynamic_cast<TCairnDBDataSet*>(component)) {
      if (!platform::Cp1252SameText(dataset->SessionName(), session_name_)) dataset->SetSessionName(session_name_);
    } else if (auto* database = dynamic_cast<TCairnDatabase*>(component)) {
      if (!platform::Cp1252SameText(database->SessionName(), session_name_)) database->SetSessionName(session_name_);
    }
  }
}

// ---- Settings.

template <typename T>
void TCairnSession::SetClosed(T& field, const T& value) {
  // Setting the value already held is accepted even on an active session; a real change needs an
  // inactive one.
  if (field == value) return;
  CheckInactive();
  field = value;
}

// This and the similar setters below store the value for the next activation and also pass it to a
// running engine session.
void TCairnSession::SetForceBufferFlush(bool on) {
  force_buffer_flush_ = on;
  if (Active()) {
    engine_session_->ForceBufferFlush = on;
    engine_session_->SettingsChanged();
  }
}

void TCairnSession::SetResultMemoryLimit(int64_t bytes) {
  // A negative limit is stored as 0.
  result_memory_limit_ = std::max<int64_t>(bytes, 0);
  if (Active()) engine_session_->ResultMemoryLimit = result_memory_limit_;
}

void TCairnSession::SetStrictChangeDetection(bool on) {
  strict_change_detection_ = on;
  if (Active()) {
    engine_session_->StrictChangeDetection = on;
    engine_session_->SettingsChanged();
  }
}

void TCairnSession::SetLockRetryCount(uint8_t count) {
  lock_retry_count_ = count;
  if (Active()) {
    engine_session_->LockRetryCount = count;
    engine_session_->SettingsChanged();
  }
}

void TCairnSession::SetLockWaitTime(uint16_t milliseconds) {
  lock_wait_time_ = milliseconds;
  if (Active()) {
    engine_session_->LockWaitTime = static_cast<int16_t>(milliseconds);
    engine_session_->SettingsChanged();
  }
}

void TCairnSession::SetLockProtocol(TLockProtocol protocol) {
  lock_protocol_ = protocol;
  if (Active()) {
    engine_session_->LockProtocol = static_cast<uint8_t>(protocol);
    engine_session_->SettingsChanged();
  }
}

void TCairnSession::SetPrivateDir(std::string_view folder) {
  private_dir_ = CutSessionSetting(folder);
  if (Active()) engine_session_->SetPrivateDir(private_dir_);
}

void TCairnSession::SetProgressSteps(uint16_t steps) {
  // A value above 100 is ignored and the earlier one stays: 100 is taken, 101 is not.
  if (steps > 100) return;
  progress_steps_ = steps;
  if (Active()) {
    engine_session_->ProgressSteps = steps;
    engine_session_->SettingsChanged();
  }
}

// Low values are raised to the minimum, so 10 becomes 60 here and 30 for the ping interval below.
// TakeSessionStart copies both, so a change on an active session waits for the next activation.
void TCairnSession::SetRemoteTimeout(uint16_t seconds) { remote_timeout_ = std::max<uint16_t>(seconds, 60); }
void TCairnSession::SetRemotePingInterval(uint16_t seconds) { remote_ping_interval_ = std::max<uint16_t>(seconds, 30); }

void TCairnSession::SetSessionType(TSessionType type) { SetClosed(session_type_, type); }
void TCairnSession::SetRemoteEncryption(bool on) { SetClosed(remote_encryption_, on); }
void TCairnSession::SetRemoteEncryptionPassword(std::string_view password) {
  SetClosed(remote_encryption_password_, CutSessionSetting(password));
}
void TCairnSession::SetRemoteHost(std::string_view host) { SetClosed(remote_host_, CutSessionSetting(host)); }
void TCairnSession::SetRemoteAddress(std::string_view address) {
  SetClosed(remote_address_, CutSessionSetting(address));
}
void TCairnSession::SetRemotePort(int32_t port) { SetClosed(remote_port_, port); }
void TCairnSession::SetRemoteService(std::string_view service) {
  SetClosed(remote_service_, CutSessionSetting(service));
}
void TCairnSession::SetRemoteUser(std::string_view user) { SetClosed(remote_user_, CutSessionSetting(user)); }

void TCairnSession::SetRemotePassword(std::string_view password) {
  // SetClosed is not used here: it would let an equal value through on an active session, and it
  // would overwrite the old password without wiping it first.
  CheckInactive();
  platform::WipeSecret(remote_password_);
  remote_password_ = CutSessionSetting(password);
}

// ---- Databases.

TCairnDatabase& TCairnSession::OpenDatabase(std::string_view name) {
  // Each successful call must be matched by a CloseDatabase. A name that no database of this
  // session carries gets a temporary one, owned by temporaries_.
  SetActive(true);
  TCairnDatabase* database = FindDatabase(name);
  TCairnDatabase* made = nullptr;
  if (database == nullptr) {
    temporaries_.push_back(TCairnDatabase::MakeTemporary(*this));
    made = database = temporaries_.back().get();
  }
  try {
    if (made != nullptr) {
      made->SetDatabaseName(name);
      // For a server-side kind the name means a database on the server. Otherwise a name that
      // contains a path doubles as the directory, except for an in-memory database, which has
      // none.
      if (Kind().server_databases) {
        made->SetRemoteDatabase(name);
      } else if (ContainsPath(made->DatabaseName()) && !IsMemoryDatabase(made->DatabaseName())) {
        made->SetDirectory(made->DatabaseName());
      }
      made->SetKeepConnection(keep_connections_);
    }
    database->Open();
  } catch (...) {
    // Only a database made by this call is removed; one that was already there stays as it was.
    if (made != nullptr) FreeTemporary(*made);
    throw;
  }
  // Counted after the open succeeded, so a call that threw needs no matching close.
  ++database->use_count_;
  return *database;
}

void TCairnSession::CloseDatabase(TCairnDatabase& database) {
  // With two users the first close takes the count from 2 to 1 and returns; the second reaches 0
  // and goes on. The count does not drop below 0 when there are more closes than opens.
  if (database.use_count_ > 0) --database.use_count_;
  if (database.use_count_ > 0 || database.KeepConnection() || database.closing_) return;
  // A temporary database exists just for its users, so it is destroyed with the last one, and the
  // caller's reference is then no longer valid.
  if (database.Temporary()) {
    FreeTemporary(database);
  } else {
    database.Close();
  }
}

void TCairnSession::FreeTemporary(TCairnDatabase& database) {
  auto it = std::find_if(temporaries_.begin(), temporaries_.end(),
                         [&](const auto& owned) { return owned.get() == &database; });
  // A database not held in temporaries_ is left alone.
  if (it == temporaries_.end()) return;
  // Ownership moves to a local before the entry is erased, so the database is destroyed at the end
  // of the function, when the list is already consistent for anything its destructor calls.
  std::unique_ptr<TCairnDatabase> freed = std::move(*it);
  temporaries_.erase(it);
}

namespace {

bool SameDatabaseName(const std::string& database_name, std::string_view name) {
  // Names that contain a path are compared on their first 255 bytes, the length that short texts
  // hold; other names are compared whole.
  if (ContainsPath(name) && !IsMemoryDatabase(name)) {
    return CompareShortText(database_name.substr(0, 255), name.substr(0, 255)) == 0;
  }
  return platform::Cp1252SameText(database_name, name);
}

}  // namespace

TCairnDatabase* TCairnSession::FindNamedDatabase(std::string_view name) const {
  for (TCairnDatabase* database : databases_) {
    // Skips a permanent database that has no name yet, which an empty search name would otherwise
    // match.
    if ((!database->DatabaseName().empty() || database->Temporary()) &&
        SameDatabaseName(database->DatabaseName(), name)) {
      return database;
    }
  }
  return nullptr;
}

// Returns the first match in list order. The first pass also considers permanent databases without
// a name, which FindNamedDatabase skips.
TCairnDatabase* TCairnSession::FindDatabase(std::string_view name) const {
  for (TCairnDatabase* database : databases_) {
    if (SameDatabaseName(database->DatabaseName(), name)) return database;
  }
  return FindNamedDatabase(name);
}

TCairnDatabase& TCairnSession::GetDatabase(int index) const {
  // Valid indexes run from 0 to the count minus 1, and anything else raises an error that quotes
  // the index.
  if (index < 0 || index >= GetDatabaseCount()) {
    platform::DatabaseErrorFmt(platform::messages::kListIndexError, {std::to_string(index)});
  }
  return *databases_[static_cast<size_t>(index)];
}

void TCairnSession::AddDatabase(TCairnDatabase& database) {
  // The list holds plain pointers and owns nothing. Adding a database twice keeps one entry, so a
  // single RemoveDatabase is enough.
  if (std::find(databases_.begin(), databases_.end(), &database) == databases_.end()) databases_.push_back(&database);
}

void TCairnSession::RemoveDatabase(TCairnDatabase& database) { std::erase(databases_, &database); }

// ---- Passwords and names of the engine session.

void TCairnSession::AddPassword(std::string_view password) {
  // CheckActive raises an error on an inactive session, which keeps the next line from using a
  // null engine_session_. The methods below rely on the same check.
  CheckActive();
  engine_session_->AddPassword(password.substr(0, 255));
}

void TCairnSession::RemovePassword(std::string_view password) {
  CheckActive();
  // Cut to the same length as in AddPassword, so a longer password is removed by the same text
  // that added it.
  engine_session_->RemovePassword(password.substr(0, 255));
}

void TCairnSession::RemoveAllPasswords() {
  CheckActive();
  engine_session_->RemoveAllPasswords();
}

std::vector<std::string> TCairnSession::GetRemoteDatabaseNames() {
  CheckActive();
  return engine_session_->GetRemoteDatabaseNames();
}

void TCairnSession::RemoteAdminRequest() {
  CheckActive();
  engine_session_->RemoteAdminRequest();
}

}  // namespace cairn
