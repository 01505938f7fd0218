// Record locks: what taking one costs while many are held, through the table object the cursors
// lock records with (TDataTable::LockRecord on a table opened shared, so that every record lock is
// a byte-range lock on its data file, record n on byte T - n). There is no reference side: the
// figure is how the cost of one lock changes with the number already held.
//   held:   record locks taken before the clock starts (100 or 10,000);
//   spread: 1, the records are neighbours and their bytes one run, which the system keeps as one
//           lock; 10, every tenth record, each byte a lock of its own in the system's list of the
//           file's locks (the records an UPDATE by a range of an unordered index changes).
// Timed per iteration: 100 more records of the same spread locked and unlocked again (no
// transaction, so each unlock gives the byte back at once).
// RecordLocksInTransaction: the same inside a transaction, as a statement or a posting holds them:
// the held locks are taken in it, and each timed unlock waits for its end (the byte stays held).
// Past the escalation threshold the table's locks are one cover, and the cost no longer grows.
// RawByteLocks does the same straight through fcntl(F_OFD_SETLK) on a scratch file, none of the
// engine's bookkeeping between: what the system's lock list alone costs at the same counts.
// Reported: ns_per_lock, a lock and its unlock. Compare the held = 100 and held = 10,000 lines of
// one spread: a cost that does not grow with the locks held stays the same.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_database.h"
#include "engine/core/database/local_table.h"

namespace {

constexpr int32_t kTimedLocks = 100;

class LockTable {
 public:
  static LockTable& Get() {
    static LockTable table;
    return table;
  }
  cairn::LocalTable& Table() { return *table_; }

 private:
  LockTable() : bench_("record_lock_bench"), cursor_(bench_.Database()) {
    cursor_.SetTableName("Locks");
    cairn::TableDefinition definition;
    definition.Fields = {bench_database::Field(1, "Id", cairn::kFieldTypeInteger)};
    bench_database::CreateShared(cursor_, definition);
    table_ = bench_.Database().OpenTable("Locks");
  }

  bench_database::BenchDatabase bench_;
  cairn::LocalCursor cursor_;
  cairn::LocalTableHandle table_;
};

void RecordLocks(benchmark::State& state) {
  cairn::LocalTable& table = LockTable::Get().Table();
  const auto held = static_cast<int32_t>(state.range(0));
  const auto spread = static_cast<int32_t>(state.range(1));
  const auto record = [&](int32_t i) { return 1 + i * spread; };
  for (int32_t i = 0; i < held; ++i) table.LockRecord(record(i));
  double seconds = 0;
  int64_t locks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = held; i < held + kTimedLocks; ++i) table.LockRecord(record(i));
    for (int32_t i = held + kTimedLocks - 1; i >= held; --i) table.UnlockRecord(record(i));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    locks += kTimedLocks;
  }
  table.ReleaseLocks(cairn::HeldLocks::kAll);
  table.ReadUnlock();  // the read lock the first record lock left
  state.counters["ns_per_lock"] = seconds * 1e9 / static_cast<double>(locks);
}

void RecordLocksInTransaction(benchmark::State& state) {
  cairn::LocalTable& table = LockTable::Get().Table();
  cairn::TDataDirectory& database = table.Database();
  const auto held = static_cast<int32_t>(state.range(0));
  const auto spread = static_cast<int32_t>(state.range(1));
  const auto record = [&](int32_t i) { return 1 + i * spread; };
  database.StartTransaction({"Locks"});
  for (int32_t i = 0; i < held; ++i) table.LockRecord(record(i));
  double seconds = 0;
  int64_t locks = 0;
  int32_t next = held;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = next; i < next + kTimedLocks; ++i) table.LockRecord(record(i));
    for (int32_t i = next + kTimedLocks - 1; i >= next; --i) table.UnlockRecord(record(i));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    locks += kTimedLocks;
    next += kTimedLocks;
  }
  database.Rollback();
  table.ReleaseLocks(cairn::HeldLocks::kAll);
  table.ReadUnlock();
  state.counters["ns_per_lock"] = seconds * 1e9 / static_cast<double>(locks);
}

bool SetLock(int fd, short type, int64_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void RawByteLocks(benchmark::State& state) {
  bench_database::BenchDatabase scratch("record_lock_bench_raw");
  const int fd = ::open(scratch.Path("raw").c_str(), O_RDWR | O_CREAT, 0600);
  constexpr int64_t kTop = 0xFFFFFFFF;
  const auto held = static_cast<int32_t>(state.range(0));
  const auto spread = static_cast<int32_t>(state.range(1));
  const auto byte = [&](int32_t i) { return kTop - (1 + static_cast<int64_t>(i) * spread); };
  for (int32_t i = 0; i < held; ++i) SetLock(fd, F_WRLCK, byte(i));
  double seconds = 0;
  int64_t locks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = held; i < held + kTimedLocks; ++i) {
      if (!SetLock(fd, F_WRLCK, byte(i))) state.SkipWithError("a lock was refused");
    }
    for (int32_t i = held + kTimedLocks - 1; i >= held; --i) SetLock(fd, F_UNLCK, byte(i));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    locks += kTimedLocks;
  }
  ::close(fd);
  state.counters["ns_per_lock"] = seconds * 1e9 / static_cast<double>(locks);
}

BENCHMARK(RawByteLocks)
    ->ArgNames({"held", "spread"})
    ->ArgsProduct({{100, 10'000}, {1, 10}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);
BENCHMARK(RecordLocks)
    ->ArgNames({"held", "spread"})
    ->ArgsProduct({{100, 10'000}, {1, 10}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);
BENCHMARK(RecordLocksInTransaction)
    ->ArgNames({"held", "spread"})
    ->ArgsProduct({{100, 10'000}, {1, 10}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
