/*
 * Replays a corpus through the fuzz entry point as an ordinary GoogleTest case.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "testing/corpus.h"

extern "C" int index_page_fuzz_entry(const uint8_t* data, size_t size);

namespace {

TEST(IndexPageFuzz, CorpusReplays) {
  // A replay that returns 0 fails the test.
  EXPECT_GT(testing_support::ReplayCorpus(KESTAL_CORPUS_index_page_fuzz, index_page_fuzz_entry), 0u);
}

}  // namespace
