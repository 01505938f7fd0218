// The database server: the object a server engine creates when it starts and frees when it stops.
// A composition of parts, in the order they depend on each other:
//
//   Log()            records handed to the host's log events (wire/server_log.h)
//   Configuration()  users, databases, rights and settings, and their file (configuration/)
//   Sessions()       the main port's sessions; AdminSessions() the administration port's
//   Requests()       the data requests the main port serves (threads/request_table.h)
//   Logins()         the waits and log counts of refused logins, both ports
//   two listeners    the main port (TServerThread) and the administration port (TAdminThread);
//                    a connection for which no thread can start is closed and logged (event 0)
//   three timers     the dead-session sweep with the report of refused logins (every
//                    DeadSessionInterval seconds), the watcher of the sessions' links with the
//                    give-back of what sessions whose connection is gone hold (transactions, locks,
//                    exclusive opens, semaphores, then every handle; ticking every quarter of
//                    DetachedHoldsMs, at most every second, so nothing is kept longer than the
//                    bound and one tick) and the check of scheduled events (every minute)
//
// Stopping (the server's destruction, as on SIGTERM) ends every wait at once: lock waits of the
// process give up (LockWaitsEnded), every connection is shut down (which ends the waits for
// clients), the connection threads are joined, and the sessions roll back as they are freed.
//
// Creating the server loads the configuration: a file that does not load stops the creation,
// and so the engine's start (the file is left as it was). It then removes the session folders of
// its temporary directory that a server killed before it could remove them left behind (logged,
// event 1, when there were any); those a live server holds stay. It opens no port: the engine starts the
// administration port first and the main port second. The main port may stop and start again;
// the administration port stays open until the server goes.
//
// Secrets: the encryption and configuration passwords and the first administrator's password are
// settings whose defaults are the ones the server always had, so that existing clients and files
// still work. While one of them holds its default, the server logs a warning at start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/core/engine/server_interface.h"
#include "engine/core/files/thread_timer.h"
#include "engine/server/configuration/configuration.h"
#include "engine/server/events/scheduled_events.h"
#include "engine/server/sessions/session_list.h"
#include "engine/server/threads/connection_listener.h"
#include "engine/server/threads/server_administration.h"
#include "engine/server/threads/server_parts.h"
#include "engine/server/wire/server_log.h"

namespace cairn {

class TDataServer final : public DataServerInterface, public ServerAdministration {
 public:
  // Raises ConfigurationFileError when the configuration file does not load.
  TDataServer(TDataEngine& engine, const ServerSettings& settings);
  ~TDataServer() override;
  TDataServer(const TDataServer&) = delete;
  TDataServer& operator=(const TDataServer&) = delete;

  // Makes the engine's start create this server in a server engine.
  static void RegisterWithEngine();

  // ---- Ports. A failure to open or close is logged and raised again.
  void StartAdminServer() override;
  void StartMainServer() override;
  void StopAdminServer();
  void StopMainServer() override;
  bool MainServerRunning() const { return !stopped_; }
  // The ports listened on (the chosen ones when the settings ask for 0); 0 while closed.
  int MainPort() const { return main_listener_.Port(); }
  int AdminPort() const { return admin_listener_.Port(); }
  // The same while listening; the ports the settings name while closed.
  int32_t ListeningMainPort() const override;
  int32_t ListeningAdminPort() const override;

  // ---- The parts.
  const ServerSettings& Settings() const { return settings_; }
  ServerLog& Log() { return log_; }
  TConfiguration& Configuration() { return configuration_; }
  SessionList& Sessions() { return sessions_; }
  SessionList& AdminSessions() { return admin_sessions_; }
  RequestTable& Requests() { return requests_; }
  LoginGuard& Logins() { return logins_; }
  // The scheduled events (the timer's check runs ScheduledEvents().Check()).
  ScheduledEvents& ScheduledEventRuns() { return *scheduled_events_; }

  // ---- What administrators ask.
  // Whole seconds since the main server started; -1 while it is stopped.
  int64_t GetUptime() const override;
  double GetUTCDateTime() const override;
  double GetMemoryUsage() const override { return 0; }
  // The main port's connected sessions; 0 while it is closed.
  int32_t GetConnectedSessionCount() override;
  bool CanAcceptConnection();
  // The sweep's interval follows DeadSessionInterval (after an administrator changed it).
  void ResetDeadSessionTimer() override;
  // Runs the dead-session sweep now (the timer's work).
  void RemoveDeadSessions();
  // Logs the counts of refused logins that are due (the timer's work too): event 12, "Invalid
  // login repeated N times", with the name and the address.
  void ReportRefusedLogins();

 private:
  void RemoveLeftSessionFolders();
  void WarnAboutDefaultSecrets();
  // Logs a connection refused for want of a thread (event 0, the prefix and the reason).
  ListenerHooks RefusalLog(const char* prefix);
  void LogPort(ServerEvent event, const char* what, const std::string& address, int port);
  // Opens or closes a port; a failure is logged (event 1 or 2) and raised again.
  void SwitchPort(ConnectionListener& listener, bool open, const char* failure);

  TDataEngine& engine_;
  const ServerSettings settings_;
  std::vector<uint8_t> cipher_;
  ServerLog log_;
  TConfiguration configuration_;
  SessionIds ids_;
  SessionList sessions_;
  SessionList admin_sessions_;
  LoginGuard logins_;
  RequestTable requests_;
  ExportedFiles exports_;
  ServerParts parts_;
  ConnectionListener main_listener_;
  ConnectionListener admin_listener_;
  std::mutex ports_mutex_;
  std::atomic<bool> stopped_{true};
  std::atomic<bool> going_{false};  // the server is being destroyed
  bool admin_closing_ = false;      // under ports_mutex_
  double start_time_ = 0;
  std::unique_ptr<TThreadTimer> dead_session_timer_;
  std::unique_ptr<TThreadTimer> detached_holds_timer_;
  std::unique_ptr<ScheduledEvents> scheduled_events_;
  std::unique_ptr<TThreadTimer> scheduled_event_timer_;
};

}  // namespace cairn
