// The statement fuzz target in the ordinary test run: its checked-in corpus replayed, and
// deterministic runs of its statement maker over random inputs, one per seed of a fixed set, in
// which each SELECT must also give the same rows with its joins in the order written. A fault
// aborts the program with the statement's text.
//
// The seeded runs are kept short, so that the suite stays quick under the sanitizers; ctest runs
// the seeds side by side. The long soak is `scripts/fuzz.sh --soak`, which runs them with many
// more statements and seeds of its own (KESTAL_SQL_FUZZ_STATEMENTS sets how many statements each
// seed makes, KESTAL_SQL_FUZZ_SEED moves the set to other seeds).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/local/local_kinds.h"
#include "testing/corpus.h"

extern "C" int sql_statement_fuzz_entry(const uint8_t* data, size_t size);
std::string SqlStatementFuzzText(const uint8_t* data, size_t size, bool& change);
int SqlStatementFuzzRun(const uint8_t* data, size_t size);
void SqlStatementFuzzCompareJoinOrders(bool on);

namespace {

uint32_t FromEnvironment(const char* name, uint32_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

TEST(SqlStatementFuzzTest, CorpusReplaysWithoutFaults) {
  cairn::RegisterLocalKinds();
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_sql_statement_fuzz, sql_statement_fuzz_entry), 0u);
}

// Each seed's run makes statements of every kind the maker knows (joins of up to twelve tables,
// sub-queries, set operations, changes) and runs them every way it knows; a few hundred per seed
// reach each of them many times over.
constexpr uint32_t kStatementsPerSeed = 250;
constexpr uint32_t kSeeds[] = {20261213, 20261214, 20261215, 20261216};

class SqlStatementFuzzSeeds : public testing::TestWithParam<uint32_t> {};

TEST_P(SqlStatementFuzzSeeds, GeneratedStatementsRunWithoutFaults) {
  cairn::RegisterLocalKinds();
  const uint32_t count = FromEnvironment("KESTAL_SQL_FUZZ_STATEMENTS", kStatementsPerSeed);
  const uint32_t seed = GetParam() - kSeeds[0] + FromEnvironment("KESTAL_SQL_FUZZ_SEED", kSeeds[0]);
  std::mt19937 random(seed);
  uint32_t answered = 0;
  uint32_t changes = 0;
  SqlStatementFuzzCompareJoinOrders(true);
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<uint8_t> input(16 + random() % 400);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    if (input[0] >= 0xFE) input[0] = 0;  // no raw texts here
    bool change = false;
    SqlStatementFuzzText(input.data(), input.size(), change);
    changes += change ? 1 : 0;
    answered += SqlStatementFuzzRun(input.data(), input.size()) == 0 ? 1 : 0;
  }
  SqlStatementFuzzCompareJoinOrders(false);
  std::printf("  seed %u: %u statements (%u changes), %u gave a result, %u were refused\n", seed, count, changes,
              answered, count - answered);
  // A maker whose statements the engine mostly refuses would test little beyond the binder.
  EXPECT_GT(answered, count / 3);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SqlStatementFuzzSeeds, testing::ValuesIn(kSeeds),
                         [](const testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param); });

}  // namespace
