// Row-by-row filter evaluation: a prepared expression of five comparisons joined by AND over
// 1,000,000 in-memory records, against the same predicate written as a C++ lambda, in one run.
// The ratios of the filters' times to the lambda's are what to watch.
//
// The records are images of the cursor's layout (a null byte before each value), and every side
// reads the same images and makes no system call:
//   BM_CompiledFilter  the filter compiled once (EvaluateFilter), each record read in place;
//   BM_ExpressionFilter the tree evaluator, its column tokens filled from the record in one pass
//                      per record (as the cursor's record seam fills them) before it runs;
//   BM_NativeLambda    the predicate in C++, testing the same null bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_size.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/operator_eval.h"
#include "engine/expr/record_access.h"

namespace {

using namespace cairn;

// One record image: each value after its null byte (1: a value, 0: NULL).
#pragma pack(push, 1)
struct Row {
  uint8_t qty_set;
  int32_t qty;
  uint8_t price_set;
  double price;
  uint8_t name_set;
  char name[21];
  uint8_t day_set;
  int32_t day;  // day number
  uint8_t id_set;
  int64_t id;
};
#pragma pack(pop)

const size_t kRows = bench_support::Sized<size_t>(1000000, 10'000);
constexpr int32_t kDay2020 = 737425;  // 2020-01-01

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> out(kRows);
    std::mt19937 random(42);
    for (size_t i = 0; i < kRows; ++i) {
      Row& r = out[i];
      std::memset(&r, 0, sizeof r);
      r.qty_set = r.price_set = r.name_set = r.day_set = r.id_set = 1;
      r.qty = static_cast<int32_t>(random() % 1000);
      r.price = static_cast<double>(random() % 100000) / 100.0;
      const std::string name = std::string(1, static_cast<char>('a' + random() % 26)) + "item" + std::to_string(i);
      std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
      r.day = kDay2020 - 400 + static_cast<int32_t>(random() % 2000);
      r.id = static_cast<int64_t>(i);
    }
    return out;
  }();
  return rows;
}

// The columns of a Row: where each one's null byte lies, and its stored size.
struct RowColumn {
  const char* name;
  uint8_t type;
  uint16_t offset;
  uint16_t size;
};
constexpr RowColumn kColumns[] = {{"qty", kFieldTypeInteger, offsetof(Row, qty_set), 4},
                                  {"price", kFieldTypeFloat, offsetof(Row, price_set), 8},
                                  {"name", kFieldTypeString, offsetof(Row, name_set), 20},
                                  {"day", kFieldTypeDate, offsetof(Row, day_set), 4},
                                  {"id", kFieldTypeLargeInt, offsetof(Row, id_set), 8}};

// Resolves the columns, and fills a bound tree's column tokens from a record in one pass.
class RowTable : public ExpColumnResolver, public ExpRecordLayout, public ExpObject {
 public:
  bool ResolveColumn(TExpToken& column) override {
    for (size_t i = 0; i < std::size(kColumns); ++i) {
      if (column.Name == kColumns[i].name) {
        column.FieldNumber = static_cast<int16_t>(i + 1);
        column.DataType = kColumns[i].type;
        column.SetDataSize(kColumns[i].size + (kColumns[i].type == kFieldTypeString ? 1 : 0));
        return true;
      }
    }
    return false;
  }
  void Bind(TExpToken& root) {
    VisitTokens(&root, [&](TExpToken& token) {
      if (token.Kind == kTokenColumn) {
        token.SetBufferSize(kTokenMinBufferSize);
        bound_.push_back({&token, kColumns[token.FieldNumber - 1]});
      }
      return false;
    });
  }
  bool ColumnPlace(const TExpToken& column, uint16_t& offset, uint16_t& size) const override {
    for (const Bound& bound : bound_) {
      if (bound.token != &column) continue;
      offset = bound.column.offset;
      size = bound.column.size;
      return true;
    }
    return false;
  }
  void LoadColumns(const uint8_t* row) override {
    for (const Bound& bound : bound_) {
      TExpToken& token = *bound.token;
      const uint8_t* stored = row + bound.column.offset;
      token.IsNull = stored[0] == 0;
      if (bound.column.type == kFieldTypeString) {
        // The name is zero-terminated within its field.
        const size_t n = token.IsNull ? 0 : std::strlen(reinterpret_cast<const char*>(stored + 1));
        std::memcpy(token.Value(), stored + 1, n);
        token.Value()[n] = 0;
        token.DataSize = static_cast<int32_t>(n + 1);
      } else if (bound.column.size == 8) {
        std::memcpy(token.Value(), stored + 1, 8);
      } else {
        std::memcpy(token.Value(), stored + 1, 4);
      }
    }
  }

 private:
  struct Bound {
    TExpToken* token;
    RowColumn column;
  };
  std::vector<Bound> bound_;
};

constexpr const char* kFilter = "qty > 10 AND price < 990.5 AND name >= 'b' AND day >= '2019-06-01' AND id <> 7";

// The filter parsed, checked and prepared as a cursor's filter is, bound to the table.
std::unique_ptr<TExpToken> PreparedFilter(RowTable& table, ExpEvalContext& context) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  parser.ErrorCode = verifier.ErrorCode = CAIRN_INVALIDFILTER;
  parser.ObjectText = verifier.ObjectText = "filter expression";
  verifier.SetVerifierCallback(&table);
  parser.SetSource(kFilter);
  parser.NextToken();
  auto tree = parser.ParseOrExpression(kAllowExtendedOperators);
  verifier.VerifyExpression(*tree, {.wrap_booleans = true, .allow_null = true});
  context.Owner = &table;
  auto prepared = PrepareExpression(*tree, context, false, false);
  prepared->Parent = nullptr;
  table.Bind(*prepared);
  return prepared;
}

void BM_CompiledFilter(benchmark::State& state) {
  const auto& rows = Rows();
  RowTable table;
  ExpEvalContext context;
  auto prepared = PreparedFilter(table, context);
  size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Row& row : rows) {
      context.Row = reinterpret_cast<const uint8_t*>(&row);
      matches += EvaluateFilter(*prepared, table, context);
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}

void BM_ExpressionFilter(benchmark::State& state) {
  const auto& rows = Rows();
  RowTable table;
  ExpEvalContext context;
  auto prepared = PreparedFilter(table, context);
  context.ColumnsLoaded = true;
  size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Row& row : rows) {
      context.Row = reinterpret_cast<const uint8_t*>(&row);
      table.LoadColumns(context.Row);
      EvaluateExpression(*prepared, context);
      matches += !prepared->IsNull && NormalizeBoolean(prepared->ReadValue<int16_t>()) == 1;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}

void BM_NativeLambda(benchmark::State& state) {
  const auto& rows = Rows();
  const int32_t day_2019_06_01 = kDay2020 - 214;
  const auto predicate = [&](const Row& r) {
    return r.qty_set && r.qty > 10 && r.price_set && r.price < 990.5 && r.name_set && std::strcmp(r.name, "b") >= 0 &&
           r.day_set && r.day >= day_2019_06_01 && r.id_set && r.id != 7;
  };
  size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Row& row : rows) {
      benchmark::DoNotOptimize(&row);
      matches += predicate(row);
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}

BENCHMARK(BM_CompiledFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeLambda)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
