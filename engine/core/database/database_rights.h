// The rights a database server gives a user on one of its databases: bits 0 to 10 of the rights
// word the server keeps with each database it opened for a client (TDataDirectory::Rights). The
// server's configuration stores them per user; its requests, and the SQL statements it runs for a
// client, ask for them by name.
#pragma once

#include <cstdint>

namespace cairn {

enum class DatabaseRight : int32_t {
  kRead = 0,
  kInsert = 1,
  kUpdate = 2,
  kDelete = 3,
  kCreate = 4,
  kAlter = 5,
  kDrop = 6,
  kRename = 7,
  kMaintain = 8,
  kBackup = 9,
  kRestore = 10,
};
constexpr int32_t kAllRights = 0x7FF;
inline bool HasRight(int32_t rights, DatabaseRight right) { return (rights >> static_cast<int32_t>(right) & 1) != 0; }

}  // namespace cairn
