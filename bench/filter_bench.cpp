// Cursor filters against SQLite on the same rows, in the same run, and filter evaluation against a
// C++ lambda.
//
// Rows: 1,000,000 records of a code (0..99, indexed), a quantity, a price, a name, a day and an id,
// the same values on both sides:
//   ours:   a table made through a cursor, with a secondary index on Code;
//   SQLite: CREATE TABLE t(code INTEGER, qty INTEGER, price REAL, name TEXT, day INTEGER,
//           id INTEGER) with CREATE INDEX on code, synchronous=OFF.
//   IndexedFilter: "Code = 42" (1% of the rows) made, activated and its records counted (ours:
//           AddFilter, ActivateFilter, GetRecordCount, DropFilter; the bitmap comes from the
//           index), against SELECT count(*) FROM t WHERE code = 42.
//   ScanFilter: the expression benchmark's five comparisons, on fields without an index, so every
//           record is read and evaluated, against SELECT count(*) ... WHERE of the same predicate.
//   Evaluation: the prepared five-comparison tree evaluated on 1,000,000 record images of the
//           table's layout through the cursor's record seam as an active filter is (EvaluateFilter
//           with the filter's RecordColumns as the layout: compiled once, then each record read in
//           place), against the same predicate as a C++ lambda reading the same record bytes.
//   TreeEvaluation: the same tree through the tree evaluator (RecordColumns fills the column
//           tokens from the record, then the evaluator runs), against the same lambda; the
//           fallback of what a filter does not compile.
// System calls: our table is opened exclusively (as a filter over a table nobody else has open),
// so no lock is taken: index pages and records that miss the cache are read with pread, a scan
// reading ahead several records a call. SQLite takes its shared lock (fcntl), reads its change
// counter and reads pages of 4 KiB with pread. Evaluation makes none on either side.
// Caches: SQLite's default 2,000 KiB, ours 2 MiB (bench_database.h).
// Each reports ns per row for both sides and a ratio: speed_ratio = SQLite time / our time (above
// 1: faster than SQLite); evaluation_ratio = our time / lambda time. FILTER_BENCH_ROWS sets another
// row count.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "engine/core/database/local_database.h"
#include "engine/core/database/local_session.h"
#include "engine/core/engine/data_engine.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/view/record_columns.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/operator_eval.h"
#include "side_by_side.h"

