// The table objects of one database, sorted by table name without regard to case, with the use
// count of each: the owner of the table handles its database gives out. Local and remote
// databases keep their own table kind in one; the counting rules are the same for both.
//
// A table use (TableUse) is taken by OpenTable and given back by its handle:
//  - a use with no_use_count takes a table already open unchanged, and counts nothing; given
//    back, it closes the table when no cursor and no transaction keeps it;
//  - any other use counts one cursor of the table, and one use when Counted(); given back, it
//    takes both back and frees the table object when no cursor, no transaction and no
//    keep-tables-open rule (for a shared table) keeps it.
// A table object that is freed meanwhile (deleted, closed with its last cursor) lives on for its
// handles; giving their uses back then does nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/database/data_table.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/locale_compare.h"

namespace cairn {

template <class Table>
class TableRegistry final : public UseOwner<Table, TableUse, TableRelease> {
 public:
  using Handle = UseHandle<Table, Table, TableUse, TableRelease>;
  // Makes the object of a table that has none yet (closed; the registry opens it).
  using Make = std::function<std::shared_ptr<Table>(const std::string& tableName, const TableOpenOptions& options)>;

  TableRegistry(TDataDirectory& database, Make make) : database_(database), make_(std::move(make)) {}
  ~TableRegistry() { Clear(); }
  TableRegistry(const TableRegistry&) = delete;
  TableRegistry& operator=(const TableRegistry&) = delete;

  // Binary search by table name, ignoring case; the insertion position when absent.
  bool Find(std::string_view name, size_t& position) const {
    size_t low = 0, high = entries_.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      const int c = CompareShortText(entries_[middle].table->TableName(), name);
      if (c == 0) {
        position = middle;
        return true;
      }
      if (c < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    position = low;
    return false;
  }
  Table* Find(std::string_view name) const {
    size_t position = 0;
    return Find(name, position) ? entries_[position].table.get() : nullptr;
  }
  size_t Count() const { return entries_.size(); }
  // In name order.
  Table& At(size_t index) const { return *entries_[index].table; }
  // The counted uses of a table (0 for one that is not here).
  int16_t UseCount(const Table& table) const {
    const auto it = Locate(table);
    return it == entries_.end() ? 0 : it->uses;
  }

  // Opens the table for one use (raises what the open raises; 11013 when the table or the
  // request is exclusive and the table is open, unless only a transaction keeps it open).
  Handle Open(const std::string& tableName, const TableOpenOptions& options) {
    const TableUse& use = options.use;
    size_t position = 0;
    if (Find(tableName, position)) {
      Entry& entry = entries_[position];
      Table& table = *entry.table;
      if (use.no_use_count) return this->MakeHandle(entry.table, use);
      if (table.IsOpen()) {
        const bool transactionOnly = table.CursorCount() == 0 && table.IsInTransaction();
        if ((table.IsExclusive() || options.exclusive) && !transactionOnly) {
          database_.Engine().Errors().RaiseError(CAIRN_OSEACCES,
                                                 {.database = database_.GetName(), .table = table.GetName()});
        }
        table.Open({.count_cursor = true, .validate = options.validate});
      } else {
        table.SetExclusive(options.exclusive);
        table.SetTemporary(options.temporary_files);
        table.Open({.count_cursor = true, .validate = options.validate});
        JoinTransaction(table, use);
      }
      if (use.Counted()) ++entry.uses;
      return this->MakeHandle(entry.table, use);
    }
    std::shared_ptr<Table> table = make_(tableName, options);
    table->Open({.count_cursor = !use.no_use_count, .validate = options.validate});
    JoinTransaction(*table, use);
    Insert(table, !use.no_use_count && use.Counted() ? 1 : 0);
    return this->MakeHandle(std::move(table), use);
  }

  // The table object of a name, opened without counting a cursor when it has none yet (a
  // transaction that names a table no cursor has open).
  std::shared_ptr<Table> OpenUncounted(const std::string& tableName) {
    size_t position = 0;
    if (Find(tableName, position)) return entries_[position].table;
    std::shared_ptr<Table> table = make_(tableName, {});
    table->Open({.count_cursor = false, .validate = true});
    Insert(table, 0);
    return table;
  }

  // One use of a table object its database has just opened itself with one counted cursor (a
  // table it created); takes the object in when it is not here yet.
  Handle Adopt(std::shared_ptr<Table> table) {
    const auto it = Locate(*table);
    if (it == entries_.end()) {
      Insert(table, 1);
    } else {
      ++it->uses;
    }
    return this->MakeHandle(std::move(table), TableUse{});
  }
  // The shared object of a table here; null when it is not.
  std::shared_ptr<Table> SharedOf(const Table& table) const {
    const auto it = Locate(table);
    return it == entries_.end() ? nullptr : it->table;
  }

  void Insert(std::shared_ptr<Table> table, int16_t uses = 0) {
    size_t position = 0;
    Find(table->TableName(), position);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), Entry{std::move(table), uses});
  }
  // Takes the object out (its handles keep it alive); nothing when it is not here.
  std::shared_ptr<Table> Remove(const Table& table) {
    const auto it = Locate(table);
    if (it == entries_.end()) return nullptr;
    std::shared_ptr<Table> owned = std::move(it->table);
    entries_.erase(it);
    if (on_remove_) on_remove_(*owned);
    return owned;
  }
  // Called for each table object that leaves the list (a database drops it from its
  // transaction).
  void SetOnRemove(std::function<void(Table&)> onRemove) { on_remove_ = std::move(onRemove); }

