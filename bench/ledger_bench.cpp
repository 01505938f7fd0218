// A general ledger as the accounting program keeps it, against SQLite on the same entries, in the
// same run, with equal cache bytes and equal durability.
//
// Entries: an integer key, an account code (one of 200, indexed), a date (150 entries a day,
// indexed), an amount of two decimals and a memo of about twenty characters:
//   ours:   a table made through a cursor (EntryNo integer with the unique primary index, Account
//           string(10) with the index ByAccount, EntryDate date with the index ByDate, Amount BCD
//           with 2 decimals, Memo string(40)), opened shared as every workstation opens it, so each
//           transaction takes the table's locks in the lock file and each commit writes through its
//           undo journal (made, written, the pages written, invalidated);
//   SQLite: CREATE TABLE ledger(entry_no INTEGER PRIMARY KEY, account TEXT, entry_date INTEGER,
//           amount INTEGER (in cents), memo TEXT) with an index on account and one on entry_date,
//           its default rollback journal (made, written, the pages written, deleted at COMMIT).
// Phases, in order, each on both sides, over the same 100,000 entries at either durability:
//   Post:   the entries in transactions of four (ours: StartTransaction, four InitRecordBuffer,
//           SetFieldData and AppendRecord, Commit; SQLite: BEGIN, four prepared INSERTs, COMMIT).
//   Lookup: 50,000 entries by random key, every column read (ours: FindKey on the primary index,
//           GetCurrentRecord, GetFieldData; SQLite: a prepared SELECT ... WHERE entry_no = ?).
//   Ranges: every entry of the 200 accounts, its amount summed (ours: SetRange on ByAccount, First,
//           GetNextRecord to the end; SQLite: a prepared SELECT amount ... WHERE account = ?).
//   Update: 10,000 entries by random key in transactions of ten, the amount changed (ours: FindKey,
//           GetCurrentRecord, SetFieldData, ModifyRecord; SQLite: a prepared UPDATE ... SET amount
//           = amount + 1 WHERE entry_no = ?).
//   Delete: 10,000 entries by random key in transactions of ten (ours: FindKey, GetCurrentRecord,
//           DeleteRecord; SQLite: a prepared DELETE ... WHERE entry_no = ?).
// System calls: a transaction of ours takes the table's write lock (fcntl on the lock file, the
// header read again with one pread per file), writes the journal into the table's kept journal
// file (opened by name, one pwrite, its header zeroed at the end), the changed pages (one pwrite
// per run of neighbours and one per header) and gives the locks back; a lookup outside a
// transaction that misses the cache takes the read lock (fcntl, the data header read, one pread
// of the kept journal's header) and one pread, and a range walk
// reads the records of the index leaf's next entries with the one it misses: one read lock per
// batch, and the batch's runs of neighbouring record slots read together (one io_uring_enter where
// the kernel offers the ring, else one pread per run). SQLite takes its
// locks on the database file (fcntl), reads its change counter (pread), makes and deletes its
// journal, and reads and writes pages of 4 KiB with pread and pwrite.
// Caches: the first argument gives both sides that many MiB: SQLite's cache_size, and ours split
// between records and index pages (bench_database::SplitCache: at 64 MiB either holds its whole
// file, as SQLite's cache then holds the whole table).
// Durability (second argument): 0 is the engine's default flush against synchronous=OFF; 1 is
// ForceBufferFlush against synchronous=FULL. A synced commit costs milliseconds on either side, so
// with 1 both sides first post the first 90,000 entries untimed (transactions of 1,000, without
// the forced flush and with synchronous=OFF) and time the last 10,000 and a tenth of the changes:
// the tables, and so the lookups and ranges, are the same size at either durability.
// Size: LEDGER_BENCH_ENTRIES=n posts n entries instead of 100,000 (the forced flush still times the
// last 10,000 of them), for a table that fits a cache on one side and not on the other.
// Order: each phase runs ours first in the first iteration and SQLite first in the second, and
// reports the sum of both; no ANALYZE on SQLite's side, as neither side plans anything here (ours
// is driven through the cursor, SQLite's statements have one index each to use).
// Reported per phase: ours and SQLite in microseconds per operation (an entry, a lookup, a range
// row) and <phase>_ratio = SQLite time / our time (above 1: faster than SQLite), <phase>_cpu_ratio the
// same on the process's processor clock; commit_us is our average Commit of a posting transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "engine/core/values/bcd.h"
#include "engine/cursor/local/local_cursor.h"
#include "scratch_folder.h"
#include "side_by_side.h"

