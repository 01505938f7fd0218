// Replays the checked-in corpus of the serialised-expression fuzz target in the ordinary run.
#include <gtest/gtest.h>

#include "testing/corpus.h"

extern "C" int expression_serial_fuzz_entry(const uint8_t* data, size_t size);

namespace {

TEST(ExpressionSerialFuzzTest, CorpusReplaysWithoutFaults) {
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_expression_serial_fuzz, expression_serial_fuzz_entry), 0u);
}

}  // namespace
