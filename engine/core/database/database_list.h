// The open databases of one session, each with its use count: the owner of the database handles
// the session gives out. Local and remote sessions keep their own database kind in one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/database/data_directory.h"

namespace cairn {

template <class Database>
class DatabaseList final : public UseOwner<TDataDirectory> {
 public:
  // A use of a Database, counted as a use of a TDataDirectory.
  using Handle = UseHandle<Database, TDataDirectory>;
  // Runs when the last use of a database goes, before the object is freed (a remote session
  // closes it on the server); it must not raise.
  using LastUse = std::function<void(Database& database)>;

  explicit DatabaseList(LastUse last_use = {}) : last_use_(std::move(last_use)) {}
  ~DatabaseList() { Clear(); }

  // One more use of the first database that `matches`; an empty handle when none does.
  template <class Matches>
  Handle Share(const Matches& matches) {
    for (Entry& entry : entries_) {
      if (!matches(static_cast<const Database&>(*entry.database))) continue;
      ++entry.uses;
      return MakeHandle(entry.database);
    }
    return {};
  }
  // One more use of this very database; an empty handle when it is not in the list.
  Handle ShareObject(const Database& database) {
    return Share([&](const Database& entry) { return &entry == &database; });
  }
  // Takes a new database in with its first use.
  Handle Add(std::shared_ptr<Database> database) {
    entries_.push_back({database, 1});
    return MakeHandle(std::move(database));
  }
  size_t Count() const { return entries_.size(); }
  // Frees every database, last first (the session goes).
  void Clear() {
    while (!entries_.empty()) {
      std::shared_ptr<Database> last = std::move(entries_.back().database);
      entries_.pop_back();
      last.reset();
    }
  }

 private:
  struct Entry {
    std::shared_ptr<Database> database;
    int16_t uses = 0;
  };

  void ReleaseUse(const std::shared_ptr<TDataDirectory>& database, const NoUseData&, const NoUseData&) override {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.database == database; });
    if (it == entries_.end() || it->uses <= 0) return;
    if (--it->uses > 0) return;
    std::shared_ptr<Database> owned = std::move(it->database);
    entries_.erase(it);
    if (last_use_) last_use_(*owned);
  }

  LastUse last_use_;
  std::vector<Entry> entries_;
};

}  // namespace cairn
