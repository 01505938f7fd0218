// What the administration port asks of the server object beyond the parts every connection
// reaches: the main port's start and stop, its uptime, the ports and addresses listened on, the
// clocks and the dead-session timer. The server object implements it; the handlers of the
// administration requests (admin_requests.h) call nothing else of it.
#pragma once

#include <cstdint>
#include <string>

namespace cairn {

class ServerAdministration {
 public:
  virtual ~ServerAdministration() = default;

  // Opening or closing the main port; a failure is logged and raised, the port stays as it was.
  // A start of a running port, or a stop of a stopped one, does nothing (and logs nothing).
  virtual void StartMainServer() = 0;
  virtual void StopMainServer() = 0;
  // Whole seconds since the main port opened; -1 while it is closed.
  virtual int64_t GetUptime() const = 0;
  // The ports as listened on (the system's choice when the settings ask for 0), or as set while
  // the port is closed.
  virtual int32_t ListeningMainPort() const = 0;
  virtual int32_t ListeningAdminPort() const = 0;
  virtual double GetUTCDateTime() const = 0;
  virtual double GetMemoryUsage() const = 0;
  // The main port's connected sessions; 0 while it is closed.
  virtual int32_t GetConnectedSessionCount() = 0;
  // The dead-session sweep follows DeadSessionInterval at once.
  virtual void ResetDeadSessionTimer() = 0;
};

}  // namespace cairn
