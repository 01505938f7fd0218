// The rights a database server gives a user on one of its databases: bits 0 to 10 of the rights
// word its configuration stores per user and database. The server asks its configuration for them
// at every check, for its requests and for the SQL statements it runs for a client; no database,
// cursor or result object carries them.
//
// What a step needs is said by the row operations and table changes it performs, never by "some
// write": reading needs read; a row appended, changed or deleted needs insert, update or delete;
// a step that may remove rows as a side effect (a unique index whose repeats the client agrees to
// lose, an alteration that may drop the rows it cannot carry) needs delete besides its own right;
// writing over an existing table needs drop besides create. What keeps other users out needs a
// right that writes the table (below): a user who may only read never holds others off.
#pragma once

#include <cstdint>
#include <string>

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
// The bits of several rights.
template <typename... Rights>
constexpr int32_t RightBits(Rights... rights) {
  return (RightBit(rights) | ... | 0);
}
inline bool HasRight(int32_t rights, DatabaseRight right) { return (rights & RightBit(right)) != 0; }

// What one step on a database needs of the user's rights: every right of `all`, and one right of
// `any` at least when it names some.
struct RightsNeed {
  int32_t all = 0;
  int32_t any = 0;
  bool MetBy(int32_t rights) const { return (rights & all) == all && (any == 0 || (rights & any) != 0); }
  bool Empty() const { return all == 0 && any == 0; }
  // This need and every right of `more` besides.
  constexpr RightsNeed And(int32_t more) const { return {.all = all | more, .any = any}; }
};
constexpr RightsNeed Need(DatabaseRight right) { return {.all = RightBit(right)}; }
// Writing over an existing table removes it and makes it anew.
constexpr RightsNeed kReplaceNeed{.all = RightBit(DatabaseRight::kDrop) | RightBit(DatabaseRight::kCreate)};
// One of the rights that change rows. A transaction holds its tables against every other writer,
// so only a user who may write them starts one; a table lock and a semaphore keep other writers
// out the same way.
constexpr RightsNeed kWriteNeed{.any =
                                    RightBits(DatabaseRight::kInsert, DatabaseRight::kUpdate, DatabaseRight::kDelete)};
// An exclusive open keeps every other user out of the table, readers too: only a user who may
// change its rows, or its indexes (which are added and dropped on an exclusive cursor), opens it
// so.
constexpr RightsNeed kExclusiveNeed{
    .all = RightBit(DatabaseRight::kRead),
    .any = RightBits(DatabaseRight::kInsert, DatabaseRight::kUpdate, DatabaseRight::kDelete, DatabaseRight::kCreate,
                     DatabaseRight::kDrop)};
// A record locked for an edit keeps every other writer off that record until the edit ends in a
// change or a delete, or is given up: only a user who may do one of those locks it.
constexpr RightsNeed kRecordLockNeed{.all = RightBit(DatabaseRight::kRead),
                                     .any = RightBits(DatabaseRight::kUpdate, DatabaseRight::kDelete)};

// The rights of the need that `rights` lacks, in words a program can show its user: "missing right:
// insert", "missing rights: update, delete", "missing right: one of insert, update or delete".
// Empty when the rights meet the need.
std::string MissingRightsText(RightsNeed need, int32_t rights);

}  // namespace cairn
