// Replays the checked-in corpus of the SQL parser fuzz target in the ordinary test run.
#include <gtest/gtest.h>

#include "testing/corpus.h"

extern "C" int sql_parser_fuzz_entry(const uint8_t* data, size_t size);

namespace {

TEST(SqlParserFuzzTest, CorpusReplaysWithoutFaults) {
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_sql_parser_fuzz, sql_parser_fuzz_entry), 0u);
}

}  // namespace
