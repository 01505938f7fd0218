// The peer versions from which an item of a request or its reply travels; the server and the
// remote session, database, table, cursor and statement read and write by the same numbers. A peer
// below a version neither sends nor expects the item.
#pragma once

#include <cstdint>

namespace cairn {

// 60 open database: the flag that keeps the database's tables open.
constexpr int64_t kKeepTablesOpenVersion = 41'700;
// 110 start transaction: the names of the tables the transaction covers.
constexpr int64_t kTransactionTablesVersion = 40'600;
// The table structure of an opened cursor: the table password's (always empty) text.
constexpr int64_t kTablePasswordVersion = 41'600;
// 750 and 760 activate or deactivate a filter: the reply's double, the time the filter took.
constexpr int64_t kFilterTimingVersion = 40'600;
// 580 and 590 table streams: the stream's mode and the record-error flag.
constexpr int64_t kTableStreamModeVersion = 41'700;
// 600 and 610 add an index: the flag that lets records the index cannot take be lost.
constexpr int64_t kIndexDataLostVersion = 42'500;
// The administration port's users: their maximum number of connections.
constexpr int64_t kUserConnectionsVersion = 40'900;

// The statement requests (790 to 830).
constexpr int64_t kStmtTargetTableVersion = 40'100;
constexpr int64_t kStmtParameterCountVersion = 40'300;
constexpr int64_t kStmtTransactionTablesVersion = 40'600;
constexpr int64_t kStmtStartLineVersion = 40'900;
constexpr int64_t kStmtExecuteFlagsVersion = 41'100;
constexpr int64_t kStmtResultDatabaseVersion = 42'400;

}  // namespace cairn
