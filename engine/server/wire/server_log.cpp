#include "engine/server/wire/server_log.h"

#include <string>
#include <string_view>

#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/request_codes.h"
#include "platform/locale/date_calendar.h"

namespace cairn {
namespace {

// A log line is one line of printable text: a control character of whatever a client sent (an
// SQL text, a name) is written as \xNN, and so is the backslash itself (\x5C), so that every
// escape in a record stands for one character and a text that spells one is told apart.
std::string Printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string printable;
  printable.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte != 0x7F && ch != '\\') {
      printable += ch;
      continue;
    }
    printable += "\\x";
    printable += kDigits[byte >> 4];
    printable += kDigits[byte & 0x0F];
  }
  return printable;
}

}  // namespace

ServerLogRecord MakeLogRecord(const LogEntry& entry, double time) {
  using namespace log_record;
  ServerLogRecord record{};
  bytes::PutDouble(record, kTime, time);
  bytes::PutU8(record, kCategory, static_cast<uint8_t>(entry.category));
  bytes::PutU8(record, kEvent, static_cast<uint8_t>(entry.event));
  bytes::PutShortText(record, kMessage, kMessageLength, Printable(entry.message));
  bytes::PutU64(record, kServerVersion, static_cast<uint64_t>(kEngineVersion));
  bytes::PutU64(record, kClientVersion, static_cast<uint64_t>(entry.client_version));
  bytes::PutShortText(record, kAddress, kAddressLength, Printable(entry.address));
  bytes::PutU8(record, kEncrypted, entry.encrypted ? 1 : 0);
  bytes::PutShortText(record, kUser, kUserLength, Printable(entry.user));
  bytes::PutU16(record, kRequestCode, entry.request_code);
  // Outside a request (code 0) the name stays empty, as does that of a code without a name (840);
  // the name is held in a string so that no null pointer reaches the copy.
  const std::string name = entry.request_code == 0 ? std::string() : std::string(RequestName(entry.request_code));
  bytes::PutShortText(record, kRequestName, kRequestNameLength, name);
  bytes::PutI32(record, kThreadId, entry.thread_id);
  bytes::PutI32(record, kSessionId, entry.session_id);
  return record;
}

LogEntry ReadLogRecord(const ServerLogRecord& record, double* time) {
  using namespace log_record;
  if (time != nullptr) *time = bytes::GetDouble(record, kTime);
  LogEntry entry;
  entry.category = static_cast<LogCategory>(bytes::GetU8(record, kCategory));
  entry.event = static_cast<ServerEvent>(bytes::GetU8(record, kEvent));
  entry.message = bytes::GetShortText(record, kMessage, kMessageLength);
  entry.client_version = static_cast<int64_t>(bytes::GetU64(record, kClientVersion));
  entry.address = bytes::GetShortText(record, kAddress, kAddressLength);
  entry.encrypted = bytes::GetU8(record, kEncrypted) != 0;
  entry.user = bytes::GetShortText(record, kUser, kUserLength);
  entry.request_code = bytes::GetU16(record, kRequestCode);
  entry.thread_id = bytes::GetI32(record, kThreadId);
  entry.session_id = bytes::GetI32(record, kSessionId);
  return entry;
}

void ServerLog::LogEvent(const LogEntry& entry) {
  const ServerLogRecord record = MakeLogRecord(entry, platform::Now());
  std::lock_guard<std::mutex> guard(log_lock_);
  try {
    events_.DoServerLogEvent(record);
  } catch (...) {
    // The host's log failing is no reason to fail what was being logged.
  }
}

int32_t ServerLog::GetLogCount() {
  std::lock_guard<std::mutex> guard(log_lock_);
  return events_.DoServerLogCount();
}

ServerLogRecord ServerLog::GetLogRecord(int32_t number) {
  std::lock_guard<std::mutex> guard(log_lock_);
  return events_.DoServerLogRecord(number);
}

}  // namespace cairn
