// The rights a database server gives a user on one of its databases: bits 0 to 10 of the rights
// word its configuration stores per user and database. The server asks its configuration for them
// at every check, for its requests and for the SQL statements it runs for a client; no database,
// cursor or result object carries them.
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
constexpr int32_t RightBit(DatabaseRight right) { return int32_t{1} << static_cast<int32_t>(right); }
inline bool HasRight(int32_t rights, DatabaseRight right) { return (rights & RightBit(right)) != 0; }

// What one step on a database needs of the user's rights: every right of `all`, and one right of
// `any` at least when it names some.
struct RightsNeed {
  int32_t all = 0;
  int32_t any = 0;
  bool MetBy(int32_t rights) const { return (rights & all) == all && (any == 0 || (rights & any) != 0); }
};
constexpr RightsNeed Need(DatabaseRight right) { return {.all = RightBit(right)}; }
// Writing over an existing table removes it and makes it anew.
constexpr RightsNeed kReplaceNeed{.all = RightBit(DatabaseRight::kDrop) | RightBit(DatabaseRight::kCreate)};
// One of the rights that change rows. A transaction holds its tables against every other writer,
// so only a user who may write them starts one.
constexpr RightsNeed kWriteNeed{.any = RightBit(DatabaseRight::kInsert) | RightBit(DatabaseRight::kUpdate) |
                                       RightBit(DatabaseRight::kDelete)};

}  // namespace cairn