  // Closes and frees every table object no cursor uses, last first (the end of a transaction).
  void CloseUnused() {
    for (size_t i = entries_.size(); i-- > 0;) {
      if (i >= entries_.size()) continue;
      Table& table = *entries_[i].table;
      if (table.CursorCount() > 0) continue;
      CloseIfFree(table, {.discard_temporary = true});
    }
  }
  // Frees every table object, last first.
  void Clear() {
    while (!entries_.empty()) {
      std::shared_ptr<Table> last = std::move(entries_.back().table);
      entries_.pop_back();
      last.reset();
    }
  }

 private:
  struct Entry {
    std::shared_ptr<Table> table;
    int16_t uses = 0;
  };

  typename std::vector<Entry>::const_iterator Locate(const Table& table) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.table.get() == &table; });
  }
  typename std::vector<Entry>::iterator Locate(const Table& table) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.table.get() == &table; });
  }

  // A table opened while the whole database is in a transaction joins it (not an SQL result).
  void JoinTransaction(Table& table, const TableUse& use) {
    if (database_.InTransaction() && !database_.Restricted() && !use.statement_result) table.StartTransaction();
  }

  // Closes and frees the table object unless a cursor, a transaction or the keep-tables-open
  // rule keeps it.
  void CloseIfFree(Table& table, const TableRelease& release) {
    if (table.CursorCount() > 0 || table.IsInTransaction() || (database_.KeepTablesOpen() && !table.IsExclusive())) {
      return;
    }
    table.Close({.count_cursor = false, .discard_temporary = release.discard_temporary});
    Remove(table);
  }

  void ReleaseUse(const std::shared_ptr<Table>& object, const TableUse& use, const TableRelease& release) override {
    const auto it = Locate(*object);
    if (it == entries_.end()) return;
    Table& table = *object;
    if (use.no_use_count) {
      table.Close({.count_cursor = false, .discard_temporary = release.discard_temporary});
      if (table.CursorCount() > 0 || table.IsInTransaction()) return;
      Remove(table);
      return;
    }
    if (use.Counted() && it->uses > 0) --it->uses;
    if (table.CursorCount() > 0) table.Close({.count_cursor = true, .discard_temporary = release.discard_temporary});
    CloseIfFree(table, release);
  }

  TDataDirectory& database_;
  Make make_;
  std::function<void(Table&)> on_remove_;
  std::vector<Entry> entries_;
};

}  // namespace cairn
