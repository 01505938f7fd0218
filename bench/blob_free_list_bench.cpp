// Saving memos in turn with a second process, into a table whose BLOB file has a free-block list (as
// an upgraded table has, its blocks in the free form) and into the same table without one.
// Allocation from a list must keep off the blocks the records' chains hold; a save with a list must
// not pay a walk over both files, neither for each save after the other process wrote nor for the
// first save after an open.
//   Each table: 200,000 records (MEMO_BENCH_RECORDS), each with a memo of 600 bytes (two blocks of
//   512 bytes), made once per run; its twin, a copy of its files, gets a list of free blocks at the
//   end of the BLOB file before each benchmark, enough for every save the benchmark makes.
//   The second process is this program forked at its start, before any engine exists; it takes
//   orders through a pipe: open the tables, save one memo into one of them, close them.
// Timed per iteration: for each of the two tables, in an order that alternates between iterations,
// the second process saves a memo (not timed), then this one saves one (timed): a record appended
// with its memo, which the allocation takes from the list when there is one. The first save of
// each process into each table is timed apart.
// Reported: with_list_ms and without_list_ms per save, and list_ratio, with / without (target <= 2);
// first_save_with_list_ms and first_save_without_list_ms, this process's first save into each table
// after its open, and first_save_ratio, with / without.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "engine/core/database/local_table.h"
#include "engine/core/formats/blob_file.h"
#include "engine/core/values/engine_error.h"

namespace {

constexpr int16_t kId = 1;
constexpr int16_t kNotes = 2;
constexpr size_t kMemoBytes = 600;
const int64_t kTurns = bench_support::Sized<int64_t>(60, 5);
// Blocks a benchmark's saves take at most: two per save, both processes, the first saves too.
const int32_t kListBlocks = static_cast<int32_t>(2 * 2 * (kTurns + 4));
constexpr const char* kPassword = "memo bench";

int32_t RecordCount() {
  const char* text = std::getenv("MEMO_BENCH_RECORDS");
  return text != nullptr ? std::max(std::atoi(text), 1) : bench_support::Sized(200'000, 2'000);
}

std::string Listed(const std::string& table) { return table + "Listed"; }
std::string TableOf(bool encrypted) { return encrypted ? "SecretMemos" : "Memos"; }

// Appends a record with a memo of 600 bytes, as a window's save of a new row does.
void SaveMemo(cairn::LocalCursor& cursor, int32_t id) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.InitRecord(record);
  cursor.SetFieldData(kId, record, reinterpret_cast<const uint8_t*>(&id));
  std::vector<uint8_t> memo(kMemoBytes);
  for (size_t i = 0; i < memo.size(); ++i) memo[i] = static_cast<uint8_t>('a' + (id + static_cast<int32_t>(i)) % 26);
  cursor.Blobs().Open(kNotes, record, {.mode = cairn::BlobOpenMode::kReadWrite});
  cursor.Blobs().Put(kNotes, record, 0, memo);
  cursor.AppendRecord(record);
  cursor.Blobs().Free(kNotes, record);
}

std::unique_ptr<cairn::LocalCursor> OpenShared(cairn::LocalDatabase& database, const std::string& table) {
  auto cursor = std::make_unique<cairn::LocalCursor>(database);
  cursor->SetTableName(table);
  cursor->Open();
  return cursor;
}

// ---- The second process: orders in, one result code out for each (0, an engine error's code, or
// -1 for any other failure).

struct Order {
  char op = 0;  // F folder, O open the tables, S save into a table, C close, Q quit
  char text[255] = {};
};

bool ReadAll(int fd, void* data, size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, at, size);
    if (put <= 0) return false;
    at += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

int ServeOrders(int orders, int results) {
  std::unique_ptr<bench_database::BenchDatabase> copy;
  std::map<std::string, std::unique_ptr<cairn::LocalCursor>> cursors;
  int32_t next_id = 1'000'000'000;
  for (Order order; ReadAll(orders, &order, sizeof(order));) {
    int32_t code = 0;
    const std::string text(order.text, strnlen(order.text, sizeof(order.text)));
    try {
      switch (order.op) {
        case 'F':
          copy = std::make_unique<bench_database::BenchDatabase>(bench_database::BenchOptions{}, text);
          copy->Session().AddPassword(kPassword);
          break;
        case 'O':
          for (const std::string& table : {text, Listed(text)}) cursors[table] = OpenShared(copy->Database(), table);
          break;
        case 'S':
          SaveMemo(*cursors.at(text), next_id++);
          break;
        case 'C':
          cursors.clear();
          break;
        case 'Q':
          cursors.clear();
          copy.reset();
          return 0;
        default:
          code = -1;
      }
    } catch (const cairn::ECairnEngineError& error) {
      code = error.Code();
    } catch (...) {
      code = -1;
    }
    if (!WriteAll(results, &code, sizeof(code))) return 1;
  }
  return 0;
}

