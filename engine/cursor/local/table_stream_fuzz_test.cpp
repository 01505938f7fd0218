// Replays the checked-in corpus of the table stream fuzz target.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "testing/corpus.h"

extern "C" int table_stream_fuzz_entry(const uint8_t* data, size_t size);

TEST(TableStreamFuzz, CorpusReplays) {
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_table_stream_fuzz, table_stream_fuzz_entry), 0u);
}
