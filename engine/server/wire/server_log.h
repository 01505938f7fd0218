// The server's log: the 416-byte log record and the path that hands it to the host.
//
// The server keeps no log of its own. Each event is packed into a log record and handed to the
// engine's OnServerLogEvent; the host keeps it where it likes and gives records back by number
// through OnServerLogCount and OnServerLogRecord. The administration port sends a record raw, so
// its layout is fixed (little-endian; texts are a length byte and the characters, cut to the
// slot):
//
//   offset  width  field
//   0       8      date and time of the event (double, local time)
//   8       1      category: 0 information, 1 warning, 2 error
//   9       1      event code (ServerEvent)
//   10      256    message, at most 255 characters
//   266     8      server engine version times 10,000 (42900)
//   274     8      client engine version times 10,000 (0 without a connection)
//   282     61     client address, at most 60 characters
//   343     1      connection is encrypted
//   344     31     user name, at most 30 characters
//   375     2      request code being served (0 outside a request)
//   377     31     that code's REQUEST_ name, at most 30 characters
//   408     4      thread id of the connection thread (0 when none)
//   412     4      session id (0 when none)
//
// No password ever reaches a record: the callers put user names, addresses and messages in it,
// and the messages of failures name codes and objects, never secrets.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "engine/core/engine/engine_events.h"
#include "engine/core/engine/engine_hooks.h"

namespace cairn {

enum class LogCategory : uint8_t { kInformation = 0, kWarning = 1, kError = 2 };

enum class ServerEvent : uint8_t {
  kInternalError = 0,
  kStart = 1,
  kStop = 2,
  kConnect = 3,
  kReconnect = 4,
  kDisconnect = 5,
  kLogin = 6,
  kLogout = 7,
  kDeadSession = 8,
  kSessionNotFound = 9,
  kAddressBlocked = 10,
  kMaxConnections = 11,
  kInvalidLogin = 12,
  kLoginDenied = 13,
  kConfiguration = 14,
  kScheduledEvent = 15,
  kEncryptionRequired = 16,
  kClientVersion = 17,
};

// Who and what a record is about; everything but the category, event and message may stay empty.
struct LogEntry {
  LogEntry() = default;
  LogEntry(LogCategory c, ServerEvent e, std::string text) : category(c), event(e), message(std::move(text)) {}

  LogCategory category = LogCategory::kInformation;
  ServerEvent event = ServerEvent::kInternalError;
  std::string message;
  int64_t client_version = 0;
  std::string address;
  bool encrypted = false;
  std::string user;
  uint16_t request_code = 0;
  int32_t thread_id = 0;
  int32_t session_id = 0;
};

namespace log_record {
constexpr size_t kTime = 0;
constexpr size_t kCategory = 8;
constexpr size_t kEvent = 9;
constexpr size_t kMessage = 10;
constexpr size_t kMessageLength = 255;
constexpr size_t kServerVersion = 266;
constexpr size_t kClientVersion = 274;
constexpr size_t kAddress = 282;
constexpr size_t kAddressLength = 60;
constexpr size_t kEncrypted = 343;
constexpr size_t kUser = 344;
constexpr size_t kUserLength = 30;
constexpr size_t kRequestCode = 375;
constexpr size_t kRequestName = 377;
constexpr size_t kRequestNameLength = 30;
constexpr size_t kThreadId = 408;
constexpr size_t kSessionId = 412;
}  // namespace log_record

// The record of an entry at a given local date-time (the request name is looked up).
ServerLogRecord MakeLogRecord(const LogEntry& entry, double time);
// The entry a record holds back (for tests and readers of the host's log).
LogEntry ReadLogRecord(const ServerLogRecord& record, double* time = nullptr);

// Hands records to the host one at a time, under the log lock, which is always taken last.
class ServerLog {
 public:
  explicit ServerLog(EngineEvents& events) : events_(events) {}

  void LogEvent(const LogEntry& entry);
  void Log(LogCategory category, ServerEvent event, std::string message) {
    LogEvent(LogEntry(category, event, std::move(message)));
  }
  int32_t GetLogCount();
  // The host's record, or one of zeros when the host fills none.
  ServerLogRecord GetLogRecord(int32_t number);

 private:
  EngineEvents& events_;
  std::mutex log_lock_;
};

}  // namespace cairn