namespace {

using cairn::FieldDescriptor;
using cairn::LocalCursor;

constexpr int32_t kDay2020 = 737425;  // 2020-01-01
constexpr const char* kFilter = "Qty > 10 AND Price < 990.5 AND Name >= 'b' AND Day >= '2019-06-01' AND Id <> 7";
constexpr const char* kSqliteFilter =
    "SELECT count(*) FROM t WHERE qty > 10 AND price < 990.5 AND name >= 'b' AND day >= 737211 AND id <> 7";

int32_t Rows() {
  const char* rows = std::getenv("FILTER_BENCH_ROWS");
  return rows != nullptr ? std::max(1, std::atoi(rows)) : bench_support::Sized(1'000'000, 10'000);
}

struct RowValues {
  int32_t code;
  int32_t qty;
  double price;
  std::string name;
  int32_t day;
  int64_t id;
};

RowValues Values(int32_t i) {
  const uint32_t mixed = static_cast<uint32_t>(i) * 2654435761u;
  return {static_cast<int32_t>(mixed % 100),
          static_cast<int32_t>((mixed >> 8) % 1000),
          static_cast<double>((mixed >> 4) % 100'000) / 100.0,
          std::string(1, static_cast<char>('a' + (mixed >> 12) % 26)) + "item" + std::to_string(i),
          kDay2020 - 400 + static_cast<int32_t>((mixed >> 3) % 2000),
          static_cast<int64_t>(i)};
}

enum : int16_t { kCode = 1, kQty, kPrice, kName, kDay, kId };

class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  ~Workspace() {
    cursor_.reset();
    if (sqlite_ != nullptr) sqlite3_close(sqlite_);
  }
  LocalCursor& Cursor() { return *cursor_; }
  sqlite3* Sqlite() { return sqlite_; }
  int64_t SqliteCount(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(sqlite_, sql, -1, &statement, nullptr);
    int64_t count = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
  }

 private:
  Workspace() : bench_("filter_bench") {
    FillOurs();
    FillSqlite();
  }

  void FillOurs() {
    cursor_ = std::make_unique<LocalCursor>(bench_.Database());
    cursor_->SetTableName("Rows");
    const auto field = [](int16_t number, const char* name, uint8_t type, uint16_t length = 0) {
      FieldDescriptor f;
      f.SetNumber(number);
      f.SetName(name);
      f.SetType(type);
      f.SetLength(length);
      return f;
    };
    cairn::TableDefinition definition;
    definition.Fields = {
        field(kCode, "Code", cairn::kFieldTypeInteger), field(kQty, "Qty", cairn::kFieldTypeInteger),
        field(kPrice, "Price", cairn::kFieldTypeFloat), field(kName, "Name", cairn::kFieldTypeString, 20),
        field(kDay, "Day", cairn::kFieldTypeDate),      field(kId, "Id", cairn::kFieldTypeLargeInt)};
    cairn::IndexDescriptor by_code;
    by_code.SetName("ByCode");
    by_code.SetFieldNumber(0, kCode);
    definition.Secondaries = {by_code};
    definition.Header.index_page_size = 4096;
    definition.Header.blob_block_size = 512;
    cursor_->SetOpenOptions({.exclusive = true});
    cursor_->CreateTable({.definition = definition, .overwrite = true, .open_after = true});
    std::vector<uint8_t> record(static_cast<size_t>(cursor_->GetRecordSize()));
    bench_.Database().StartTransaction();
    for (int32_t i = 1; i <= Rows(); ++i) {
      const RowValues v = Values(i);
      cursor_->InitRecordBuffer(record);
      cursor_->SetFieldData(kCode, record, reinterpret_cast<const uint8_t*>(&v.code));
      cursor_->SetFieldData(kQty, record, reinterpret_cast<const uint8_t*>(&v.qty));
      cursor_->SetFieldData(kPrice, record, reinterpret_cast<const uint8_t*>(&v.price));
      cursor_->SetFieldData(kName, record, reinterpret_cast<const uint8_t*>(v.name.c_str()));
      cursor_->SetFieldData(kDay, record, reinterpret_cast<const uint8_t*>(&v.day));
      cursor_->SetFieldData(kId, record, reinterpret_cast<const uint8_t*>(&v.id));
      cursor_->AppendRecord(record, {.resync = false});
    }
    bench_.Database().Commit();
  }

  void FillSqlite() {
    const std::string path = bench_.Path("rows.sqlite");
    sqlite3_open(path.c_str(), &sqlite_);
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE t(code INTEGER, qty INTEGER, price REAL, name TEXT, day INTEGER, id INTEGER)");
    Exec("CREATE INDEX tcode ON t(code)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite_, "INSERT INTO t VALUES(?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int32_t i = 1; i <= Rows(); ++i) {
      const RowValues v = Values(i);
      sqlite3_bind_int(insert, 1, v.code);
      sqlite3_bind_int(insert, 2, v.qty);
      sqlite3_bind_double(insert, 3, v.price);
      sqlite3_bind_text(insert, 4, v.name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 5, v.day);
      sqlite3_bind_int64(insert, 6, v.id);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  void Exec(const char* sql) { sqlite3_exec(sqlite_, sql, nullptr, nullptr, nullptr); }

  bench_database::BenchDatabase bench_;
  std::unique_ptr<LocalCursor> cursor_;
  sqlite3* sqlite_ = nullptr;
};

// Our filter made, activated and counted, and SQLite's count of the same predicate.
void CompareFilter(benchmark::State& state, const char* ours_text, const char* sqlite_text) {
  Workspace& workspace = Workspace::Get();
  LocalCursor& cursor = workspace.Cursor();
  side_by_side::Totals totals;
  int64_t matches = 0;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, Rows(),
        [&] {
          const cairn::FilterHandle filter = cursor.AddFilter(ours_text);
          cursor.ActivateFilter(filter);
          matches = cursor.GetRecordCount();
          cursor.DropFilter(filter);
          return matches;
        },
        [&] { return workspace.SqliteCount(sqlite_text); });
  }
  state.counters["matches"] = static_cast<double>(matches);
  side_by_side::Report(state, totals);
}

void IndexedFilter(benchmark::State& state) {
  CompareFilter(state, "Code = 42", "SELECT count(*) FROM t WHERE code = 42");
}

void ScanFilter(benchmark::State& state) { CompareFilter(state, kFilter, kSqliteFilter); }

// The record images of the table, read once.
const std::vector<std::vector<uint8_t>>& Images() {
  static const std::vector<std::vector<uint8_t>> images = [] {
    LocalCursor& cursor = Workspace::Get().Cursor();
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    cursor.SetIndexName("");
    cursor.First();
    while (cursor.GetNextRecord(record) == 0) out.push_back(record);
    return out;
  }();
  return images;
}

class Resolver : public cairn::ExpColumnResolver {
 public:
  explicit Resolver(LocalCursor& cursor) : cursor_(cursor) {}
  bool ResolveColumn(cairn::TExpToken& column) override {
    const int32_t number = cursor_.TableFields().NumberByName(column.Name);
    if (number <= 0) return false;
    const FieldDescriptor& field = cursor_.Fields().Get(number);
    column.FieldNumber = static_cast<int16_t>(number);
    column.DataType = field.Type();
    column.SetDataSize(field.FieldSize());
    return true;
  }

 private:
  LocalCursor& cursor_;
};

// Our evaluation of the five-comparison filter over the images, compiled or on the tree, against
// the lambda.
void CompareEvaluation(benchmark::State& state, bool compiled) {
  LocalCursor& cursor = Workspace::Get().Cursor();
  const auto& images = Images();
  // The tree as a filter prepares it, bound to the record seam.
  cairn::TExpressionParser parser;
  cairn::TExpressionVerifier verifier;
  parser.ErrorCode = verifier.ErrorCode = 10051;
  Resolver resolver(cursor);
  verifier.SetVerifierCallback(&resolver);
  parser.SetSource(kFilter);
  parser.NextToken();
  auto tree = parser.ParseOrExpression(cairn::kAllowExtendedOperators);
  verifier.VerifyExpression(*tree, {.wrap_booleans = true, .allow_null = true});
  cairn::ExpEvalContext context;
  context.Owner = &cursor;
  auto prepared = cairn::PrepareExpression(*tree, context, false, false);
  cairn::RecordColumns columns(&cursor);
  columns.Bind(*prepared, [&](int16_t number) { return cursor.Fields().At(number); });
  context.Reader = &columns;
  context.ColumnsLoaded = true;
  // The lambda reads the same bytes at the fields' offsets.
  const auto offset = [&](int16_t number) { return cursor.Fields().Get(number).Offset(); };
  const size_t qty = offset(kQty), price = offset(kPrice), name = offset(kName), day = offset(kDay), id = offset(kId);
  const int32_t day_2019_06_01 = kDay2020 - 214;
  const auto predicate = [&](const uint8_t* r) {
    int32_t q, d;
    double p;
    int64_t i;
    std::memcpy(&q, r + qty + 1, 4);
    std::memcpy(&p, r + price + 1, 8);
    std::memcpy(&d, r + day + 1, 4);
    std::memcpy(&i, r + id + 1, 8);
    return r[qty] && q > 10 && r[price] && p < 990.5 && r[name] &&
           std::strcmp(reinterpret_cast<const char*>(r + name + 1), "b") >= 0 && r[day] && d >= day_2019_06_01 &&
           r[id] && i != 7;
  };
  side_by_side::Totals totals;
  int64_t matches = 0;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, static_cast<int64_t>(images.size()),
        [&] {
          matches = 0;
          if (compiled) {
            cairn::ExpEvalContext row_context = context;
            row_context.ColumnsLoaded = false;
            for (const auto& image : images) {
              row_context.Row = image.data();
              matches += cairn::EvaluateFilter(*prepared, columns, row_context);
            }
            return matches;
          }
          for (const auto& image : images) {
            columns.Load(image.data());
            context.Row = image.data();
            cairn::EvaluateExpression(*prepared, context);
            matches += !prepared->IsNull && cairn::NormalizeBoolean(prepared->ReadValue<int16_t>()) == 1;
          }
          return matches;
        },
        [&] {
          int64_t lambda_matches = 0;
          for (const auto& image : images) {
            benchmark::DoNotOptimize(image.data());
            lambda_matches += predicate(image.data());
          }
          return lambda_matches;
        });
  }
  state.counters["matches"] = static_cast<double>(matches);
  side_by_side::Report(state, totals, "lambda");
  // How many times the lambda's time evaluation takes (the inverse of speed_ratio).
  state.counters["evaluation_ratio"] = totals.ours / totals.reference;
}

BENCHMARK(IndexedFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScanFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
void Evaluation(benchmark::State& state) { CompareEvaluation(state, true); }
void TreeEvaluation(benchmark::State& state) { CompareEvaluation(state, false); }

BENCHMARK(Evaluation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TreeEvaluation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
