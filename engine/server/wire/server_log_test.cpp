// The 416-byte log record, field by field at its fixed offsets, and the host's log read back.
#include "engine/server/wire/server_log.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine/data_engine.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/request_codes.h"

namespace cairn {
namespace {

TEST(ServerLogTest, TheRecordLayoutIsFixed) {
  LogEntry entry(LogCategory::kWarning, ServerEvent::kInvalidLogin, std::string(300, 'm'));
  entry.client_version = 42'300;
  entry.address = "192.168.10.20";
  entry.encrypted = true;
  entry.user = std::string(40, 'u');
  entry.request_code = REQUEST_TABLESIZE;
  entry.thread_id = 4321;
  entry.session_id = 987654;
  const ServerLogRecord record = MakeLogRecord(entry, 45'000.25);
  ASSERT_EQ(record.size(), 416u);
  EXPECT_EQ(bytes::GetDouble(record, 0), 45'000.25);
  EXPECT_EQ(record[8], 1);
  EXPECT_EQ(record[9], 12);
  EXPECT_EQ(record[10], 255);  // the message cut to 255 characters
  EXPECT_EQ(bytes::GetU64(record, 266), 42'900u);
  EXPECT_EQ(bytes::GetU64(record, 274), 42'300u);
  EXPECT_EQ(bytes::GetShortText(record, 282, 60), "192.168.10.20");
  EXPECT_EQ(record[343], 1);
  EXPECT_EQ(record[344], 30);  // the user cut to 30 characters
  EXPECT_EQ(bytes::GetU16(record, 375), REQUEST_TABLESIZE);
  EXPECT_EQ(bytes::GetShortText(record, 377, 30), "REQUEST_TABLESIZE");
  EXPECT_EQ(bytes::GetI32(record, 408), 4321);
  EXPECT_EQ(bytes::GetI32(record, 412), 987654);

  double time = 0;
  const LogEntry back = ReadLogRecord(record, &time);
  EXPECT_EQ(time, 45'000.25);
  EXPECT_EQ(back.user, std::string(30, 'u'));
  EXPECT_EQ(back.session_id, 987654);
  // Outside a request the code and its name stay empty.
  const ServerLogRecord quiet = MakeLogRecord(LogEntry(LogCategory::kInformation, ServerEvent::kStart, "x"), 1);
  EXPECT_EQ(bytes::GetU16(quiet, 375), 0);
  EXPECT_EQ(quiet[377], 0);
}

// What a client sent (an SQL text, a user name) reaches the log as one line of printable text, and
// a reader can tell what it was: a backslash is escaped too, so a text that spells an escape itself
// ("\x0A") stays apart from the character it would stand for.
TEST(ServerLogTest, ControlCharactersAndTheBackslashAreWrittenEscaped) {
  struct Case {
    std::string text;
    std::string kept;
  };
  for (const Case& c : {
           Case{"SELECT\n*\rFROM\tT", "SELECT\\x0A*\\x0DFROM\\x09T"},
           Case{std::string("T\x1b[2J\x7f\0x", 8), "T\\x1B[2J\\x7F\\x00x"},
           Case{"C:\\Data\\Ledger \xc3\xa9", "C:\\x5CData\\x5CLedger \xc3\xa9"},
           Case{"a\\x0Ab", "a\\x5Cx0Ab"},
       }) {
    SCOPED_TRACE(c.kept);
    LogEntry entry(LogCategory::kError, ServerEvent::kInternalError, c.text);
    entry.user = c.text;
    entry.address = c.text;
    const LogEntry back = ReadLogRecord(MakeLogRecord(entry, 1));
    EXPECT_EQ(back.message, c.kept);
    EXPECT_EQ(back.user, c.kept.substr(0, 30));
    EXPECT_EQ(back.address, c.kept);
  }
}

TEST(ServerLogTest, RecordsGoToTheHostAndComeBackByNumber) {
  TDataEngine engine;
  engine.Settings().SetServerEngine(true);
  struct Host {
    std::vector<ServerLogRecord> kept;
  } host;
  engine.Events().SetOnServerLogEvent(
      &host, [](void* data, const ServerLogRecord& record) { static_cast<Host*>(data)->kept.push_back(record); });
  engine.Events().SetOnServerLogCount(
      &host, [](void* data, int32_t& count) { count = static_cast<int32_t>(static_cast<Host*>(data)->kept.size()); });
  engine.Events().SetOnServerLogRecord(&host, [](void* data, int32_t number, ServerLogRecord& record) {
    auto* self = static_cast<Host*>(data);
    if (number >= 1 && number <= static_cast<int32_t>(self->kept.size())) record = self->kept[number - 1];
  });
  ServerLog log(engine.Events());
  log.Log(LogCategory::kInformation, ServerEvent::kStart, "first");
  log.Log(LogCategory::kError, ServerEvent::kStop, "second");
  EXPECT_EQ(log.GetLogCount(), 2);
  EXPECT_EQ(ReadLogRecord(log.GetLogRecord(2)).message, "second");
  EXPECT_EQ(log.GetLogRecord(3), ServerLogRecord{});  // a number the host does not fill is zeros
}

}  // namespace
}  // namespace cairn