class SecondProcess {
 public:
  static SecondProcess& Get() {
    static SecondProcess process;
    return process;
  }
  void Start() {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      _exit(ServeOrders(to_child[0], from_child[1]));
    }
    close(to_child[0]);
    close(from_child[1]);
    orders_ = to_child[1];
    results_ = from_child[0];
  }
  // Sends the order and waits for its result code.
  int32_t Ask(char op, const std::string& text = {}) {
    Order order;
    order.op = op;
    std::strncpy(order.text, text.c_str(), sizeof(order.text) - 1);
    int32_t code = -1;
    if (!WriteAll(orders_, &order, sizeof(order)) || !ReadAll(results_, &code, sizeof(code))) return -1;
    return code;
  }
  void Stop() {
    if (pid_ <= 0) return;
    Ask('Q');
    close(orders_);
    close(results_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int orders_ = -1;
  int results_ = -1;
};

// ---- This process: the tables, made once per run.

class MemoTables {
 public:
  static MemoTables& Get() {
    static MemoTables tables;
    return tables;
  }
  bench_database::BenchDatabase& Bench() { return bench_; }

  // The table's twin gets a free-block list of `blocks` new blocks at the end of its BLOB file.
  void LayFreeList(const std::string& table, int32_t blocks) {
    cairn::LocalTableHandle opened = bench_.Database().OpenTable(table, {.display_name = table, .exclusive = true});
    cairn::TBlobFile& file = opened->BlobFile();
    file.SetFreeBlockHead(0);
    int32_t head = 0;
    for (int32_t i = 0; i < blocks; ++i) {
      cairn::Pinned<cairn::TBlock> block = file.AllocateBlock();
      block->SetNextBlock(head);
      head = block->BufferNumber();
    }
    file.SetFreeBlockHead(head);
    opened->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
  }

 private:
  MemoTables() : bench_("blob_free_list_bench") {
    bench_.Session().AddPassword(kPassword);
    for (const bool encrypted : {false, true}) Make(TableOf(encrypted), encrypted);
    if (SecondProcess::Get().Ask('F', bench_.Path("")) != 0) std::abort();
  }

  void Make(const std::string& table, bool encrypted) {
    cairn::TableDefinition definition;
    definition.Fields = {bench_database::Field(kId, "Id", cairn::kFieldTypeInteger),
                         bench_database::Field(kNotes, "Notes", cairn::kFieldTypeBlob)};
    definition.Fields[1].SetSubtype(cairn::kSubtypeMemo);
    definition.Header.index_page_size = 4'096;
    definition.Header.blob_block_size = 512;
    if (encrypted) {
      definition.Encrypted = true;
      definition.Password = kPassword;
    }
    {
      cairn::LocalCursor cursor(bench_.Database());
      cursor.SetTableName(table);
      cursor.SetOpenOptions({.exclusive = true});
      cursor.CreateTable({.definition = definition, .overwrite = true, .open_after = true});
      const int32_t records = RecordCount();
      for (int32_t id = 1; id <= records; ++id) SaveMemo(cursor, id);
    }
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      std::filesystem::copy_file(bench_.Path((table + extension).c_str()),
                                 bench_.Path((Listed(table) + extension).c_str()),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  bench_database::BenchDatabase bench_;
};

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void SaveMemosInTurn(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  MemoTables& tables = MemoTables::Get();
  SecondProcess& other = SecondProcess::Get();
  const std::string table = TableOf(encrypted);
  tables.LayFreeList(Listed(table), kListBlocks);
  cairn::LocalDatabase& database = tables.Bench().Database();
  // 0: without a list, 1: with one.
  std::unique_ptr<cairn::LocalCursor> cursors[2] = {OpenShared(database, table), OpenShared(database, Listed(table))};
  const std::string names[2] = {table, Listed(table)};
  if (other.Ask('O', table) != 0) {
    state.SkipWithError("the second process could not open the tables");
    return;
  }
  int32_t next_id = 2'000'000'000 - 10'000;
  bool failed = false;
  // One turn on one table: the other process saves, then this one (timed).
  const auto turn = [&](int side) {
    if (other.Ask('S', names[side]) != 0) failed = true;
    const double start = Seconds();
    SaveMemo(*cursors[side], next_id++);
    return Seconds() - start;
  };
  double first[2] = {turn(0), turn(1)};
  double totals[2] = {0, 0};
  int64_t turns = 0;
  for (auto _ : state) {
    const int order = turns++ % 2;
    double seconds = 0;
    for (const int side : {order, 1 - order}) {
      const double took = turn(side);
      totals[side] += took;
      seconds += took;
    }
    state.SetIterationTime(seconds);
  }
  other.Ask('C');
  if (failed) state.SkipWithError("a save of the second process failed");
  const double per = 1e3 / static_cast<double>(turns);
  state.counters["without_list_ms"] = totals[0] * per;
  state.counters["with_list_ms"] = totals[1] * per;
  state.counters["list_ratio"] = totals[1] / totals[0];
  state.counters["first_save_with_list_ms"] = first[1] * 1e3;
  state.counters["first_save_without_list_ms"] = first[0] * 1e3;
  state.counters["first_save_ratio"] = first[1] / first[0];
  state.SetLabel(encrypted ? "encrypted" : "plain");
}
BENCHMARK(SaveMemosInTurn)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kTurns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Forked before any engine exists in this process.
  SecondProcess::Get().Start();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SecondProcess::Get().Stop();
  return 0;
}
