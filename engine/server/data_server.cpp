/*
 * Runs the server side of the database engine: two listening ports, one for clients and one for
 * administration, whose connections are each served by a thread object built over one shared
 * bundle of state (sessions, configuration, cipher, log, request table). The constructor loads the
 * configuration and starts three background timers but opens no port; the start and stop methods
 * do that, under a common mutex. The timers expire sessions, give back holds of detached ones,
 * report refused logins and run scheduled events. Destruction goes the other way: timers first,
 * then ports, then the saved configuration and the sessions.
 */
#include "engine/server/data_server.h"

#include <algorithm>
#include <chrono>

#include "engine/core/locks/lock_file.h"
#include "engine/core/values/date_arith.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/md5.h"
#include "engine/server/sessions/server_session.h"
#include "engine/server/threads/admin_thread.h"
#include "engine/server/threads/blob_filter_requests.h"
#include "engine/server/threads/cursor_requests.h"
#include "engine/server/threads/database_requests.h"
#include "engine/server/threads/procedure_requests.h"
#include "engine/server/threads/server_thread.h"
#include "engine/server/threads/statement_requests.h"
#include "engine/server/threads/table_requests.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/clock.h"

namespace cairn {
namespace {

constexpr int32_t kScheduledEventCheckMs = 60'000;

// The key is the MD5 digest of the password, so it has 16 bytes whatever the password's length. A
// different password gives a different cipher, so clients must be configured with the same one.
std::vector<uint8_t> CipherOf(TDataEngine& engine, const std::string& password) {
  const MD5Digest key = MD5DigestOfString(password);
  return engine.Services().CryptoInit(key.data(), static_cast<int32_t>(key.size()));
}

std::string ConfigFileNameOf(const ServerSettings& settings) {
  const std::string name = settings.ServerConfigFileName.empty() ? "cairnsrv" : settings.ServerConfigFileName;
  return ForceFileExt(name, ".scf", ".scf");
}

LoginGuard::Settings GuardSettings(const ServerLimits& limits) {
  using std::chrono::milliseconds;
  return {.delay = milliseconds(limits.RefusedLoginDelayMs),
          .delay_cap = milliseconds(limits.RefusedLoginDelayCapMs),
          .memory = milliseconds(limits.RefusedLoginMemoryMs),
          .report_every = milliseconds(limits.RefusedLoginReportMs)};
}

SessionList::Options ListOptions(const ServerSettings& settings, const char* kind) {
  SessionList::Options options;
  options.kind = kind;
  options.busy_pause = std::chrono::milliseconds(settings.Limits.SessionBusyPauseMs);
  return options;
}

}  // namespace

// Hands the engine a factory instead of a server, so the engine can create one without depending
// on this class. It has to run before the engine first asks for a server.
void TDataServer::RegisterWithEngine() {
  TDataEngine::SetServerFactory([](TDataEngine& engine, const ServerSettings& settings) {
    return std::make_unique<TDataServer>(engine, settings);
  });
}

TDataServer::TDataServer(TDataEngine& engine, const ServerSettings& settings)
    : engine_(engine),
      settings_(settings),
      cipher_(CipherOf(engine, settings.ServerEncryptionPassword)),
      log_(engine.Events()),
      configuration_(engine.Services(), log_,
                     {.min_connection_timeout = settings.Limits.MinConnectionTimeout,
                      .min_dead_session_interval = settings.Limits.MinDeadSessionInterval}),
      sessions_(
          log_, configuration_, ids_,
          [this](int32_t id) {
            // The lambda captures this and reads members when a session is created, not while the
            // initializers run. Both session lists are given the same ids_, so client and
            // administration sessions draw their ids from one source.
            return std::make_shared<TServerSession>(id, engine_, configuration_, settings_.Limits.MaxSessionHandles);
          },
          ListOptions(settings, "session")),
      admin_sessions_(
          log_, configuration_, ids_, [](int32_t id) { return std::make_shared<TAdminSession>(id); },
          ListOptions(settings, "admin session")),
      logins_(GuardSettings(settings.Limits)),
      parts_{.engine = engine,
             .settings = settings_,
             .cipher = cipher_,
             .configuration = configuration_,
             .log = log_,
             .sessions = sessions_,
             .admin_sessions = admin_sessions_,
             .logins = logins_,
             .requests = requests_,
             .exports = exports_,
             .connected_sessions = [this] { return GetConnectedSessionCount(); },
             .administration = this},
      main_listener_(
          {.address = settings.ServerMainAddress,
           .port = settings.ServerMainPort,
           .thread_cache_size = settings.ServerMainThreadCacheSize,
           .max_connections = settings.Limits.MaxSocketsPerPort},
          [this](platform::TcpConnection& connection) { TServerThread(parts_, connection).Run(); },
          RefusalLog("Internal error accepting connection [")),
      admin_listener_(
          {.address = settings.ServerAdminAddress,
           .port = settings.ServerAdminPort,
           .thread_cache_size = settings.ServerAdminThreadCacheSize,
           .max_connections = settings.Limits.MaxSocketsPerPort},
          [this](platform::TcpConnection& connection) { TAdminThread(parts_, connection).Run(); },
          RefusalLog("Internal error accepting admin connection [")) {
  // The file name and password must be set before Load, which needs both to find and read the
  // file. The steps after it work from the loaded values, such as the temporary directory and the
  // stored users.
  configuration_.SetFileName(ConfigFileNameOf(settings_));
  // An empty setting falls back to the built-in default password, which is why
  // WarnAboutDefaultSecrets treats empty and default alike.
  configuration_.SetPassword(settings_.ServerConfigPassword.empty() ? ServerSettings{}.ServerConfigPassword
                                                                    : settings_.ServerConfigPassword);
  configuration_.Load({.name = settings_.ServerAdminName, .password = settings_.ServerAdminPassword});
  configuration_.CheckTempDirectory();
  RemoveLeftSessionFolders();
  WarnAboutDefaultSecrets();
  // The request table is filled here, while both ports are still closed, so no connection thread
  // can look up a request in a half-filled table.
  AddDatabaseRequests(requests_);
  AddProcedureRequests(requests_);
  AddCursorRequests(requests_);
  AddStatementRequests(requests_);
  AddBlobAndFilterRequests(requests_);
  AddTableRequests(requests_);

  dead_session_timer_ = std::make_unique<TThreadTimer>();
  // Refused logins are reported on the same tick as the session clean-up, so a burst can wait up
  // to one dead session interval before it reaches the log, whatever the guard's own reporting
  // period.
  dead_session_timer_->SetOnTimer([this](TThreadTimer*) {
    RemoveDeadSessions();
    ReportRefusedLogins();
  });
  ResetDeadSessionTimer();
  dead_session_timer_->SetEnabled(true);
  // A negative limit counts as 0. The timer ticks at a quarter of the bound, held between 10 ms
  // and one second: a bound of 2000 gives 500 ms, 20 gives 10 ms and 10000 gives 1000 ms. A hold
  // can therefore outlast its bound by about one tick.
  const int32_t bound = std::max(0, settings_.Limits.DetachedHoldsMs);
  detached_holds_timer_ = std::make_unique<TThreadTimer>();
  detached_holds_timer_->SetInterval(std::clamp(bound / 4, 10, 1'000));
  const ServerLimits& limits = settings_.Limits;
  const auto interval = std::chrono::seconds(std::max(1, limits.KeepAliveIntervalSeconds));
  // The silence allowed is the idle time plus one interval for each probe. With 60 seconds idle,
  // an interval of 10 and 3 probes, it is 60 + 10 * 3 = 90 seconds. The lower limits keep at least
  // one probe and one second between probes.
  const auto silence =
      std::chrono::seconds(std::max(0, limits.KeepAliveIdleSeconds)) + interval * std::max(1, limits.KeepAliveProbes);
  detached_holds_timer_->SetOnTimer([this, bound, silence, interval](TThreadTimer*) {
    sessions_.WatchClients(silence, interval);
    sessions_.GiveBackDetachedHolds(std::chrono::milliseconds(bound));
  });
  detached_holds_timer_->SetEnabled(true);
  // The scheduled events are checked every minute; their work is the host's.
  scheduled_events_ = std::make_unique<ScheduledEvents>(
      configuration_, log_,
      [this](std::string_view name, bool& completed) { engine_.Events().DoServerScheduledEvent(name, completed); },
      [] { return platform::Now(); });
  scheduled_event_timer_ = std::make_unique<TThreadTimer>();
  scheduled_event_timer_->SetInterval(kScheduledEventCheckMs);
  scheduled_event_timer_->SetOnTimer([this](TThreadTimer*) { scheduled_events_->Check(); });
  scheduled_event_timer_->SetEnabled(true);
}

TDataServer::~TDataServer() {
  going_ = true;  // an administrator's start of the main port no longer opens it
  {
    // Every request that waits for a lock gives up at once, and every connection ends (which ends
    // the waits for clients), so the connection threads return within moments; the sessions then
    // roll back as they are freed.
    const LockWaitsEnded ended;
    // The timer goes before the object its callback dereferences; in the other order a tick could
    // call Check on a null pointer. The other timers also go before the ports close, since their
    // callbacks use the sessions.
    scheduled_event_timer_.reset();
    scheduled_events_.reset();  // the runs under way end first
    dead_session_timer_.reset();
    detached_holds_timer_.reset();
    // An exception leaving a destructor would end the process, and a failed stop of the main port
    // must not skip the administration port. SwitchPort has already logged a failed close when it
    // arrives here.
    try {
      StopMainServer();
    } catch (...) {
    }
    try {
      StopAdminServer();
    } catch (...) {
    }
  }
  configuration_.Save();
  sessions_.FreeSessions();
  admin_sessions_.FreeSessions();
}

void TDataServer::RemoveLeftSessionFolders() {
  // The qualification is needed: inside the class the plain name finds this member, which hides
  // the free function.
  const int32_t removed = cairn::RemoveLeftSessionFolders(configuration_);
  if (removed == 0) return;
  log_.Log(LogCategory::kInformation, ServerEvent::kStart,
           "Removed " + std::to_string(removed) + " session folders a server that ended left in " +
               configuration_.TemporaryDirectory());
}

void TDataServer::WarnAboutDefaultSecrets() {
  const ServerSettings defaults;
  const auto warn = [&](const std::string& text) { log_.Log(LogCategory::kWarning, ServerEvent::kStart, text); };
  if (settings_.ServerEncryptionPassword == defaults.ServerEncryptionPassword) {
    warn("The encryption password is the built-in default: set ServerEncryptionPassword");
  }
  if (settings_.ServerConfigPassword.empty() || settings_.ServerConfigPassword == defaults.ServerConfigPassword) {
    warn("The configuration password is the built-in default: set ServerConfigPassword");
  }
  // Tries the default password against the loaded configuration instead of comparing settings, so
  // it goes by the password stored for that user. It must therefore run after Load.
  if (configuration_.CheckLogin(settings_.ServerAdminName, defaults.ServerAdminPassword)) {
    warn("The user " + settings_.ServerAdminName + " has the built-in default password: change it");
  }
}

void TDataServer::LogPort(ServerEvent event, const char* what, const std::string& address, int port) {
  std::string message = what;
  message += address.empty() ? " on all addresses and port " : " on address " + address + " and port ";
  message += std::to_string(port);
  log_.Log(LogCategory::kInformation, event, std::move(message));
}

// Each failure text ends with an opening bracket, and the error's text and the closing bracket are
// added here. The exception is logged and then thrown again, so the caller's remaining steps are
// skipped.
void TDataServer::SwitchPort(ConnectionListener& listener, bool open, const char* failure) {
  try {
    if (open) {
      listener.Open();
    } else {
      listener.Close();
    }
  } catch (const std::exception& error) {
    log_.Log(LogCategory::kError, open ? ServerEvent::kStart : ServerEvent::kStop,
             failure + std::string(error.what()) + "]");
    throw;
  }
}

void TDataServer::StartAdminServer() {
  std::lock_guard<std::mutex> guard(ports_mutex_);
  if (admin_listener_.IsOpen()) return;
  LogPort(ServerEvent::kStart, "Starting admin server", settings_.ServerAdminAddress, settings_.ServerAdminPort);
  SwitchPort(admin_listener_, true, "Internal error starting admin server [");
}

void TDataServer::StopAdminServer() {
  {
    std::lock_guard<std::mutex> guard(ports_mutex_);
    if (!admin_listener_.IsOpen() || admin_closing_) return;
    // Once the lock is released the port still reads as open until the close ends, so this flag is
    // what turns away a second stop arriving meanwhile.
    admin_closing_ = true;
    LogPort(ServerEvent::kStop, "Stopping admin server", settings_.ServerAdminAddress, settings_.ServerAdminPort);
  }
  // Closed outside the ports' lock: the close waits for the administration port's threads, and
  // one of them may be waiting for that lock (an administrator starting or stopping the main port).
  SwitchPort(admin_listener_, false, "Internal error stopping admin server [");
}

void TDataServer::StartMainServer() {
  std::lock_guard<std::mutex> guard(ports_mutex_);
  // going_ is checked under the lock so that a start requested while the server is being destroyed
  // opens nothing.
  if (!stopped_ || going_) return;
  LogPort(ServerEvent::kStart, "Starting server", settings_.ServerMainAddress, settings_.ServerMainPort);
  SwitchPort(main_listener_, true, "Internal error starting server [");
  // Reached only if the port opened. After a failed open the server still counts as stopped, and
  // the host gets no start event.
  start_time_ = platform::Now();
  stopped_ = false;
  engine_.Events().DoServerStart();
}

void TDataServer::StopMainServer() {
  std::lock_guard<std::mutex> guard(ports_mutex_);
  if (stopped_) return;
  LogPort(ServerEvent::kStop, "Stopping server", settings_.ServerMainAddress, settings_.ServerMainPort);
  // Set before the close, so uptime reads -1 and the session count 0 while connections are still
  // ending. If the close throws, the server stays marked as stopped and the stop event is not
  // raised.
  stopped_ = true;
  SwitchPort(main_listener_, false, "Internal error stopping server [");
  engine_.Events().DoServerStop();
}

int64_t TDataServer::GetUptime() const {
  if (stopped_) return -1;
  return SecondsBetween(start_time_, platform::Now());
}

namespace {

int32_t ListeningPort(const ConnectionListener& listener, int configured) {
  const int port = listener.Port();
  // The listener's own port wins when it reports one; the configured number is used only when it
  // gives 0.
  return port != 0 ? port : configured;
}

}  // namespace

int32_t TDataServer::ListeningMainPort() const { return ListeningPort(main_listener_, settings_.ServerMainPort); }

int32_t TDataServer::ListeningAdminPort() const { return ListeningPort(admin_listener_, settings_.ServerAdminPort); }

double TDataServer::GetUTCDateTime() const { return platform::NowUTCDateTime(); }

int32_t TDataServer::GetConnectedSessionCount() { return stopped_ ? 0 : sessions_.ConnectedCount(); }

// The limit itself is excluded: with a maximum of 100, a count of 99 passes and 100 does not.
bool TDataServer::CanAcceptConnection() { return GetConnectedSessionCount() < configuration_.MaxConnections(); }

void TDataServer::ResetDeadSessionTimer() {
  // The configuration holds seconds and the timer takes milliseconds, so 30 becomes 30000. The
  // timer must already exist, which is why the constructor creates it before calling this.
  dead_session_timer_->SetInterval(static_cast<int32_t>(configuration_.DeadSessionInterval()) * 1000);
}

void TDataServer::RemoveDeadSessions() {
  sessions_.RemoveDeadSessions(configuration_.MaxDeadSessions(), configuration_.DeadSessionExpires());
}

void TDataServer::ReportRefusedLogins() {
  for (const LoginGuard::Burst& burst : logins_.Report()) {
    LogEntry entry(LogCategory::kWarning, ServerEvent::kInvalidLogin,
                   "Invalid login repeated " + std::to_string(burst.count) + " times");
    entry.user = burst.user;
    entry.address = burst.address;
    log_.LogEvent(entry);
  }
}

ListenerHooks TDataServer::RefusalLog(const char* prefix) {
  // The callback keeps the prefix as a bare pointer, so it must outlive the listener; the string
  // literals passed by the constructor do.
  return {.start_thread = {}, .on_refused = [this, prefix](const std::string& reason) {
            log_.Log(LogCategory::kError, ServerEvent::kInternalError, prefix + reason + "]");
          }};
}

}  // namespace cairn