namespace {

using bench_database::Field;
using bench_database::IndexOn;
using cairn::FieldDescriptor;
using cairn::LocalCursor;

constexpr int16_t kEntryNo = 1, kAccount = 2, kEntryDate = 3, kAmount = 4, kMemo = 5;
constexpr int32_t kAccounts = 200;
constexpr int32_t kPerPosting = 4;
constexpr int32_t kPerChange = 10;
constexpr int32_t kFirstDay = 738'000;

struct Workload {
  int32_t entries;
  int32_t untimed;  // the first entries, posted before the timed post
  int32_t lookups;
  int32_t changes;  // updates, and as many deletes
};

constexpr Workload kFull{100'000, 0, 50'000, 10'000};
constexpr Workload kDurable{100'000, 90'000, 50'000, 1'000};
constexpr int32_t kPerFill = 1'000;

// The entries both sides post: entry n (from 1) goes to account AccountOf(n), on day DayOf(n).
struct Entry {
  int32_t account;
  int64_t cents;
};

std::vector<Entry> Entries(int32_t count) {
  std::mt19937 random(20'260'101u);
  std::vector<Entry> entries(static_cast<size_t>(count));
  for (Entry& entry : entries) {
    entry.account = static_cast<int32_t>(random() % kAccounts);
    entry.cents = static_cast<int64_t>(random() % 2'000'000) - 1'000'000;
  }
  return entries;
}

std::string AccountName(int32_t account) { return "4" + std::to_string(1'000 + account); }
int32_t DayOf(int32_t n) { return kFirstDay + n / 150; }
std::string MemoOf(int32_t n) { return "Posting " + std::to_string(n); }

// count distinct keys of 1..entries in random order.
std::vector<int32_t> Keys(int32_t entries, int32_t count, uint32_t seed) {
  std::vector<int32_t> keys(static_cast<size_t>(entries));
  std::iota(keys.begin(), keys.end(), 1);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  keys.resize(static_cast<size_t>(std::min(count, entries)));
  return keys;
}

// Random keys, repeats allowed.
std::vector<int32_t> Probes(int32_t entries, int32_t count) {
  std::mt19937 random(7);
  std::vector<int32_t> probes(static_cast<size_t>(count));
  for (int32_t& probe : probes) probe = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(entries));
  return probes;
}

class OurLedger {
 public:
  explicit OurLedger(int64_t cache_bytes)
      : bench_("ledger_bench", {.cache = bench_database::SplitCache(cache_bytes)}), cursor_(bench_.Database()) {
    cursor_.SetTableName("Ledger");
    FieldDescriptor amount = Field(kAmount, "Amount", cairn::kFieldTypeBcd);
    amount.SetDecimals(2);
    cairn::TableDefinition definition;
    definition.Fields = {Field(kEntryNo, "EntryNo", cairn::kFieldTypeInteger),
                         Field(kAccount, "Account", cairn::kFieldTypeString, 10),
                         Field(kEntryDate, "EntryDate", cairn::kFieldTypeDate), amount,
                         Field(kMemo, "Memo", cairn::kFieldTypeString, 40)};
    cairn::IndexDescriptor primary;
    primary.SetFieldNumber(0, kEntryNo);
    primary.SetUnique(true);
    definition.Primary = primary;
    definition.Secondaries = {IndexOn("ByAccount", kAccount), IndexOn("ByDate", kEntryDate)};
    bench_database::CreateShared(cursor_, definition);
    record_.resize(static_cast<size_t>(cursor_.GetRecordSize()));
  }

  // Entries first..last (from 1), per_transaction to a transaction; the time spent committing is
  // added to commit_seconds.
  int64_t Post(const std::vector<Entry>& entries, int32_t first, int32_t last, int32_t per_transaction,
               double& commit_seconds) {
    cairn::LocalDatabase& database = bench_.Database();
    for (int32_t n = first; n <= last;) {
      database.StartTransaction();
      for (int32_t i = 0; i < per_transaction && n <= last; ++i, ++n) {
        const Entry& entry = entries[static_cast<size_t>(n - 1)];
        cursor_.InitRecordBuffer(record_);
        Set(kEntryNo, &n);
        Set(kAccount, AccountName(entry.account).c_str());
        const int32_t day = DayOf(n);
        Set(kEntryDate, &day);
        SetAmount(entry.cents);
        Set(kMemo, MemoOf(n).c_str());
        cursor_.AppendRecord(record_);
      }
      const auto start = std::chrono::steady_clock::now();
      database.Commit();
      commit_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return last - first + 1;
  }
  // The untimed entries, then the durability of the timed phases.
  void Fill(const std::vector<Entry>& entries, int32_t count, bool durable) {
    double ignored = 0;
    bench_.Session().ForceBufferFlush = false;
    Post(entries, 1, count, kPerFill, ignored);
    bench_.Session().ForceBufferFlush = durable;
  }

  // Every column of the entry, summed into a check value.
  int64_t Lookup(int32_t key) {
    if (!Find(key)) return 0;
    char account[11] = {};
    char memo[41] = {};
    int32_t day = 0;
    cursor_.GetFieldData(kAccount, record_, {reinterpret_cast<uint8_t*>(account), sizeof account});
    cursor_.GetFieldData(kEntryDate, record_, {reinterpret_cast<uint8_t*>(&day), sizeof day});
    cursor_.GetFieldData(kMemo, record_, {reinterpret_cast<uint8_t*>(memo), sizeof memo});
    return Amount() + day + static_cast<int64_t>(std::strlen(account) + std::strlen(memo));
  }

  // The sum of the account's amounts, in cents.
  int64_t Range(int32_t account) {
    cursor_.SetIndexName("ByAccount");
    cursor_.InitRecordBuffer(record_);
    Set(kAccount, AccountName(account).c_str());
    bound_ = record_;
    cursor_.SetRange({.record = bound_}, {.record = bound_});
    int64_t sum = 0;
    cursor_.First();
    while (cursor_.GetNextRecord(record_) == 0) sum += Amount();
    cursor_.ResetRange();
    cursor_.SetIndexName("");
    return sum;
  }

  int64_t Update(const std::vector<int32_t>& keys) {
    return InTransactions(keys, [&](int32_t key) {
      if (!Find(key)) return 0;
      SetAmount(Amount() + 1);
      cursor_.ModifyRecord(record_);
      return 1;
    });
  }

  int64_t Delete(const std::vector<int32_t>& keys) {
    return InTransactions(keys, [&](int32_t key) {
      if (!Find(key)) return 0;
      cursor_.DeleteRecord(record_);
      return 1;
    });
  }

 private:
  void Set(int16_t field, const void* value) {
    cursor_.SetFieldData(field, record_, static_cast<const uint8_t*>(value));
  }
  void SetAmount(int64_t cents) {
    cairn::TBcd bcd{};
    cairn::CurrencyToBCD(2, bcd, cents * (cairn::kCurrencyScale / 100));
    std::array<uint8_t, cairn::kBcdSize> bytes{};
    cairn::WriteBcd(bcd, bytes.data());
    Set(kAmount, bytes.data());
  }
  int64_t Amount() const {
    std::array<uint8_t, cairn::kBcdSize> bytes{};
    if (cursor_.GetFieldData(kAmount, record_, bytes)) return 0;
    return cairn::BCDToCurrency(cairn::ReadBcd(bytes.data())) / (cairn::kCurrencyScale / 100);
  }
  // Stands on the entry with the key and reads it into record_.
  bool Find(int32_t key) {
    cursor_.InitRecordBuffer(record_);
    Set(kEntryNo, &key);
    return cursor_.FindKey({.record = record_}) && cursor_.GetCurrentRecord(record_) == 0;
  }
  template <class Change>
  int64_t InTransactions(const std::vector<int32_t>& keys, Change&& change) {
    cairn::LocalDatabase& database = bench_.Database();
    int64_t changed = 0;
    for (size_t i = 0; i < keys.size();) {
      database.StartTransaction();
      for (int32_t j = 0; j < kPerChange && i < keys.size(); ++j, ++i) changed += change(keys[i]);
      database.Commit();
    }
    return changed;
  }

  bench_database::BenchDatabase bench_;
  LocalCursor cursor_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> bound_;
};

class SqliteLedger {
 public:
  SqliteLedger(const std::string& path, int64_t cache_bytes) {
    sqlite3_open(path.c_str(), &db_);
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA cache_size=-" + std::to_string(cache_bytes / 1024));
    Exec(
        "CREATE TABLE ledger(entry_no INTEGER PRIMARY KEY, account TEXT, entry_date INTEGER, amount INTEGER, "
        "memo TEXT)");
    Exec("CREATE INDEX by_account ON ledger(account)");
    Exec("CREATE INDEX by_date ON ledger(entry_date)");
    insert_ = Prepare("INSERT INTO ledger VALUES(?, ?, ?, ?, ?)");
    lookup_ = Prepare("SELECT account, entry_date, amount, memo FROM ledger WHERE entry_no = ?");
    range_ = Prepare("SELECT amount FROM ledger WHERE account = ?");
    update_ = Prepare("UPDATE ledger SET amount = amount + 1 WHERE entry_no = ?");
    delete_ = Prepare("DELETE FROM ledger WHERE entry_no = ?");
  }
  ~SqliteLedger() {
    for (sqlite3_stmt* statement : {insert_, lookup_, range_, update_, delete_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  int64_t Post(const std::vector<Entry>& entries, int32_t first, int32_t last, int32_t per_transaction) {
    for (int32_t n = first; n <= last;) {
      Exec("BEGIN");
      for (int32_t i = 0; i < per_transaction && n <= last; ++i, ++n) {
        const Entry& entry = entries[static_cast<size_t>(n - 1)];
        const std::string account = AccountName(entry.account);
        const std::string memo = MemoOf(n);
        sqlite3_bind_int(insert_, 1, n);
        sqlite3_bind_text(insert_, 2, account.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert_, 3, DayOf(n));
        sqlite3_bind_int64(insert_, 4, entry.cents);
        sqlite3_bind_text(insert_, 5, memo.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
      }
      Exec("COMMIT");
    }
    return last - first + 1;
  }
  void Fill(const std::vector<Entry>& entries, int32_t count, bool durable) {
    Post(entries, 1, count, kPerFill);
    if (durable) Exec("PRAGMA synchronous=FULL");
  }

  int64_t Lookup(int32_t key) {
    sqlite3_bind_int(lookup_, 1, key);
    int64_t sum = 0;
    if (sqlite3_step(lookup_) == SQLITE_ROW) {
      sum = sqlite3_column_int64(lookup_, 2) + sqlite3_column_int(lookup_, 1) + sqlite3_column_bytes(lookup_, 0) +
            sqlite3_column_bytes(lookup_, 3);
    }
    sqlite3_reset(lookup_);
    return sum;
  }

  int64_t Range(int32_t account) {
    const std::string name = AccountName(account);
    sqlite3_bind_text(range_, 1, name.c_str(), -1, SQLITE_STATIC);
    int64_t sum = 0;
    while (sqlite3_step(range_) == SQLITE_ROW) sum += sqlite3_column_int64(range_, 0);
    sqlite3_reset(range_);
    return sum;
  }

  int64_t Update(const std::vector<int32_t>& keys) { return InTransactions(keys, update_); }
  int64_t Delete(const std::vector<int32_t>& keys) { return InTransactions(keys, delete_); }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    return statement;
  }
  int64_t InTransactions(const std::vector<int32_t>& keys, sqlite3_stmt* statement) {
    int64_t changed = 0;
    for (size_t i = 0; i < keys.size();) {
      Exec("BEGIN");
      for (int32_t j = 0; j < kPerChange && i < keys.size(); ++j, ++i) {
        sqlite3_bind_int(statement, 1, keys[i]);
        sqlite3_step(statement);
        changed += sqlite3_changes(db_);
        sqlite3_reset(statement);
      }
      Exec("COMMIT");
    }
    return changed;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* lookup_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
};

// One phase on both sides, its totals kept over the iterations: its times per operation and its
// ratio. LEDGER_BENCH_SIDE=ours (or sqlite) runs that side alone, for a profiler, and reports nothing;
// each phase then begins with a look-up of the path "/ledger-bench-phase/<name>", which a system
// call trace shows, so that the calls of one phase can be counted apart from the others.
void Phase(benchmark::State& state, side_by_side::Totals& totals, const char* name, int64_t operations, auto&& ours,
           auto&& sqlite) {
  if (const char* side = std::getenv("LEDGER_BENCH_SIDE")) {
    access((std::string("/ledger-bench-phase/") + name).c_str(), F_OK);
    if (std::string_view(side) == "ours") ours();
    if (std::string_view(side) == "sqlite") sqlite();
    return;
  }
  side_by_side::TimeBoth(state, totals, operations, ours, sqlite);
  const double per = 1e6 / static_cast<double>(totals.rows);
  state.counters[std::string(name) + "_ours_us"] = totals.ours * per;
  state.counters[std::string(name) + "_sqlite_us"] = totals.reference * per;
  state.counters[std::string(name) + "_ratio"] = totals.reference / totals.ours;
  state.counters[std::string(name) + "_cpu_ratio"] = totals.reference_cpu / totals.ours_cpu;
}

// The workload at the durability, over LEDGER_BENCH_ENTRIES entries where it is set.
Workload WorkloadOf(bool durable) {
  Workload work = durable ? kDurable : kFull;
  if (bench_support::CiRun()) work = {work.entries / 100, work.untimed / 100, work.lookups / 100, work.changes / 100};
  if (const char* entries = std::getenv("LEDGER_BENCH_ENTRIES")) {
    const int32_t timed = work.entries - work.untimed;
    work.entries = std::max(std::atoi(entries), timed);
    work.untimed = work.entries - timed;
  }
  return work;
}

void Ledger(benchmark::State& state) {
  const int64_t cache_bytes = state.range(0) << 20;
  const bool durable = state.range(1) != 0;
  const Workload work = WorkloadOf(durable);
  const std::vector<Entry> entries = Entries(work.entries);
  const std::vector<int32_t> probes = Probes(work.entries, work.lookups);
  const std::vector<int32_t> updates = Keys(work.entries, work.changes, 11);
  const std::vector<int32_t> deletes = Keys(work.entries, work.changes, 13);
  const int32_t posted = work.entries - work.untimed;
  side_by_side::Totals post, lookup, range, update, remove;
  double commit_seconds = 0;
  int64_t commits = 0;
  for (auto _ : state) {
    OurLedger ours(cache_bytes);
    const std::string folder = bench_support::MakeScratchFolder("ledger_bench_sqlite");
    {
      SqliteLedger sqlite(folder + "/ledger.sqlite", cache_bytes);
      ours.Fill(entries, work.untimed, durable);
      sqlite.Fill(entries, work.untimed, durable);
      Phase(
          state, post, "post", posted,
          [&] { return ours.Post(entries, work.untimed + 1, work.entries, kPerPosting, commit_seconds); },
          [&] { return sqlite.Post(entries, work.untimed + 1, work.entries, kPerPosting); });
      commits += (posted + kPerPosting - 1) / kPerPosting;
      state.counters["commit_us"] = commit_seconds * 1e6 / static_cast<double>(commits);
      Phase(
          state, lookup, "lookup", work.lookups,
          [&] {
            int64_t sum = 0;
            for (int32_t key : probes) sum += ours.Lookup(key);
            return sum;
          },
          [&] {
            int64_t sum = 0;
            for (int32_t key : probes) sum += sqlite.Lookup(key);
            return sum;
          });
      Phase(
          state, range, "range", work.entries,
          [&] {
            int64_t sum = 0;
            for (int32_t account = 0; account < kAccounts; ++account) sum += ours.Range(account);
            return sum;
          },
          [&] {
            int64_t sum = 0;
            for (int32_t account = 0; account < kAccounts; ++account) sum += sqlite.Range(account);
            return sum;
          });
      Phase(
          state, update, "update", work.changes, [&] { return ours.Update(updates); },
          [&] { return sqlite.Update(updates); });
      Phase(
          state, remove, "delete", work.changes, [&] { return ours.Delete(deletes); },
          [&] { return sqlite.Delete(deletes); });
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

BENCHMARK(Ledger)
    ->ArgNames({"cache_mib", "durable"})
    ->ArgsProduct({{2, 64}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
