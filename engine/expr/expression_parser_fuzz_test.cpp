// Replays the checked-in corpus of the parser fuzz target in the ordinary test run.
#include <gtest/gtest.h>

#include "testing/corpus.h"

extern "C" int expression_parser_fuzz_entry(const uint8_t* data, size_t size);

namespace {

TEST(ExpressionParserFuzzTest, CorpusReplaysWithoutFaults) {
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_expression_parser_fuzz, expression_parser_fuzz_entry), 0u);
}

}  // namespace
