// Row-by-row filter evaluation: a prepared expression of five comparisons joined by AND over
// 1,000,000 in-memory records, against the same predicate written as a C++ lambda, in one run.
// The ratio of the two times is what to watch. Both sides read the same in-memory rows (ours through
// the column reader the benchmark gives the evaluator, once per column a row) and make no system
// call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/record_access.h"

namespace {

using namespace cairn;

struct Row {
  int32_t qty;
  double price;
  char name[21];
  int32_t day;  // day number
  int64_t id;
};

constexpr size_t kRows = 1000000;
constexpr int32_t kDay2020 = 737425;  // 2020-01-01

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> out(kRows);
    std::mt19937 random(42);
    for (size_t i = 0; i < kRows; ++i) {
      Row& r = out[i];
      r.qty = static_cast<int32_t>(random() % 1000);
      r.price = static_cast<double>(random() % 100000) / 100.0;
      const std::string name = std::string(1, static_cast<char>('a' + random() % 26)) + "item" + std::to_string(i);
      std::memset(r.name, 0, sizeof r.name);
      std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name - 1));
      r.day = kDay2020 - 400 + static_cast<int32_t>(random() % 2000);
      r.id = static_cast<int64_t>(i);
    }
    return out;
  }();
  return rows;
}

class RowTable : public ExpColumnResolver, public ExpColumnReader, public ExpObject {
 public:
  bool ResolveColumn(TExpToken& column) override {
    static const struct {
      const char* name;
      uint8_t type;
      int32_t size;
    } kColumns[] = {{"qty", kFieldTypeInteger, 4},
                    {"price", kFieldTypeFloat, 8},
                    {"name", kFieldTypeString, 21},
                    {"day", kFieldTypeDate, 4},
                    {"id", kFieldTypeLargeInt, 8}};
    for (size_t i = 0; i < std::size(kColumns); ++i) {
      if (column.Name == kColumns[i].name) {
        column.FieldNumber = static_cast<int16_t>(i + 1);
        column.DataType = kColumns[i].type;
        column.SetDataSize(kColumns[i].size);
        return true;
      }
    }
    return false;
  }
  void ReadColumn(ExpObject*, const uint8_t* row_bytes, TExpToken& column) override {
    const Row& row = *reinterpret_cast<const Row*>(row_bytes);
    column.IsNull = false;
    // The evaluator hands over buffers of at least kTokenMinBufferSize bytes.
    uint8_t* value = column.Value();
    switch (column.FieldNumber) {
      case 1:
        std::memcpy(value, &row.qty, sizeof row.qty);
        break;
      case 2:
        std::memcpy(value, &row.price, sizeof row.price);
        break;
      case 3: {
        const size_t n = std::strlen(row.name);
        std::memcpy(value, row.name, n + 1);
        column.DataSize = static_cast<int32_t>(n + 1);
        column.IsNull = n == 0;
        break;
      }
      case 4:
        std::memcpy(value, &row.day, sizeof row.day);
        break;
      default:
        std::memcpy(value, &row.id, sizeof row.id);
        break;
    }
  }
};

constexpr const char* kFilter = "qty > 10 AND price < 990.5 AND name >= 'b' AND day >= '2019-06-01' AND id <> 7";

void BM_ExpressionFilter(benchmark::State& state) {
  const auto& rows = Rows();
  RowTable table;
  TExpressionParser parser;
  TExpressionVerifier verifier;
  parser.ErrorCode = verifier.ErrorCode = CAIRN_INVALIDFILTER;
  parser.ObjectText = verifier.ObjectText = "filter expression";
  verifier.SetVerifierCallback(&table);
  parser.SetSource(kFilter);
  parser.NextToken();
  auto tree = parser.ParseOrExpression(kAllowExtendedOperators);
  verifier.VerifyExpression(*tree, {.wrap_booleans = true, .allow_null = true});
  ExpEvalContext context;
  context.Owner = &table;
  context.Reader = &table;
  auto prepared = PrepareExpression(*tree, context, false, false);
  size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Row& row : rows) {
      context.Row = reinterpret_cast<const uint8_t*>(&row);
      EvaluateExpression(*prepared, context);
      matches += prepared->ReadValue<int16_t>() != 0;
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
    return r.qty > 10 && r.price < 990.5 && std::strcmp(r.name, "b") >= 0 && r.day >= day_2019_06_01 && r.id != 7;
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

BENCHMARK(BM_ExpressionFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeLambda)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
