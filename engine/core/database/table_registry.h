// The table objects of one database, sorted by table name without regard to case, with the two
// counts of each: the owner of the table handles its database gives out, and the one place that
// counts them and decides when a table closes. Local and remote databases keep their own table
// kind in one; the counting rules are the same for both. A table object itself only opens and
// closes its files when told to.
//
// The counts of a table:
//  - cursors: the uses that hold the table open (every use but one with no_use_count, and the one
//    use of a table its database has just created);
//  - uses: among those, the counted ones (TableUse::Counted: an SQL source table or a statement's
//    result is no use of the table).
// A table use (TableUse) is taken by OpenTable and given back by its handle:
//  - a use with no_use_count takes a table already open unchanged, and counts nothing;
//  - any other use counts one cursor, and one use when Counted().
//
// When a table closes (KeptOpen, the one rule): while a cursor holds it, or it takes part in a
// transaction (written or held for reading; an exclusive table only while it holds changes of the
// transaction), it stays open; when a cursor's use ends or a transaction ends, a shared
// table of a database that keeps its tables open stays open as well. Closing frees the table object from the list. A
// table object that is freed meanwhile (deleted, closed with its last cursor) lives on for its handles; giving their
// uses back then does nothing.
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
  // The counted uses of a table, and the uses that hold it open (0 for one that is not here).
  int16_t UseCount(const Table& table) const {
    const auto it = Locate(table);
    return it == entries_.end() ? 0 : it->uses;
  }
  int16_t CursorCount(const Table& table) const {
    const auto it = Locate(table);
    return it == entries_.end() ? 0 : it->cursors;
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
        const bool transactionOnly = entry.cursors == 0 && table.IsInTransaction();
        if ((table.IsExclusive() || options.exclusive) && !transactionOnly) {
          database_.Engine().Errors().RaiseError(CAIRN_OSEACCES,
                                                 {.database = database_.GetName(), .table = table.GetName()});
        }
      } else {
        table.SetExclusive(options.exclusive);
        table.SetTemporary(options.temporary_files);
        table.Open({.validate = options.validate});
        JoinTransaction(table, use);
      }
      CountUse(entry, use);
      return this->MakeHandle(entry.table, use);
    }
    std::shared_ptr<Table> table = make_(tableName, options);
    table->Open({.validate = options.validate});
    JoinTransaction(*table, use);
    Entry& entry = Add(table);
    if (!use.no_use_count) CountUse(entry, use);
    return this->MakeHandle(std::move(table), use);
  }

  // The table object of a name, opened without counting a cursor when it has none yet (a
  // transaction that names a table no cursor has open).
  std::shared_ptr<Table> OpenUncounted(const std::string& tableName) {
    size_t position = 0;
    if (Find(tableName, position)) return entries_[position].table;
    std::shared_ptr<Table> table = make_(tableName, {});
    table->Open({.validate = true});
    Insert(table);
    return table;
  }

  // One use of a table object its database has just opened itself (a table it created); takes
  // the object in when it is not here yet.
  Handle Adopt(std::shared_ptr<Table> table) {
    auto it = Locate(*table);
    Entry& entry = it == entries_.end() ? Add(table) : *it;
    CountUse(entry, TableUse{});
    return this->MakeHandle(std::move(table), TableUse{});
  }
  // Closes a table whose files are about to change (created anew, deleted, renamed); 11013 while
  // a cursor holds it. A table in a transaction stays open.
  void CloseForFileChange(Table& table, const TableRelease& release = {}) {
    const auto it = Locate(table);
    if (it == entries_.end()) return;
    if (it->cursors > 0) {
      database_.Engine().Errors().RaiseError(CAIRN_OSEACCES,
                                             {.database = database_.GetName(), .table = table.GetName()});
    }
    if (!KeptOpen(*it, KeepOpenRule::kIgnore)) table.Close({.discard_temporary = release.discard_temporary});
  }
  // The shared object of a table here; null when it is not.
  std::shared_ptr<Table> SharedOf(const Table& table) const {
    const auto it = Locate(table);
    return it == entries_.end() ? nullptr : it->table;
  }

  // Takes a table object in, counting nothing.
  void Insert(std::shared_ptr<Table> table) { Add(std::move(table)); }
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

  // Closes and frees every table object nothing keeps open, last first (the end of a transaction).
  void CloseUnused() {
    for (size_t i = entries_.size(); i-- > 0;) {
      if (i >= entries_.size()) continue;
      CloseIfUnused(entries_[i], KeepOpenRule::kHonour, {.discard_temporary = true});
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
    int16_t cursors = 0;
  };
  // Whether the database's keep-tables-open rule applies when a table might close: it does at the
  // end of a cursor's use and of a transaction, not for a use that counted nothing or a file change.
  enum class KeepOpenRule : uint8_t { kHonour, kIgnore };

  typename std::vector<Entry>::const_iterator Locate(const Table& table) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.table.get() == &table; });
  }
  typename std::vector<Entry>::iterator Locate(const Table& table) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.table.get() == &table; });
  }
  Entry& Add(std::shared_ptr<Table> table) {
    size_t position = 0;
    Find(table->TableName(), position);
    return *entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), Entry{std::move(table)});
  }

  static void CountUse(Entry& entry, const TableUse& use) {
    ++entry.cursors;
    if (use.Counted()) ++entry.uses;
  }

  // A table opened while the whole database is in a transaction joins it (not an SQL result).
  void JoinTransaction(Table& table, const TableUse& use) {
    if (database_.InTransaction() && !database_.Restricted() && !use.statement_result) table.StartTransaction();
  }

  // The one rule of when a table stays open (see the file comment).
  bool KeptOpen(const Entry& entry, KeepOpenRule rule) const {
    const Table& table = *entry.table;
    if (entry.cursors > 0 || table.IsHeldForReading()) return true;
    if (table.IsInTransaction() && !ExclusiveWithNothingToKeep(table)) return true;
    return rule == KeepOpenRule::kHonour && database_.KeepTablesOpen() && !table.IsExclusive();
  }
  // An exclusive table that holds none of its transaction's changes keeps nothing the transaction
  // needs, and closes with its last cursor: kept, a shared open of it later in the transaction
  // would have it exclusively (Open) and keep every other user out after the transaction, also
  // when the exclusive open was one that failed at once (an SQL statement refused a right).
  static bool ExclusiveWithNothingToKeep(const Table& table) {
    if constexpr (requires { table.HasUnwrittenChanges(); }) {
      return table.IsExclusive() && !table.HasUnwrittenChanges();
    } else {
      return false;
    }
  }

  // Closes the table and frees its object unless something keeps it open.
  void CloseIfUnused(Entry& entry, KeepOpenRule rule, const TableRelease& release) {
    if (KeptOpen(entry, rule)) return;
    Table& table = *entry.table;
    table.Close({.discard_temporary = release.discard_temporary});
    Remove(table);
  }

  void ReleaseUse(const std::shared_ptr<Table>& object, const TableUse& use, const TableRelease& release) override {
    const auto it = Locate(*object);
    if (it == entries_.end()) return;
    if (use.no_use_count) {
      CloseIfUnused(*it, KeepOpenRule::kIgnore, release);
      return;
    }
    if (use.Counted() && it->uses > 0) --it->uses;
    if (it->cursors > 0) --it->cursors;
    CloseIfUnused(*it, KeepOpenRule::kHonour, release);
  }

  TDataDirectory& database_;
  Make make_;
  std::function<void(Table&)> on_remove_;
  std::vector<Entry> entries_;
};

}  // namespace cairn
