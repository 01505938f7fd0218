// The peer versions from which an item of the statement requests travels; the server and the
// remote statement read and write by the same numbers.
#pragma once

#include <cstdint>

namespace cairn {

constexpr int64_t kStmtTargetTableVersion = 40'100;
constexpr int64_t kStmtParameterCountVersion = 40'300;
constexpr int64_t kStmtTransactionTablesVersion = 40'600;
constexpr int64_t kStmtStartLineVersion = 40'900;
constexpr int64_t kStmtExecuteFlagsVersion = 41'100;
constexpr int64_t kStmtResultDatabaseVersion = 42'400;

}  // namespace cairn
